#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <iostream>

#include "TempDir.h"
#include "TestServer.h"
#include "core/Exception.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "server/Minisign.h"
#include "util/UUtils.h"

using namespace server_test;
using testing_support::TTempDir;

namespace {

// The updater runs from a test folder and downloads from a test HTTPS server that publishes a
// package signed by the minisign tool.
struct TUpdater {
  TUpdater() {
    std::string payload = "PK\x03\x04";
    for (int i = 0; i < 200000; ++i) payload += char(i * 31 % 253);
    Publish(payload);
    Configure(Pki().PublicKey);
  }

  // Signs `payload` as version `version` and serves it with its signature.
  void Publish(const std::string& payload, const std::string& version = "1.0.0.0") {
    TTempDir signing;
    const std::string file = signing.Native() + "/quillon.zip";
    WriteFile(file, payload);
    SignFile(file, Pki().SecretKey, false, "quillon " + version);
    Payload = payload;
    Signature = ReadFile(file + ".minisig");
    Server.Route("/download/quillon.zip", {200, Payload, "application/zip"});
    Server.Route("/download/quillon.zip.minisig", {200, Signature, "text/plain"});
  }

  void Configure(const std::string& publicKey) {
    const String ini = Dir / u"atualizador.ini";
    TUtil::SetIni(u"Servidor", u"CertificadosCA", FromUtf8(Pki().CaPem), ini);
    TUtil::SetIni(u"Servidor", u"ChavePublica", FromUtf8(publicKey), ini);
  }

  String Url() const { return FromUtf8(Server.Base() + "/download/quillon.zip"); }
  std::string Package() const { return testing_support::ReadFileBytes(Dir / u"quillon.zip"); }

