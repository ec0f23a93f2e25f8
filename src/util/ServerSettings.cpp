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

String ProxyPasswordForIni(const String& password) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  String text;
  for (char16_t unit : TUtil::EncryptStr(password))
    for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(unit >> shift) & 15];
  return text;
}

String ProxyPasswordFromIni(const String& text) {
  String scrambled;
  const String hex = Trim(text);
  if (hex.size() % 4 != 0) return String();
  for (size_t i = 0; i < hex.size(); i += 4) {
    char16_t unit = 0;
    for (size_t j = i; j < i + 4; ++j) {
      const char16_t c = hex[j];
      const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                        : c >= u'A' && c <= u'F' ? c - u'A' + 10
                        : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                                 : -1;
      if (digit < 0) return String();
      unit = char16_t(unit << 4 | digit);
    }
    scrambled += unit;
  }
  return TUtil::DecryptSTR(scrambled);
}

proxy::TProxyConfig Proxy() {
  const String ini = OwnIni();
  proxy::TProxyConfig config;
  config.Servidor = Trim(TUtil::GetIni(u"Proxy", u"Servidor", String(), ini));
  config.Usuario = Trim(TUtil::GetIni(u"Proxy", u"Usuario", String(), ini));
  // The password is kept scrambled, never in clear text in the file.
  config.Senha = ProxyPasswordFromIni(TUtil::GetIni(u"Proxy", u"Senha", String(), ini));
  config.Excecoes = Trim(TUtil::GetIni(u"Proxy", u"Excecoes", String(), ini));
  return config;
}

void Configure(TDMServerOrvand& module) {
  module.CertificadosCA = CertificadosCA();
  module.Proxy = Proxy();
}

}  // namespace servidor
