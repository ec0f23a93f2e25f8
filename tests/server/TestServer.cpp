/*
 * Supplies the server tests with certificates, signing keys and a scriptable HTTP(S) server. Pki()
 * runs the command-line tools on its first call and hands out the resulting paths and keys; the
 * server takes its certificate from there. Requests arrive on the server library's threads while
 * the test thread changes answers and reads counters, so the maps and the stop flag are shared
 * under FMutex. Answers are looked up per request, so a test may replace them while the server
 * runs.
 */
#include "TestServer.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "HostShell.h"
#include "TempDir.h"
#include "core/Text.h"
#include "server/UDMServerOrvand.h"

namespace server_test {

// A nonzero exit becomes an exception, so Pki() stops at the first tool that fails instead of
// going on with missing files.
void Run(const std::string& command) {
  if (testing_support::RunHostCommand(command) != 0)
    throw std::runtime_error("command failed: " + command);
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, closed at the end of the statement, so a tool started next sees the
// complete file.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

namespace {

// A path of this program quoted for the host's shell.
std::string Quote(const std::string& s) {
  return testing_support::ShellQuote(testing_support::HostPath(FromUtf8(s)));
}

// The base64 line of a minisign public key file (its second line).
std::string PublicKeyLine(const std::string& pubFile) {
  std::istringstream in(ReadFile(pubFile));
  std::string line;
  // The first line, a comment, is read only to be overwritten by the second.
  std::getline(in, line);
  std::getline(in, line);
  return line;
}

// Needs ca.pem and ca.key in `dir`, which must end with a slash because names are appended
// directly.
void MakeCertificate(const std::string& dir, const std::string& name, const std::string& subject,
                     const std::string& altNames) {
  // The extensions are given at signing time, since openssl x509 -req does not take them over from
  // the request by default.
  WriteFile(dir + name + ".ext", "subjectAltName=" + altNames +
                                     "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                     "extendedKeyUsage=serverAuth\n");
  Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
      Quote(dir + name + ".key") + " -out " + Quote(dir + name + ".csr") + " -subj " +
      Quote(subject) + " 2>/dev/null");
  Run("openssl x509 -req -in " + Quote(dir + name + ".csr") + " -CA " + Quote(dir + "ca.pem") +
      " -CAkey " + Quote(dir + "ca.key") + " -CAcreateserial -days 2 -out " +
      Quote(dir + name + ".pem") + " -extfile " + Quote(dir + name + ".ext") + " 2>/dev/null");
}

}  // namespace

void SignFile(const std::string& file, const std::string& secretKey, bool legacy,
              const std::string& trustedComment) {
  Run("minisign -S -q" + std::string(legacy ? " -l" : "") + " -s " + Quote(secretKey) + " -m " +
      Quote(file) + " -t " + Quote(trustedComment) + " </dev/null >/dev/null");
}

// The static initialiser runs once, even with concurrent first calls; if it throws, the next call
// tries again. The folder is a static too, so the paths handed out stay valid until exit.
const TTestPki& Pki() {
  static testing_support::TTempDir dir;
  static const TTestPki pki = [] {
    TTestPki p;
    p.Folder = dir.Native();
    if (p.Folder.back() != '/') p.Folder += '/';
    const std::string& d = p.Folder;
    Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
        Quote(d + "ca.key") + " -out " + Quote(d + "ca.pem") +
        " -days 2 -subj '/CN=Test CA' -addext 'basicConstraints=critical,CA:TRUE'"
        " -addext 'keyUsage=critical,keyCertSign,cRLSign' 2>/dev/null");
    MakeCertificate(d, "host", "/CN=127.0.0.1", "IP:127.0.0.1,DNS:localhost");
    // Signed by the same CA as the host certificate, so only the check of the host name can tell
    // the two apart.
    MakeCertificate(d, "wrong", "/CN=wrong.example", "DNS:wrong.example");
    p.CaPem = d + "ca.pem";
    p.HostPem = d + "host.pem";
    p.HostKey = d + "host.key";
    p.WrongPem = d + "wrong.pem";
    p.WrongKey = d + "wrong.key";
    for (const char* name : {"signer", "other"})
      Run("minisign -G -W -p " + Quote(d + name + ".pub") + " -s " + Quote(d + name + ".key") +
          " </dev/null >/dev/null");
    p.SecretKey = d + "signer.key";
    p.PublicKey = PublicKeyLine(d + "signer.pub");
    p.OtherSecretKey = d + "other.key";
    p.OtherPublicKey = PublicKeyLine(d + "other.pub");
    return p;
  }();
  return pki;
}

TTestServer::TTestServer(TKind kind) : FTls(kind != TKind::Http) {
  const TTestPki& pki = Pki();
  if (kind == TKind::Https)
    FServer = std::make_unique<httplib::SSLServer>(pki.HostPem.c_str(), pki.HostKey.c_str());
  else if (kind == TKind::HttpsWrongHost)
    FServer = std::make_unique<httplib::SSLServer>(pki.WrongPem.c_str(), pki.WrongKey.c_str());
  else
    FServer = std::make_unique<httplib::Server>();
  if (!FServer->is_valid()) throw std::runtime_error("test server could not be set up");
  FServer->set_keep_alive_max_count(100);
  // Runs before routing, so requests to paths without an answer are counted too; Unhandled lets
  // normal processing go on.
  FServer->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard<std::mutex> lock(FMutex);
    ++FHits[req.path];
    auto& headers = FHeaders[req.path];
    // Cleared so that a header of an earlier request, such as Range, does not show up for a later
    // one that lacks it.
    headers.clear();
    for (const auto& [name, value] : req.headers) headers[name] = value;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  FServer->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    TRoute route;
    THandler handler;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      // The handler is copied under the lock and called after its release: one that calls Stall
      // locks FMutex itself and would otherwise deadlock.
      if (auto h = FHandlers.find(req.path); h != FHandlers.end()) handler = h->second;
    }
    if (handler) return handler(req, res);
    {
      std::lock_guard<std::mutex> lock(FMutex);
      auto it = FRoutes.find(req.path);
      if (it == FRoutes.end()) {
        res.status = 404;
        res.set_content("<html>not found</html>", "text/html");
        return;
      }
      route = it->second;
    }
    res.status = route.Status;
    if (!route.Location.empty()) res.set_header("Location", route.Location);
    res.set_content(route.Body, route.ContentType.c_str());
  });
  FPort = FServer->bind_to_any_port("127.0.0.1");
  if (FPort <= 0) throw std::runtime_error("test server could not bind");
  FThread = std::thread([this] { FServer->listen_after_bind(); });
  // stop() only takes effect once the accept loop runs.
  while (!FServer->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stalled handlers are woken before the join, which would otherwise wait until their time runs
// out. The flag is set under the lock so that a handler about to wait cannot miss it.
TTestServer::~TTestServer() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStopped = true;
  }
  FStopping.notify_all();
  FServer->stop();
  FThread.join();
}

