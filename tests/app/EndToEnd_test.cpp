// The updater binary end to end: a release published with scripts/publish.sh, served by a real
// nginx over HTTPS (scripts/serve-https.sh), downloaded and installed by two runs of the
// updater on the console front end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "TestServer.h"

namespace {

namespace fs = std::filesystem;
using server_test::ReadFile;
using Shell = decltype(&server_test::Run);
const Shell Sh = &server_test::Run;
using server_test::WriteFile;

int RunUpdater(const std::string& app) {
  // No display: the console front end; stdin is not a terminal, so dialogs answer their
  // default button. The current folder is not the program folder.
  const std::string cmd = "cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + app +
                          "atualizador' </dev/null >>'" + app + "run.log' 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // publish.sh makes the release manifest with the tool of this build.
    setenv("QUILLON_MANIFEST", QUILLON_MANIFEST_TOOL, 1);
    root = FDir.Native();
    app = root + "app/";
    www = root + "www/";
    fs::create_directories(app);
    fs::create_directories(root + "release/Schemas");
    fs::copy_file(QUILLON_ATUALIZADOR, app + "atualizador");
    WriteFile(app + "velmo.ini", kIni);
    WriteFile(app + "velmo.exe",
              "#!/bin/sh\necho \"started $*\" >> \"$(dirname \"$0\")/started.txt\"\n");
    fs::permissions(app + "velmo.exe", fs::perms::owner_all);
    WriteFile(root + "release/velmo.exe",
              "#!/bin/sh\necho \"new started $*\" >> \"$(dirname \"$0\")/started.txt\"\n");
    fs::permissions(root + "release/velmo.exe", fs::perms::owner_all);
    WriteFile(root + "release/Schemas/nfe.xsd", "schema v2");
    const auto& pki = server_test::Pki();
    Sh("VERSION=4.2.1.0 MINISIGN_KEY='" + pki.SecretKey +
       "' bash '" QUILLON_SOURCE_DIR "/scripts/publish.sh' '" + root + "release' '" + www +
       "' >/dev/null");
    // These cases are about the full package: the release's manifest is taken away, as on a
    // server of a publisher without one (DeltaEndToEnd_test.cpp has the manifest's cases).
    Sh("rm -f '" + www + "download/quillon.manifest' '" + www +
       "download/quillon.manifest.minisig'");
    Sh("bash '" QUILLON_SOURCE_DIR "/scripts/serve-https.sh' start '" + www + "' '" + root +
       "server' > '" + root + "server.txt'");
    std::ifstream(root + "server.txt") >> port >> ca;
    WriteFile(app + "atualizador.ini", "[Servidor]\r\nDownload=https://127.0.0.1:" + port +
                                           "\r\nCertificadosCA=" + ca +
                                           "\r\nChavePublica=" + pki.PublicKey + "\r\n");
  }
  void TearDown() override {
    Sh("bash '" QUILLON_SOURCE_DIR "/scripts/serve-https.sh' stop '" + root + "server'");
  }

  const std::string kIni = "[Parceiro]\r\nNome=Acme\r\n[Sistema]\r\nUpdate=UPDATE\r\nSerie=1\r\n";
  testing_support::TTempDir FDir;
  std::string root, app, www, port, ca;
};

TEST_F(EndToEnd, DownloadThenInstallOverHttpsFromNginx) {
  ASSERT_EQ(RunUpdater(app), 0) << ReadFile(app + "run.log");
  EXPECT_EQ(ReadFile(app + "quillon.zip"), ReadFile(www + "download/quillon.zip"));
  EXPECT_NE(ReadFile(app + "velmo.ini").find("Update=UNPACK"), std::string::npos);

  ASSERT_EQ(RunUpdater(app), 0) << ReadFile(app + "run.log");
  EXPECT_FALSE(fs::exists(app + "quillon.zip"));
  EXPECT_EQ(ReadFile(app + "Schemas/nfe.xsd"), "schema v2");
  EXPECT_EQ(ReadFile(app + "velmo.ini"),
            "[Parceiro]\r\nNome=Acme\r\n[Sistema]\r\nUpdate=UPDATE\r\nSerie=1\r\n"
            "AtualDataBase=1\r\n");
  // The new main application was started (detached): wait for its mark.
  for (int i = 0; i < 50 && !fs::exists(app + "started.txt"); ++i) Sh("sleep 0.1");
  EXPECT_EQ(ReadFile(app + "started.txt"), "new started \n");
}

