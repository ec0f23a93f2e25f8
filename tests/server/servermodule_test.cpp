#include <gtest/gtest.h>
#include <httplib.h>

#include "TestServer.h"
#include "core/Exception.h"
#include "core/Text.h"
#include "server/UDMServerOrvand.h"

using namespace server_test;

namespace {

// A module that trusts the test CA, as the setting CertificadosCA makes it.
struct TTrustingModule {
  TTrustingModule() { Module.CertificadosCA = FromUtf8(Pki().CaPem); }
  TDMServerOrvand Module;
};

std::string FilesOf(TDMServerOrvand& module, const std::string& url) {
  const std::vector<uint8_t> bytes = module.GetFiles(FromUtf8(url));
  return std::string(bytes.begin(), bytes.end());
}

// The message GetFiles fails with, or "" when it does not fail.
std::string FilesFailure(TDMServerOrvand& module, const std::string& url) {
  try {
    module.GetFiles(FromUtf8(url));
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

TEST(ServerModuleTest, AnswersOfAnyStatusAreBodiesAndCarryTheRequestHeaders) {
  TTestServer server;
  server.Route("/ok", {200, "corpo \xC3\xA9 UTF-8", "text/plain"});
  server.Route("/missing", {404, "<html>p\xC3\xA1gina 404</html>", "text/html"});
  server.Route("/broken", {500, "falha interna", "text/plain"});
  TTrustingModule m;
  struct {
    const char* Path;
    std::u16string Text;
  } cases[] = {
      {"/ok", u"corpo é UTF-8"},
      {"/missing", u"<html>página 404</html>"},
      {"/broken", u"falha interna"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(m.Module.GetContent(FromUtf8(server.Base() + c.Path)), c.Text);
    EXPECT_EQ(FromUtf8(FilesOf(m.Module, server.Base() + c.Path)), c.Text);
  }
  EXPECT_EQ(server.LastHeader("/ok", "Accept"),
            "application/json, text/plain; q=0.9, text/html;q=0.8,");
  EXPECT_EQ(server.LastHeader("/ok", "Accept-Charset"), "UTF-8, *;q=0.8");
}

TEST(ServerModuleTest, BodyIsDecodedWithTheDeclaredCharacterSet) {
  TTestServer server;
  server.Route("/latin1", {200, "a\xE7\xE3o", "text/plain; charset=ISO-8859-1"});
  server.Route("/quoted", {200, "a\xE7\xE3o", "text/html; charset=\"windows-1252\""});
  server.Route("/none", {200, "a\xC3\xA7\xC3\xA3o", "text/plain"});
  TTrustingModule m;
  EXPECT_EQ(m.Module.GetContent(FromUtf8(server.Base() + "/latin1")), u"ação");
  EXPECT_EQ(m.Module.GetContent(FromUtf8(server.Base() + "/quoted")), u"ação");
  EXPECT_EQ(m.Module.GetContent(FromUtf8(server.Base() + "/none")), u"ação");
  EXPECT_EQ(FilesOf(m.Module, server.Base() + "/latin1"), "a\xE7\xE3o");  // bytes unchanged
}

TEST(ServerModuleTest, TrailingSlashesAreRemoved) {
  TTestServer server;
  server.Route("/versao.php", {200, "1.0.0.1", "text/plain"});
  TTrustingModule m;
  EXPECT_EQ(m.Module.GetContent(FromUtf8(server.Base() + "/versao.php///")), u"1.0.0.1");
  EXPECT_EQ(server.Hits("/versao.php"), 1);
  EXPECT_EQ(server.Hits("/versao.php/"), 0);
}

TEST(ServerModuleTest, RedirectsAreFollowedButNeverFromHttpsToHttp) {
  TTestServer https;
  TTestServer http(TTestServer::TKind::Http);
  https.Route("/a", {302, "", "text/plain", "/b"});
  https.Route("/b", {301, "moved", "text/html", https.Base() + "/c"});
  https.Route("/c", {200, "fim da cadeia", "text/plain"});
  https.Route("/down", {302, "", "text/plain", http.Base() + "/plain"});
  https.Route("/ftp", {302, "", "text/plain", "ftp://127.0.0.1/x"});
  https.Route("/loop", {302, "", "text/plain", "/loop"});
  http.Route("/plain", {200, "texto sem TLS", "text/plain"});
  http.Route("/up", {302, "", "text/plain", https.Base() + "/c"});
  TTrustingModule m;

  EXPECT_EQ(m.Module.GetContent(FromUtf8(https.Base() + "/a")), u"fim da cadeia");
  EXPECT_EQ(m.Module.EffectiveURL(), FromUtf8(https.Base() + "/c"));
  EXPECT_EQ(m.Module.GetContent(FromUtf8(http.Base() + "/up")), u"fim da cadeia");

  struct {
    const char* Path;
    const char* Message;
  } refused[] = {
      {"/down", "Erro: REST request failed: redirect from https to http refused"},
      {"/ftp", "Erro: REST request failed: redirect to an address that is neither http nor https"},
      {"/loop", "Erro: REST request failed: Maximum (10) redirects followed"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.Path);
    EXPECT_EQ(m.Module.GetContent(FromUtf8(https.Base() + r.Path)), u"");
    EXPECT_EQ(FilesFailure(m.Module, https.Base() + r.Path).rfind(r.Message, 0), 0u)
        << FilesFailure(m.Module, https.Base() + r.Path);
  }
  EXPECT_EQ(http.Hits("/plain"), 0);
}

TEST(ServerModuleTest, TransportFailuresRaiseWithTheUnderlyingMessage) {
  TTestServer wrongHost(TTestServer::TKind::HttpsWrongHost);
  TTestServer trusted;
  trusted.Route("/x", {200, "ok", "text/plain"});
  int closedPort;
  {
    TTestServer closed(TTestServer::TKind::Http);
    closedPort = closed.Port();
  }
  TTrustingModule m;
  TDMServerOrvand untrusting;  // the system's roots only
  TDMServerOrvand missingCa;
  missingCa.CertificadosCA = u"/nonexistent/ca.pem";
  struct {
    TDMServerOrvand* Module;
    std::string Url;
    const char* Expected;  // start of the GetFiles failure
  } cases[] = {
      {&m.Module, "https://nonexistent.invalid/x",
       "Erro: REST request failed: Could not resolve host"},
      {&m.Module, "http://127.0.0.1:" + std::to_string(closedPort) + "/x",
       "Erro: REST request failed: Failed to connect"},
      {&m.Module, wrongHost.Base() + "/x", "Erro: REST request failed: SSL: no alternative"},
      {&untrusting, trusted.Base() + "/x", "Erro: REST request failed: SSL certificate problem"},
      {&missingCa, trusted.Base() + "/x", "Erro: REST request failed: cannot read the CA file"},
      {&m.Module, "ftp://127.0.0.1/x", "Erro: REST request failed: Protocol \"ftp\" not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    EXPECT_EQ(c.Module->GetContent(FromUtf8(c.Url)), u"");
    const std::string failure = FilesFailure(*c.Module, c.Url);
    EXPECT_EQ(failure.rfind(c.Expected, 0), 0u) << failure;
  }
}

TEST(ServerModuleTest, SilenceLongerThanTheReadTimeoutFails) {
  TTestServer server;
  server.Handle("/stall", [&server](const httplib::Request&, httplib::Response& res) {
    server.Stall(5000);
    res.set_content("tarde demais", "text/plain");
  });
  server.Handle("/slowbody", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(20, "text/plain",
                             [&server](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0)
                                 server.Stall(5000);  // the second half never comes in time
                               sink.write("0123456789", 10);
                               return true;
                             });
  });
  TShortTimeouts timeouts(30000, 150);
  TTrustingModule m;
  for (const char* path : {"/stall", "/slowbody"}) {
    SCOPED_TRACE(path);
    const std::string failure = FilesFailure(m.Module, server.Base() + path);
    EXPECT_EQ(failure,
              "Erro: REST request failed: Operation timed out: no data received for 150 "
              "milliseconds");
  }
}

TEST(ServerModuleTest, TruncatedBodyIsATransportFailure) {
  TTestServer server;
  server.Handle("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/zip",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;  // drop the connection halfway
                               sink.write(std::string(500, 'x').data(), 500);
                               return true;
                             });
  });
  TTrustingModule m;
  const std::string failure = FilesFailure(m.Module, server.Base() + "/cut");
  EXPECT_EQ(failure.rfind("Erro: REST request failed: ", 0), 0u) << failure;
}

TEST(ServerModuleTest, ScopeHoldsTheGlobalReferenceForOneRequest) {
  EXPECT_EQ(DMServerOrvand, nullptr);
  {
    TDMServerOrvandScope scope;
    EXPECT_EQ(DMServerOrvand, &*scope);
  }
  EXPECT_EQ(DMServerOrvand, nullptr);
}

}  // namespace
