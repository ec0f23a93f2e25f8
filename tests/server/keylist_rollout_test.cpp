// Key rotation and phased rollout as the package download meets them: the key list and the
// package served by a test HTTPS server, the updater's INI in a test folder.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "TestServer.h"
#include "core/Exception.h"
#include "core/Text.h"
#include "update/Rollout.h"
#include "util/RolloutTurn.h"
#include "util/UUtils.h"

using namespace server_test;
using testing_support::ReadFileBytes;
using testing_support::TTempDir;

namespace {

std::string Signed(const std::string& text, const std::string& secretKey,
                   const std::string& comment) {
  TTempDir dir;
  const std::string file = dir.Native() + "/f";
  WriteFile(file, text);
  SignFile(file, secretKey, false, comment);
  return ReadFile(file + ".minisig");
}

struct TSite {
  TSite() { Configure(Pki().PublicKey); }

  void Configure(const std::string& keys) {
    TUtil::SetIni(u"Servidor", u"CertificadosCA", FromUtf8(Pki().CaPem), Ini());
    TUtil::SetIni(u"Servidor", u"ChavePublica", FromUtf8(keys), Ini());
  }
  void Package(const std::string& secretKey, const std::string& words = "",
               const std::string& version = "1.0.0.0") {
    Server.Route("/download/quillon.zip", {200, kPayload});
    Server.Route(
        "/download/quillon.zip.minisig",
        {200, Signed(kPayload, secretKey,
                     "quillon " + version + " size=" + std::to_string(kPayload.size()) + words)});
  }
  void KeyList(const std::string& list, const std::string& signature) {
    Server.Route("/download/chaves.txt", {200, list});
    Server.Route("/download/chaves.txt.minisig", {200, signature});
  }
  String Ini() const { return Dir / u"atualizador.ini"; }
  std::string Read(const char16_t* section, const char16_t* key) {
    return ToUtf8(TUtil::GetIni(section, key, u"", Ini()));
  }
  // "" when the package was stored; "wait" when the turn has not come; else the failure.
  std::string Download() {
    try {
      TUtil::ServerResponseToFile(FromUtf8(Server.Base() + "/download/quillon.zip"));
    } catch (const liberacao::EAguardaVez&) {
      return "wait";
    } catch (const Exception& e) {
      return e.what();
    }
    return ReadFileBytes(Dir / u"quillon.zip") == kPayload ? "" : "stored something else";
  }
  bool Stored() { return platform::Env::Default().FileExists(Dir / u"quillon.zip"); }

