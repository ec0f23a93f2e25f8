// Downloads through a real proxy: squid on 127.0.0.1, open or asking for a Basic, Digest or
// NTLM login, in front of the test HTTPS server. The package and its signature travel through
// CONNECT tunnels with the same certificate checks as without a proxy.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <thread>

#include "TempDir.h"
#include "TestServer.h"
#include "TestSquid.h"
#include "core/Exception.h"
#include "core/Text.h"
#include "server/ProxyLogin.h"
#include "server/Traffic.h"
#include "server/UDMServerOrvand.h"
#include "util/ServerSettings.h"
#include "util/UUtils.h"

using namespace server_test;
using testing_support::TTempDir;

namespace {

// The updater in a test folder, with an environment of the test's own.
class TProxyEnv : public platform::EnvWrapper {
 public:
  explicit TProxyEnv(String exe) : EnvWrapper(platform::Env::Default()), Exe(std::move(exe)) {}
  String ExecutablePath() override { return Exe; }
  String EnvironmentVariable(const String& name) override {
    auto it = Variables.find(ToUtf8(name));
    return it == Variables.end() ? String() : FromUtf8(it->second);
  }
  String Exe;
  std::map<std::string, std::string> Variables;
};

struct TProxyDownload {
  TProxyDownload() {
    for (int i = 0; i < 300000; ++i) Payload += char(i * 7 % 251);
    TTempDir signing;
    const std::string file = signing.Native() + "/quillon.zip";
    WriteFile(file, Payload);
    SignFile(file, Pki().SecretKey, false, "quillon 1.0.0.0");
    Signature = ReadFile(file + ".minisig");
    Server.Route("/download/quillon.zip", {200, Payload, "application/zip"});
    Server.Route("/download/quillon.zip.minisig", {200, Signature, "text/plain"});
    Server.Route("/versao.php", {200, "4.2.1.0", "text/plain"});
    Server.Route("/antigo/versao.php", {302, "", "text/html", Server.Base() + "/versao.php"});
    Ini(u"Servidor", u"CertificadosCA", FromUtf8(Pki().CaPem));
    Ini(u"Servidor", u"ChavePublica", FromUtf8(Pki().PublicKey));
  }
  void Ini(const char16_t* section, const char16_t* key, const String& value) {
    TUtil::SetIni(section, key, value, Dir / u"atualizador.ini");
  }
  void Proxy(const std::string& server, const std::string& user = "",
             const std::string& password = "", const std::string& exceptions = "") {
    Ini(u"Proxy", u"Servidor", FromUtf8(server));
    Ini(u"Proxy", u"Usuario", FromUtf8(user));
    Ini(u"Proxy", u"Senha", servidor::ProxyPasswordForIni(FromUtf8(password)));
    Ini(u"Proxy", u"Excecoes", FromUtf8(exceptions));
  }
  // The failure of one download, or "" when the package arrived whole.
  std::string Download(const std::string& path = "/download/quillon.zip") {
    Traffic() = {};
    try {
      TUtil::ServerResponseToFile(FromUtf8(Server.Base() + path));
    } catch (const proxy::EProxyAuthentication& e) {
      return "407: " + std::string(e.what());
    } catch (const Exception& e) {
      return e.what();
    }
    return testing_support::ReadFileBytes(Dir / u"quillon.zip") == Payload ? "" : "corrupted";
  }
  std::string Route() { return ToUtf8(Traffic().Route); }

