#include "util/ServerSettings.h"

#include "platform/Env.h"
#include "platform/Path.h"
#include "server/ServerDefaults.h"
#include "server/UDMServerOrvand.h"
#include "util/UUtils.h"

namespace servidor {

namespace {

String Read(const char16_t* key, const String& fallback) {
  return Trim(TUtil::GetIni(u"Servidor", key, fallback, OwnIni()));
}

String WithoutTrailingSlashes(String address) {
  while (!address.empty() && address.back() == u'/') address.pop_back();
  return address;
}

bool IsAbsolute(const String& path) {
  return (!path.empty() && platform::IsPathDelimiter(path[0])) ||
         (path.size() >= 2 && path[1] == u':');
}

}  // namespace

String OwnIni() {
  return platform::ChangeFileExt(platform::Env::Default().ExecutablePath(), u".ini");
}

String Download() { return WithoutTrailingSlashes(Read(u"Download", DefaultDownloadServer())); }
String Web() { return WithoutTrailingSlashes(Read(u"Web", DefaultWebServer())); }
String IpLocal() { return Read(u"IpLocal", DefaultIpLocal()); }

String CertificadosCA() {
  const String path = Read(u"CertificadosCA", String());
  return path.empty() || IsAbsolute(path) ? path : platform::ProgramFolder() + path;
}

String ChavePublica() { return Read(u"ChavePublica", String()); }

void Configure(TDMServerOrvand& module) { module.CertificadosCA = CertificadosCA(); }

}  // namespace servidor