std::string TTestServer::Base() const {
  return std::string(FTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(FPort);
}

String TTestServer::BaseU() const { return FromUtf8(Base()); }

void TTestServer::Route(const std::string& path, TRoute route) {
  std::lock_guard<std::mutex> lock(FMutex);
  FRoutes[path] = std::move(route);
}

void TTestServer::Handle(const std::string& path, THandler handler) {
  std::lock_guard<std::mutex> lock(FMutex);
  FHandlers[path] = std::move(handler);
}

int TTestServer::Hits(const std::string& path) {
  std::lock_guard<std::mutex> lock(FMutex);
  return FHits[path];
}

// Gives an empty string for an unknown path or header. The name must be spelled as the client sent
// it, since the map compares case.
std::string TTestServer::LastHeader(const std::string& path, const std::string& name) {
  std::lock_guard<std::mutex> lock(FMutex);
  return FHeaders[path][name];
}

// The wait releases FMutex, so other requests go on meanwhile; it returns at once when the server
// is already stopping.
void TTestServer::Stall(unsigned ms) {
  std::unique_lock<std::mutex> lock(FMutex);
  FStopping.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FStopped; });
}

// The initialisers save the old values before the body overwrites them. The time-outs are static,
// so the change holds for the whole program until the destructor runs.
TShortTimeouts::TShortTimeouts(unsigned connectMs, unsigned readMs)
    : FConnect(TDMServerOrvand::ConnectTimeoutMs), FRead(TDMServerOrvand::ReadTimeoutMs) {
  TDMServerOrvand::ConnectTimeoutMs = connectMs;
  TDMServerOrvand::ReadTimeoutMs = readMs;
}

TShortTimeouts::~TShortTimeouts() {
  TDMServerOrvand::ConnectTimeoutMs = FConnect;
  TDMServerOrvand::ReadTimeoutMs = FRead;
}

}  // namespace server_test
