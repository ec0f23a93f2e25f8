/*
 * Runs single requests for the download phase, rewording their failures, and gathers small bodies
 * in memory.
 */
#include "util/DownloadRequest.h"

#include "core/Exception.h"
#include "server/ProxyLogin.h"

namespace download {

int Fetch(TDMServerOrvand& module, const String& url, TResponseSink& sink) {
  try {
    return module.Execute(url, sink);
  } catch (const proxy::EProxyAuthentication& e) {
    throw proxy::EProxyAuthentication(u"Erro: " + e.Message());
  } catch (const Exception& e) {
    const String& m = e.Message();
    // A message that already has a prefix is rethrown unchanged, so "Erro: " is not doubled.
    if (m.rfind(u"Erro: ", 0) == 0 || m.rfind(u"Cannot ", 0) == 0) throw;
    throw Exception(u"Erro: " + m);
  }
}

bool TBoundedBody::Accept(int status, const std::string&) {
  Status = status;
  return status < 400;
}

void TBoundedBody::Write(const char* data, size_t size) {
  // Tested before appending, so Body never outgrows FLimit; exactly FLimit bytes pass.
  if (Body.size() + size > FLimit) throw Exception(FTooLarge);
  Body.append(data, size);
}

}  // namespace download