TEST_F(EndToEnd, ATamperedPackageOnTheServerIsRefused) {
  std::string bytes = ReadFile(www + "download/quillon.zip");
  bytes[bytes.size() / 2] ^= 0x01;
  WriteFile(www + "download/quillon.zip", bytes);
  EXPECT_EQ(RunUpdater(app), 1);
  EXPECT_FALSE(fs::exists(app + "quillon.zip"));
  EXPECT_EQ(ReadFile(app + "velmo.ini"), kIni);
  EXPECT_NE(ReadFile(app + "run.log").find("Erro: "), std::string::npos);
}

// Key rotation with the real updater: a key list signed by the trusted key A brings B, and a
// release signed by B is taken in the same start; a later list signed by B drops A, and a
// release signed by A is refused from then on.
TEST_F(EndToEnd, RotatedKeyOverHttps) {
  const auto& pki = server_test::Pki();
  const std::string publish = "VERSION=4.2.1.0 bash '" QUILLON_SOURCE_DIR "/scripts/publish.sh' '" +
                              root + "release' '" + www + "' >/dev/null && rm -f '" + www +
                              "download/quillon.manifest'*";
  const std::string keys = "bash '" QUILLON_SOURCE_DIR "/scripts/publish-keys.sh' '" + www + "' ";
  Sh("MINISIGN_KEY='" + pki.SecretKey + "' " + keys + pki.PublicKey + " " + pki.OtherPublicKey +
     " >/dev/null");
  Sh("MINISIGN_KEY='" + pki.OtherSecretKey + "' " + publish);
  ASSERT_EQ(RunUpdater(app), 0) << ReadFile(app + "run.log");
  EXPECT_EQ(ReadFile(app + "quillon.zip"), ReadFile(www + "download/quillon.zip"));
  EXPECT_NE(ReadFile(app + "atualizador.ini")
                .find("ChavePublica=" + pki.PublicKey + ";" + pki.OtherPublicKey + "\r\n"),
            std::string::npos);

  WriteFile(app + "velmo.ini", kIni);
  fs::remove(app + "quillon.zip");
  fs::remove(app + "quillon.zip.minisig");
  Sh("MINISIGN_KEY='" + pki.OtherSecretKey + "' " + keys + pki.OtherPublicKey + " >/dev/null");
  Sh("MINISIGN_KEY='" + pki.SecretKey + "' " + publish);
  EXPECT_EQ(RunUpdater(app), 1);
  EXPECT_FALSE(fs::exists(app + "quillon.zip"));
  EXPECT_EQ(ReadFile(app + "velmo.ini"), kIni);
  const std::string ini = ReadFile(app + "atualizador.ini");
  EXPECT_NE(ini.find("ChavePublica=" + pki.OtherPublicKey + "\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SequenciaChaves=2"), std::string::npos) << ini;
  EXPECT_NE(ReadFile(app + "run.log").find("Assinatura feita com outra chave"), std::string::npos);
}

// A release rolled out to 0% (stopped): the start ends with status 0 and stores nothing; the
// publisher re-signs the same package at 100% (only the signature changes) and it comes.
TEST_F(EndToEnd, ReleaseAtZeroThenAtAHundredPercent) {
  const auto& pki = server_test::Pki();
  const std::string zip = ReadFile(www + "download/quillon.zip");
  const std::string resign = "MINISIGN_KEY='" + pki.SecretKey +
                             "' bash '" QUILLON_SOURCE_DIR "/scripts/publish.sh' --resign '" + www +
                             "' >/dev/null";
  Sh("ROLLOUT=0 " + resign);
  ASSERT_EQ(RunUpdater(app), 0) << ReadFile(app + "run.log");
  EXPECT_FALSE(fs::exists(app + "quillon.zip"));
  EXPECT_FALSE(fs::exists(app + "quillon.zip.part"));
  EXPECT_EQ(ReadFile(app + "velmo.ini"), kIni);
  EXPECT_NE(ReadFile(app + "run.log").find("aguarda a sua vez"), std::string::npos);
  EXPECT_NE(ReadFile(app + "atualizador.log").find("aguarda a sua vez"), std::string::npos);

  Sh("ROLLOUT=100 " + resign);
  EXPECT_EQ(ReadFile(www + "download/quillon.zip"), zip);
  ASSERT_EQ(RunUpdater(app), 0) << ReadFile(app + "run.log");
  EXPECT_EQ(ReadFile(app + "quillon.zip"), zip);
  EXPECT_NE(ReadFile(app + "velmo.ini").find("Update=UNPACK"), std::string::npos);
}

}  // namespace
