// The TLS rules every TLS connection of the utility class follows, applied to a libcurl handle:
// TLS 1.2 or later, the server's certificate chain and host name verified against the system's
// trusted roots plus the PEM file named by `CertificadosCA` (see ServerSettings.h; empty = the
// system's roots only).
#pragma once

#include <curl/curl.h>

#include <string>

#include "core/String.h"

namespace util {

class TTlsPolicy {
 public:
  // Reads `CertificadosCA` now.
  TTlsPolicy();
  // Sets the TLS options on `curl`. The extra roots are read when a connection is set up; a
  // file that cannot be read fails that connection.
  // REQUIRES: this object outlives every transfer of `curl`.
  void Apply(CURL* curl) const;

 private:
  std::string FExtraRoots;
};

}  // namespace util