  TTempDir Dir;
  TProxyEnv Env{Dir / u"atualizador"};
  platform::ScopedEnv Scoped{Env};
  TTestServer Server;
  std::string Payload, Signature;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The lines of squid's access log that hold `what`, once there are `n` of them: squid writes a
// tunnel's line when the tunnel closes, a moment after the client has let it go. Gives up after
// ten seconds and answers what is there.
size_t Logged(const TSquid& squid, const std::string& what, size_t n) {
  for (int i = 0; i < 100 && Count(squid.AccessLog(), what) < n; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return Count(squid.AccessLog(), what);
}

TEST(ProxySquid, TheDownloadGoesThroughAnOpenProxyWithTheSameChecks) {
  TProxyDownload t;
  TSquid squid;
  t.Proxy(squid.Address());
  ASSERT_EQ(t.Download(), "");
  const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(t.Server.Port());
  // Signature and package through the proxy's tunnel (the key list asked first may take one
  // of its own).
  EXPECT_GE(Logged(squid, tunnel, 1), 1u) << squid.AccessLog();
  EXPECT_EQ(t.Route(), "http://" + squid.Address() + " (configuração do atualizador)");
  EXPECT_EQ(Traffic().BodyBytes, t.Payload.size() + t.Signature.size());

  // A redirect is followed through the proxy, each hop checked.
  TDMServerOrvandScope module;
  servidor::Configure(*module);
  EXPECT_EQ(module->GetContent(FromUtf8(t.Server.Base() + "/antigo/versao.php")), u"4.2.1.0");
  EXPECT_EQ(t.Server.Hits("/versao.php"), 1);

  // A server whose certificate names another host is refused through the tunnel too.
  TTestServer wrong(TTestServer::TKind::HttpsWrongHost);
  EXPECT_EQ(module->GetContent(FromUtf8(wrong.Base() + "/versao.php")), u"");
  EXPECT_EQ(wrong.Hits("/versao.php"), 0);
  EXPECT_EQ(Logged(squid, "CONNECT 127.0.0.1:" + std::to_string(wrong.Port()), 1), 1u);
}

TEST(ProxySquid, EachLoginMethodLogsOnAndARefusedLoginFailsWithItsOwnError) {
  using L = TSquid::TLogin;
  const struct {
    const char* name;
    L login;
    std::string user, password;
    bool succeeds;
  } cases[] = {
      {"Basic", L::Basic, TSquid::kUser, TSquid::kPassword, true},
      {"Basic, wrong password", L::Basic, TSquid::kUser, "errada", false},
      {"Basic, no login configured", L::Basic, "", "", false},
      {"Digest", L::Digest, TSquid::kUser, TSquid::kPassword, true},
      {"Digest, wrong password", L::Digest, TSquid::kUser, "errada", false},
      {"NTLM", L::Ntlm, "CORP\\maria", "qualquer", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TProxyDownload t;
    TSquid squid(c.login);
    t.Proxy(squid.Address(), c.user, c.password);
    const std::string failure = t.Download();
    if (c.succeeds) {
      EXPECT_EQ(failure, "");
      EXPECT_GE(Logged(squid, "TCP_TUNNEL/200", 1), 1u) << squid.AccessLog();
    } else {
      EXPECT_EQ(failure.rfind("407: Erro: O proxy exige autenticação e ", 0), 0u) << failure;
      EXPECT_EQ(failure.find(c.password.empty() ? "\x01" : c.password), std::string::npos);
      EXPECT_FALSE(platform::Env::Default().FileExists(t.Dir / u"quillon.zip"));
      EXPECT_EQ(t.Server.Hits("/download/quillon.zip.minisig"), 0);
    }
  }
  // An http address through a proxy that refuses the login: the proxy's 407 page is not the
  // server's answer.
  TProxyDownload t;
  TSquid squid(L::Basic);
  t.Proxy(squid.Address(), TSquid::kUser, "errada");
  TTestServer plain(TTestServer::TKind::Http);
  plain.Route("/versao.php", {200, "4.2.1.0", "text/plain"});
  TDMServerOrvandScope module;
  servidor::Configure(*module);
  EXPECT_EQ(module->GetContent(FromUtf8(plain.Base() + "/versao.php")), u"");
  struct TSink : TResponseSink {
    void Write(const char*, size_t) override {}
  } sink;
  EXPECT_THROW(module->Execute(FromUtf8(plain.Base() + "/versao.php"), sink),
               proxy::EProxyAuthentication);
  t.Proxy(squid.Address(), TSquid::kUser, TSquid::kPassword);
  servidor::Configure(*module);
  EXPECT_EQ(module->GetContent(FromUtf8(plain.Base() + "/versao.php")), u"4.2.1.0");
}

TEST(ProxySquid, AnInterruptedDownloadResumesThroughTheProxy) {
  TProxyDownload t;
  TSquid squid(TSquid::TLogin::Digest);
  t.Proxy(squid.Address(), TSquid::kUser, TSquid::kPassword);
  // The server library answers the Range itself (206 with the part asked for).
  size_t served = 0;
  t.Server.Handle("/download/quillon.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("ETag", "\"v1\"");
    const std::string body = t.Payload;
    res.set_content_provider(
        body.size(), "application/zip",
        [body, &served](size_t offset, size_t length, httplib::DataSink& sink) {
          sink.write(body.data() + offset, length);
          served += length;
          return true;
        });
  });
  // What an interrupted run left: the first part and the validator it came with.
  const std::string url = t.Server.Base() + "/download/quillon.zip";
  WriteFile(ToUtf8(t.Dir / u"quillon.zip.part"), t.Payload.substr(0, 100000));
  WriteFile(ToUtf8(t.Dir / u"quillon.zip.part.info"), "\"v1\"\n" + url + "\n");
  ASSERT_EQ(t.Download(), "");
  EXPECT_EQ(t.Server.LastHeader("/download/quillon.zip", "Range"), "bytes=100000-");
  EXPECT_EQ(served, t.Payload.size() - 100000);
  EXPECT_EQ(Traffic().BodyBytes, served + t.Signature.size());
}

TEST(ProxySquid, AnUnreachableProxyFallsBackToDirect) {
  TProxyDownload t;
  const std::string dead = "127.0.0.1:" + std::to_string(ClosedPort());
  t.Proxy(dead);
  ASSERT_EQ(t.Download(), "");
  EXPECT_EQ(t.Route().rfind("direto; inalcançável: http://" + dead, 0), 0u) << t.Route();
  // The same from the environment; the next working proxy is taken before direct.
  TSquid squid;
  t.Proxy("");
  t.Env.Variables = {{"https_proxy", "http://" + dead}};
  ASSERT_EQ(t.Download(), "");
  EXPECT_EQ(t.Route().rfind("direto", 0), 0u) << t.Route();
  t.Proxy(dead);
  t.Env.Variables = {{"HTTPS_PROXY", "http://" + squid.Address()}};
  ASSERT_EQ(t.Download(), "");
  EXPECT_EQ(t.Route().rfind("http://" + squid.Address() + " (configuração do sistema)", 0), 0u)
      << t.Route();
}

TEST(ProxySquid, ExemptHostsGoDirect) {
  TProxyDownload t;
  TSquid squid;
  const struct {
    const char* name;
    std::string ini, exceptions;
    std::map<std::string, std::string> env;
    bool proxied;
  } cases[] = {
      {"INI", squid.Address(), "", {}, true},
      {"INI, exempt", squid.Address(), "localhost;127.0.0.1", {}, false},
      {"INI, direto", "direto", "", {{"https_proxy", squid.Address()}}, false},
      {"environment", "", "", {{"https_proxy", squid.Address()}}, true},
      {"environment, no_proxy",
       "",
       "",
       {{"https_proxy", squid.Address()}, {"no_proxy", "127.0.0.1"}},
       false},
      {"environment, NO_PROXY",
       "",
       "",
       {{"https_proxy", squid.Address()}, {"NO_PROXY", "*"}},
       false},
      {"http_proxy serves http only", "", "", {{"http_proxy", squid.Address()}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.Proxy(c.ini, "", "", c.exceptions);
    t.Env.Variables = c.env;
    const size_t tunnels = Count(squid.AccessLog(), "TCP_TUNNEL/200");
    ASSERT_EQ(t.Download(), "");
    if (c.proxied) {
      EXPECT_GT(Logged(squid, "TCP_TUNNEL/200", tunnels + 1), tunnels) << squid.AccessLog();
    }
    EXPECT_EQ(t.Route() == "direto", !c.proxied) << t.Route();
  }
}

}  // namespace
