// What the download phase's requests share: one request with its failures in the form the phase
// reports them, and a sink for the small files it fetches whole (signatures, the key list).
#pragma once

#include <cstddef>
#include <string>

#include "core/String.h"
#include "server/UDMServerOrvand.h"

namespace download {

// Runs one request and answers the server's status. A transport failure is raised with the
// "Erro: " prefix the phase shows; a proxy's login refusal stays proxy::EProxyAuthentication, so
// the caller can end with its own status.
int Fetch(TDMServerOrvand& module, const String& url, TResponseSink& sink);

// Collects a body of at most `limit` bytes; a larger one raises Exception(`tooLarge`). An error
// status delivers nothing.
class TBoundedBody : public TResponseSink {
 public:
  TBoundedBody(size_t limit, String tooLarge) : FLimit(limit), FTooLarge(std::move(tooLarge)) {}
  int Status = 0;
  std::string Body;
  bool Accept(int status, const std::string&) override;
  void Write(const char* data, size_t size) override;

 private:
  size_t FLimit;
  String FTooLarge;
};

}  // namespace download