  const std::string kPayload = std::string("PK\x03\x04", 4) + std::string(5000, 'q');
  TTempDir Dir;
  TExeEnv Env{Dir / u"atualizador"};
  platform::ScopedEnv Scoped{Env};
  TTestServer Server;
};

TEST(KeyRotationDownload, AListSignedByATrustedKeyMovesTheClientToTheNextKey) {
  TSite site;
  const std::string& a = Pki().PublicKey;
  const std::string& b = Pki().OtherPublicKey;
  // List 1, signed by A, adds B; the package of the same start is already B's.
  site.KeyList(a + "\n" + b + "\n", Signed(a + "\n" + b + "\n", Pki().SecretKey, "chaves 1"));
  site.Package(Pki().OtherSecretKey);
  ASSERT_EQ(site.Download(), "");
  EXPECT_EQ(site.Read(u"Servidor", u"ChavePublica"), a + ";" + b);
  EXPECT_EQ(site.Read(u"Servidor", u"SequenciaChaves"), "1");

  // List 2, signed by B, drops A: a package signed by A is refused from then on.
  site.KeyList(b + "\n", Signed(b + "\n", Pki().OtherSecretKey, "chaves 2"));
  site.Package(Pki().SecretKey);
  const std::string failure = site.Download();
  EXPECT_EQ(failure.rfind("Erro: Pacote de atualização recusado: Assinatura feita com outra "
                          "chave (chave ",
                          0),
            0u)
      << failure;
  EXPECT_EQ(site.Read(u"Servidor", u"ChavePublica"), b);
  EXPECT_EQ(site.Read(u"Servidor", u"SequenciaChaves"), "2");
  site.Package(Pki().OtherSecretKey);
  EXPECT_EQ(site.Download(), "");
}

TEST(KeyRotationDownload, AListThatDoesNotQualifyLeavesTheStoredKeysAsTheyWere) {
  const std::string& a = Pki().PublicKey;
  const std::string& b = Pki().OtherPublicKey;
  const struct {
    const char* Name;
    std::string List, Signature;
  } cases[] = {
      {"older list", b + "\n", Signed(b + "\n", Pki().SecretKey, "chaves 4")},
      {"signed by an untrusted key", b + "\n", Signed(b + "\n", Pki().OtherSecretKey, "chaves 9")},
      {"broken signature", b + "\n", Signed(a + "\n" + b + "\n", Pki().SecretKey, "chaves 9")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSite site;
    TUtil::SetIni(u"Servidor", u"SequenciaChaves", u"5", site.Ini());
    const std::string before = ReadFileBytes(site.Ini());
    site.KeyList(c.List, c.Signature);
    site.Package(Pki().SecretKey);
    EXPECT_EQ(site.Download(), "");  // the package, signed by a trusted key, still comes
    EXPECT_EQ(ReadFileBytes(site.Ini()), before);
    // The log is written in the ANSI code page.
    EXPECT_NE(ReadFileBytes(site.Dir / u"atualizador.log").find("chaves.txt n\xe3o adotada"),
              std::string::npos);
  }
}

TEST(RolloutDownload, AClientTakesAPhasedReleaseOnlyWhenItsTurnHasCome) {
  TSite site;
  const String id = u"00112233445566778899aabbccddeeff";
  TUtil::SetIni(u"Atualizacao", u"Identificador", id, site.Ini());
  const int place = update::RolloutPlace(id, u"1.0.0.0");
  const std::string below = std::to_string(place / 100), above = std::to_string(place / 100 + 1);
  const struct {
    const char* Name;
    std::string Words;
    std::string Outcome;  // start of the outcome
  } cases[] = {
      {"percentage up to the client's place", " rollout=" + below, "wait"},
      {"percentage past the client's place", " rollout=" + above, ""},
      {"stopped rollout", " rollout=0", "wait"},
      {"rollout to all", " rollout=100", ""},
      {"no rollout word", "", ""},
      {"critical skips the phasing", " rollout=0 critical", ""},
      {"rollout out of range", " rollout=101",
       "Erro: Pacote de atualização recusado: o comentário assinado traz um valor inválido: "
       "rollout=101"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    (void)platform::Env::Default().DeleteFile(site.Dir / u"quillon.zip");
    site.Package(Pki().SecretKey, c.Words);
    const std::string outcome = site.Download();
    EXPECT_EQ(outcome.rfind(c.Outcome, 0), 0u) << outcome;
    EXPECT_EQ(site.Stored(), c.Outcome.empty());
    EXPECT_FALSE(platform::Env::Default().FileExists(site.Dir / u"quillon.zip.part"));
    EXPECT_EQ(site.Read(u"Atualizacao", u"Identificador"), ToUtf8(id));
  }

  // A comment edited on the server without re-signing ("rollout=0" made "rollout=100").
  (void)platform::Env::Default().DeleteFile(site.Dir / u"quillon.zip");
  std::string sig =
      Signed(site.kPayload, Pki().SecretKey,
             "quillon 1.0.0.0 size=" + std::to_string(site.kPayload.size()) + " rollout=0");
  sig.replace(sig.find(" rollout=0"), 10, " rollout=100");
  site.Server.Route("/download/quillon.zip.minisig", {200, sig});
  const std::string edited = site.Download();
  EXPECT_EQ(edited.rfind("Erro: Pacote de atualização recusado: A assinatura do comentário "
                         "confiável não confere",
                         0),
            0u)
      << edited;
  EXPECT_FALSE(site.Stored());
}

TEST(RolloutDownload, TheIdentifierIsMadeOnceAndKept) {
  TSite site;
  site.Package(Pki().SecretKey, " rollout=0");
  EXPECT_EQ(site.Download(), "wait");
  const std::string id = site.Read(u"Atualizacao", u"Identificador");
  EXPECT_TRUE(update::IsIdentifier(FromUtf8(id))) << id;
  EXPECT_EQ(site.Download(), "wait");
  EXPECT_EQ(site.Read(u"Atualizacao", u"Identificador"), id);
  // One that is not an identifier (edited by hand) is made anew.
  TUtil::SetIni(u"Atualizacao", u"Identificador", u"xyz", site.Ini());
  EXPECT_EQ(ToUtf8(liberacao::Identificador()).size(), 32u);
  EXPECT_NE(site.Read(u"Atualizacao", u"Identificador"), id);
}

}  // namespace