  // The names in the program folder, sorted.
  std::vector<std::string> Files() {
    std::vector<platform::TDirEntry> entries;
    platform::Env::Default().ListDirectory(Dir.Path(), entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(ToUtf8(e.Name));
    std::sort(names.begin(), names.end());
    return names;
  }

  // The failure of one download, or "" when it succeeds.
  std::string Download() {
    try {
      TUtil::ServerResponseToFile(Url());
    } catch (const Exception& e) {
      return e.what();
    }
    return "";
  }

  TTempDir Dir;
  TExeEnv Env{Dir / u"atualizador"};
  platform::ScopedEnv Scoped{Env};
  TTestServer Server;
  std::string Payload, Signature;
};

TEST(DownloadTest, SignedPackageReplacesThePreviousOneWithItsSignatureBeside) {
  TUpdater t;
  auto& Dir = t.Dir;
  testing_support::WriteFileBytes(Dir / u"quillon.zip", "pacote anterior");
  ASSERT_EQ(t.Download(), "");
  EXPECT_EQ(t.Package(), t.Payload);
  EXPECT_EQ(testing_support::ReadFileBytes(Dir / u"quillon.zip.minisig"), t.Signature);
  EXPECT_EQ(t.Files(),
            (std::vector<std::string>{"atualizador.ini", "quillon.zip", "quillon.zip.minisig"}));
  String error;
  EXPECT_TRUE(VerificaAssinatura(Dir / u"quillon.zip", FromUtf8(Pki().PublicKey), error));

  t.Publish("");  // an empty body is an empty package
  ASSERT_EQ(t.Download(), "");
  EXPECT_EQ(t.Package(), "");
}

TEST(DownloadTest, RefusedDownloadsLeaveThePreviousPackageUntouched) {
  const struct {
    const char* Name;
    std::function<void(TUpdater&)> Setup;
    const char* Error;  // start of the failure message
  } cases[] = {
      {"package 404",
       [](TUpdater& t) {
         t.Server.Route("/download/quillon.zip", {404, "<html>404</html>", "text/html"});
       },
       "Erro: O servidor respondeu com o status HTTP 404 ao baixar o pacote de atualiza"},
      {"package 500",
       [](TUpdater& t) {
         t.Server.Route("/download/quillon.zip", {500, "falha", "text/plain"});
       },
       "Erro: O servidor respondeu com o status HTTP 500 ao baixar o pacote de atualiza"},
      {"signature missing",
       [](TUpdater& t) {
         t.Server.Route("/download/quillon.zip.minisig", {404, "<html>404</html>", "text/html"});
       },
       "Erro: O servidor respondeu com o status HTTP 404 ao baixar a assinatura do pacote"},
      {"signature malformed",
       [](TUpdater& t) {
         t.Server.Route("/download/quillon.zip.minisig", {200, "<html>ok</html>", "text/html"});
       },
       "Erro: Pacote de atualização recusado: Assinatura em formato inválido"},
      {"tampered byte",
       [](TUpdater& t) {
         std::string bad = t.Payload;
         bad[bad.size() - 7] ^= 0x20;
         t.Server.Route("/download/quillon.zip", {200, bad, "application/zip"});
       },
       "Erro: Pacote de atualização recusado: A assinatura não confere com o arquivo"},
      {"another signer's key", [](TUpdater& t) { t.Configure(Pki().OtherPublicKey); },
       "Erro: Pacote de atualização recusado: Assinatura feita com outra chave"},
      {"no key configured", [](TUpdater& t) { t.Configure(""); },
       "Erro: Pacote de atualização recusado: Chave pública de verificação das atualizações não "
       "configurada"},
      {"body cut short",
       [](TUpdater& t) {
         t.Server.Handle(
             "/download/quillon.zip", [](const httplib::Request&, httplib::Response& res) {
               res.set_content_provider(100000, "application/zip",
                                        [](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset > 0) return false;
                                          sink.write(std::string(40000, 'x').data(), 40000);
                                          return true;
                                        });
             });
       },
       "Erro: REST request failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TUpdater t;
    testing_support::WriteFileBytes(t.Dir / u"quillon.zip", "pacote anterior");
    c.Setup(t);
    const std::string failure = t.Download();
    EXPECT_EQ(failure.rfind(c.Error, 0), 0u) << failure;
    EXPECT_EQ(t.Package(), "pacote anterior");
    EXPECT_EQ(t.Files(), (std::vector<std::string>{"atualizador.ini", "quillon.zip"}));
  }
}

TEST(DownloadTest, NoKeyMeansNothingIsFetched) {
  TUpdater t;
  t.Configure("");
  EXPECT_NE(t.Download(), "");
  EXPECT_EQ(t.Server.Hits("/download/quillon.zip.minisig") + t.Server.Hits("/download/quillon.zip"),
            0);
}

TEST(DownloadTest, ReadOnlyPackageFailsBeforeAnyRequest) {
  TUpdater t;
  const String package = t.Dir / u"quillon.zip";
  testing_support::WriteFileBytes(package, "pacote anterior");
  ASSERT_EQ(platform::Env::Default().SetAttributes(package, platform::faReadOnly), 0);
  EXPECT_EQ(t.Download(), "Cannot create file \"" + ToUtf8(package) + "\". Acesso negado.");
  EXPECT_EQ(t.Package(), "pacote anterior");
  EXPECT_EQ(t.Server.Hits("/download/quillon.zip"), 0);
}

TEST(DownloadTest, AnOlderVersionIsRefusedBeforeItsBodyIsFetched) {
  const struct {
    const char* Installed;
    const char* Offered;
    bool Stored;
  } cases[] = {
      {"4.2.1.0", "4.2.0.0", false},
      {"4.2.1.0", "4.2.1.0", true},
      {"4.2.1.0", "4.3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Installed) + " <- " + c.Offered);
    TUpdater t;
    TUtil::SetIni(u"Atualizacao", u"VersaoInstalada", FromUtf8(c.Installed),
                  t.Dir / u"atualizador.ini");
    t.Publish(t.Payload, c.Offered);
    const std::string failure = t.Download();
    if (c.Stored) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(t.Package(), t.Payload);
    } else {
      EXPECT_NE(failure.find(std::string("a versão ") + c.Offered +
                             " do pacote é anterior à versão instalada " + c.Installed),
                std::string::npos)
          << failure;
      EXPECT_EQ(t.Files(), (std::vector<std::string>{"atualizador.ini"}));
      EXPECT_EQ(t.Server.Hits("/download/quillon.zip"), 0);
    }
  }
}

// Serves the payload with a validator; the first answer breaks off after `cut` bytes. The
// server library answers a Range itself (206 with the part asked for); a Range whose If-Range
// names another validator gets the whole file (200), as HTTP says.
// `served` counts the body bytes sent.
void ServeResumable(TUpdater& t, const std::string& etag, size_t cut, int& requests,
                    size_t& served) {
  t.Server.Handle(
      "/download/quillon.zip",
      [&t, etag, cut, &requests, &served](const httplib::Request& req, httplib::Response& res) {
        const bool first = requests++ == 0;
        res.set_header("ETag", etag);
        const bool stale =
            !req.get_header_value("Range").empty() && req.get_header_value("If-Range") != etag;
        if (stale) {
          served += t.Payload.size();
          res.status = 200;
          res.set_content(t.Payload, "application/zip");
          const_cast<httplib::Request&>(req).ranges.clear();
          return;
        }
        const std::string body = t.Payload;
        res.set_content_provider(
            body.size(), "application/zip",
            [body, first, cut, &served](size_t offset, size_t length, httplib::DataSink& sink) {
              if (first && offset >= cut) return false;  // connection lost
              const size_t end = std::min(offset + length, first ? cut : body.size());
              sink.write(body.data() + offset, end - offset);
              served += end - offset;
              return true;
            });
      });
}

TEST(DownloadTest, AnInterruptedDownloadResumesWhereItStopped) {
  TUpdater t;
  int requests = 0;
  size_t served = 0;
  ServeResumable(t, "\"v1\"", 120000, requests, served);
  EXPECT_NE(t.Download(), "") << "the first transfer breaks off";
  served = 0;
  EXPECT_EQ(t.Files(), (std::vector<std::string>{"atualizador.ini", "quillon.zip.part",
                                                 "quillon.zip.part.info"}));
  ASSERT_EQ(t.Download(), "");
  EXPECT_EQ(t.Server.LastHeader("/download/quillon.zip", "Range"), "bytes=120000-");
  EXPECT_EQ(t.Server.LastHeader("/download/quillon.zip", "If-Range"), "\"v1\"");
  EXPECT_EQ(served, t.Payload.size() - 120000) << "only the rest was sent";
  EXPECT_EQ(t.Package(), t.Payload) << "the whole file, checked against its signature";
  EXPECT_EQ(t.Files(),
            (std::vector<std::string>{"atualizador.ini", "quillon.zip", "quillon.zip.minisig"}));
}

TEST(DownloadTest, APackageChangedOnTheServerIsFetchedWhole) {
  TUpdater t;
  int requests = 0;
  size_t served = 0;
  ServeResumable(t, "\"v1\"", 120000, requests, served);
  EXPECT_NE(t.Download(), "");
  // A new release replaces the file: its validator differs, so the server sends it whole.
  std::string next = t.Payload;
  next[10] ^= 0x55;
  t.Publish(next, "1.0.0.1");
  ServeResumable(t, "\"v2\"", std::string::npos, requests, served);
  ASSERT_EQ(t.Download(), "");
  EXPECT_EQ(t.Package(), next);
}

TEST(DownloadTest, ATricklingServerIsGivenUp) {
  // One byte every 20 seconds: never silent for the 30 s idle limit, yet far below 1 KiB/s.
  TUpdater t;
  t.Server.Handle("/download/quillon.zip", [&t](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(t.Payload.size(), "application/zip",
                             [&t](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) t.Server.Stall(20000);
                               if (offset >= 10) return false;  // the test gives up by then
                               static const char kByte = 'P';
                               sink.write(&kByte, 1);
                               return true;
                             });
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string failure = t.Download();
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_NE(failure.find("Operation too slow"), std::string::npos) << failure;
  std::cout << "trickling server given up after " << seconds.count() << " s\n";
  EXPECT_EQ(t.Files(), (std::vector<std::string>{"atualizador.ini"}))
      << "no validator: nothing kept to resume";
}

}  // namespace
