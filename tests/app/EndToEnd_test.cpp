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

}  // namespace
