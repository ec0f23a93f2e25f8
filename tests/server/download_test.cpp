#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>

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

  // Signs `payload` and serves it with its signature.
  void Publish(const std::string& payload) {
    TTempDir signing;
    const std::string file = signing.Native() + "/quillon.zip";
    WriteFile(file, payload);
    SignFile(file, Pki().SecretKey);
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

}  // namespace
