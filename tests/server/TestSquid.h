// A real proxy for the tests: Debian's squid on 127.0.0.1 at a free port, with its own
// configuration, logs and password files in a temporary folder of the host, started by the
// constructor and stopped by the destructor, through the host's shell (so the Windows suite
// under Wine uses the same squid).
#pragma once

#include <string>

namespace server_test {

class TSquid {
 public:
  // The login the proxy asks for. Basic and Digest accept only kUser with kPassword (squid's
  // basic_ncsa_auth and digest_file_auth); NTLM is squid's test helper, which accepts any user.
  enum class TLogin { None, Basic, Digest, Ntlm };
  static constexpr const char* kUser = "quillon";
  static constexpr const char* kPassword = "s3nha-do-proxy";

  explicit TSquid(TLogin login = TLogin::None);
  ~TSquid();
  TSquid(const TSquid&) = delete;
  TSquid& operator=(const TSquid&) = delete;

  int Port() const { return FPort; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(FPort); }
  // What squid has logged of the requests it served so far (one line per request: the method,
  // the address, the user...).
  std::string AccessLog() const;

 private:
  std::string FFolder;  // the host's path
  int FPort = 0;
};

// A TCP port on 127.0.0.1 on which nothing listens (now).
int ClosedPort();

}  // namespace server_test
