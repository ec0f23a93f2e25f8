// Real peers for the server tests: an in-process HTTP(S) server on 127.0.0.1 with an ephemeral
// port, a test certificate authority made with the openssl tool, and minisign key pairs made
// with the minisign tool. Everything lives in a temporary folder removed at exit.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/String.h"
#include "platform/Env.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace server_test {

// Made once per test program.
struct TTestPki {
  std::string Folder;   // with trailing "/"
  std::string CaPem;    // the test CA's certificate (what CertificadosCA names)
  std::string HostPem;  // server certificate for 127.0.0.1 / localhost, signed by the CA
  std::string HostKey;
  std::string WrongPem;  // server certificate for "wrong.example" only, signed by the CA
  std::string WrongKey;
  std::string SecretKey;  // minisign key pair (no password)
  std::string PublicKey;  // the base64 line
  std::string OtherSecretKey;
  std::string OtherPublicKey;
};
const TTestPki& Pki();

// Runs a shell command; fails the test program when it fails.
void Run(const std::string& command);
// Signs `file` with minisign into `file`.minisig; `legacy` for the old "Ed" algorithm.
void SignFile(const std::string& file, const std::string& secretKey, bool legacy = false,
              const std::string& trustedComment = "quillon 1.0.0.0");
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// One canned answer.
struct TRoute {
  TRoute() = default;
  TRoute(int status, std::string body, std::string contentType = "application/octet-stream",
         std::string location = "")
      : Status(status),
        Body(std::move(body)),
        ContentType(std::move(contentType)),
        Location(std::move(location)) {}
  int Status = 200;
  std::string Body;
  std::string ContentType = "application/octet-stream";
  std::string Location;  // a redirect when set
};

// An HTTP or HTTPS server running on its own threads until destroyed.
class TTestServer {
 public:
  enum class TKind { Http, Https, HttpsWrongHost };
  explicit TTestServer(TKind kind = TKind::Https);
  ~TTestServer();

  // "https://127.0.0.1:<port>" (or http).
  std::string Base() const;
  String BaseU() const;
  int Port() const { return FPort; }

  void Route(const std::string& path, TRoute route);
  // A handler of the test's own for a path; it takes precedence over Route.
  using THandler = std::function<void(const httplib::Request&, httplib::Response&)>;
  void Handle(const std::string& path, THandler handler);

  // Requests seen, by path; and the headers of the last request to each path.
  int Hits(const std::string& path);
  std::string LastHeader(const std::string& path, const std::string& name);

  // Blocks a handler for up to `ms` milliseconds or until the server is stopped.
  void Stall(unsigned ms);

 private:
  std::unique_ptr<httplib::Server> FServer;
  std::thread FThread;
  int FPort = 0;
  bool FTls;
  std::mutex FMutex;
  std::condition_variable FStopping;
  bool FStopped = false;
  std::map<std::string, TRoute> FRoutes;
  std::map<std::string, THandler> FHandlers;
  std::map<std::string, int> FHits;
  std::map<std::string, std::map<std::string, std::string>> FHeaders;
};

// The running executable placed in a test folder, so the program folder and the executable's
// own INI are the test's.
class TExeEnv : public platform::EnvWrapper {
 public:
  explicit TExeEnv(String exe) : EnvWrapper(platform::Env::Default()), Exe(std::move(exe)) {}
  String ExecutablePath() override { return Exe; }
  String Exe;
};

// Shortens the module's time-outs for one test and restores them after.
class TShortTimeouts {
 public:
  TShortTimeouts(unsigned connectMs, unsigned readMs);
  ~TShortTimeouts();

 private:
  unsigned FConnect, FRead;
};

}  // namespace server_test
