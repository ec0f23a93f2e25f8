// Delta updates end to end: releases published with scripts/publish.sh (manifest and patches),
// served by a real nginx over HTTPS, fetched and installed by the real updater; the bytes are
// counted in nginx's access log.
//
// The releases (tests/app/delta/make-releases.sh, made at build time): a folder of 1,500 files,
// the main program among them (a real program of several megabytes, built twice one small code
// change apart). Release 2 changes the main program and one small file; release 3 changes
// another small file and adds one. Release 2 carries patches from release 1, release 3 from
// releases 2 and 1. Each test serves a copy signed again with its own key.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "TempDir.h"
#include "TestServer.h"

namespace {

namespace fs = std::filesystem;
using server_test::ReadFile;
using server_test::WriteFile;
const auto Sh = &server_test::Run;

constexpr int kFiles = 1500;
const std::string kReleases = QUILLON_DELTA_RELEASES "/";

std::string SmallFile(int n) {
  return "Schemas/f" + std::to_string(n % 30) + "/arquivo" + std::to_string(n) + ".bin";
}

// The bytes nginx sent, by request, since `from` lines of its access log.
struct TServed {
  int64_t Bytes = 0;
  std::vector<std::string> Lines;
};
TServed Served(const std::string& log, size_t from = 0) {
  std::istringstream in(ReadFile(log));
  TServed served;
  std::string line;
  for (size_t n = 0; std::getline(in, line); ++n) {
    if (n < from) continue;
    served.Lines.push_back(line);
    served.Bytes += std::stoll(line.substr(line.rfind(' ') + 1));
  }
  return served;
}

// A line of the access log for an entry of the package fetched by range.
bool IsEntry(const std::string& line) {
  return line.rfind("\"GET /download/quillon.zip HTTP/1.1\" range=bytes=", 0) == 0 &&
         line.find(" 206 ") != std::string::npos;
}

int RunUpdater(const std::string& app) {
  const std::string cmd = "cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + app +
                          "atualizador' </dev/null >>'" + app + "run.log' 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DeltaEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root = FDir.Native();
    app = root + "app/";
    Sh("cp -a '" + kReleases + "r1' '" + app + "'");
    fs::copy_file(QUILLON_ATUALIZADOR, app + "atualizador");
    WriteFile(app + "velmo.ini", "[Sistema]\r\nUpdate=UPDATE\r\n");
  }
  void TearDown() override { Stop(); }

  // Serves a copy of release `n`'s server folder; `server`: more nginx directives.
  void Serve(int n, const std::string& server = "") {
    www = root + "www/";
    Sh("rm -rf '" + www + "' && cp -a '" + kReleases + "www" + std::to_string(n) + "' '" + www +
       "'");
    Sh("MINISIGN_KEY='" + server_test::Pki().SecretKey +
       "' bash '" QUILLON_SOURCE_DIR "/scripts/publish.sh' --resign '" + www + "' >/dev/null");
    Start(server);
  }
  void Start(const std::string& server) {
    Sh("NGINX_SERVER='" + server +
       "' bash '" QUILLON_SOURCE_DIR "/scripts/serve-https.sh' start '" + www + "' '" + root +
       "server' > '" + root + "server.txt'");
    std::string port, ca;
    std::ifstream(root + "server.txt") >> port >> ca;
    WriteFile(app + "atualizador.ini",
              "[Servidor]\r\nDownload=https://127.0.0.1:" + port + "\r\nCertificadosCA=" + ca +
                  "\r\nChavePublica=" + server_test::Pki().PublicKey + "\r\n");
  }
  void Stop() {
    Sh("bash '" QUILLON_SOURCE_DIR "/scripts/serve-https.sh' stop '" + root + "server'");
  }
  std::string AccessLog() const { return root + "server/access.log"; }
  int64_t PackageSize() const { return int64_t(fs::file_size(www + "download/quillon.zip")); }

  // Both phases; the download's start is the one whose bytes count.
  void UpdateTo(int release) {
    ASSERT_EQ(RunUpdater(app), 0) << ReadFile(app + "run.log");
    ASSERT_NE(ReadFile(app + "velmo.ini").find("Update=UNPACK"), std::string::npos);
    ASSERT_EQ(RunUpdater(app), 0) << ReadFile(app + "run.log");
    ExpectRelease(release);
  }

  // The program folder holds release `n` byte for byte, with the times its package gives.
  void ExpectRelease(int n) {
    const std::string tree = kReleases + "r" + std::to_string(n) + "/";
    int compared = 0;
    for (const auto& e : fs::recursive_directory_iterator(tree)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), tree).string();
      ASSERT_TRUE(fs::exists(app + rel)) << rel;
      ASSERT_EQ(ReadFile(app + rel), ReadFile(e.path().string())) << rel;
      const auto drift = fs::last_write_time(app + rel) - e.last_write_time();
      EXPECT_LT(std::chrono::abs(drift), std::chrono::seconds(3)) << rel;
      ++compared;
    }
    EXPECT_GE(compared, kFiles);
    EXPECT_FALSE(fs::exists(app + ".quillon-delta"));
    EXPECT_FALSE(fs::exists(app + "quillon.zip"));
    EXPECT_NE(ReadFile(app + "velmo.ini").find("Update=UPDATE"), std::string::npos);
  }

  std::string Log() const { return ReadFile(app + "atualizador.log"); }
  void PatchFallsBack(bool damaged);

  testing_support::TTempDir FDir;
  std::string root, app, www;
};

TEST_F(DeltaEndToEnd, ANewMainProgramAndASmallFileComeAsPatches) {
  Serve(2);
  ASSERT_EQ(RunUpdater(app), 0) << ReadFile(app + "run.log");
  const TServed served = Served(AccessLog());
  ASSERT_EQ(RunUpdater(app), 0) << ReadFile(app + "run.log");
  ExpectRelease(2);
  EXPECT_LE(served.Bytes * 100, PackageSize() * 15)
      << served.Bytes << " of " << PackageSize() << " bytes";
  std::string all;
  for (const std::string& line : served.Lines) all += line + "\n";
  EXPECT_EQ(all.find("GET /download/quillon.zip HTTP/1.1\" range=- 200"), std::string::npos) << all;
  EXPECT_NE(all.find("/download/patches/"), std::string::npos) << all;
  const std::string log = Log();
  EXPECT_NE(log.find("mantidos 1498 arquivos"), std::string::npos) << log;
  // The download's entry names the release it prepared.
  const size_t download = log.find("Fase: download");
  ASSERT_NE(download, std::string::npos) << log;
  EXPECT_NE(log.substr(download, log.find('\n', download) - download).find("-> 4.2.2.0;"),
            std::string::npos)
      << log;
  // The small file's patch is smaller than its entry too.
  EXPECT_NE(log.find("patches 2 arquivos"), std::string::npos) << log;
  EXPECT_NE(log.find("intervalos 0 arquivos"), std::string::npos) << log;
}

TEST_F(DeltaEndToEnd, AClientTwoReleasesBehindUsesThePatchFromItsOwnRelease) {
  Serve(3);
  UpdateTo(3);
  const TServed served = Served(AccessLog());
  EXPECT_LE(served.Bytes * 100, PackageSize() * 15) << served.Bytes << " of " << PackageSize();
  EXPECT_NE(Log().find("patches 3 arquivos"), std::string::npos) << Log();
}

TEST_F(DeltaEndToEnd, FilesChangedLocallyAreFetchedFromThePackage) {
  for (int n : {3, 33, 333}) WriteFile(app + SmallFile(n), "alterado aqui");
  fs::remove(app + SmallFile(4));
  Serve(2);
  UpdateTo(2);
  EXPECT_NE(Log().find("intervalos 4 arquivos"), std::string::npos) << Log();
}

TEST_F(DeltaEndToEnd, AServerThatIgnoresRangesGivesTheFullPackage) {
  WriteFile(app + SmallFile(5), "alterado aqui");  // so that a range is needed
  Serve(2, "max_ranges 0;");
  UpdateTo(2);
  EXPECT_NE(Log().find("atende pedidos de intervalo"), std::string::npos) << Log();
  EXPECT_NE(ReadFile(AccessLog()).find("quillon.zip HTTP/1.1\" range=- 200"), std::string::npos);
}

// The patch of the main program damaged or gone on the server: that file comes from its entry.
void DeltaEndToEnd::PatchFallsBack(bool damaged) {
  Serve(2);
  for (const auto& e : fs::directory_iterator(www + "download/patches")) {
    if (damaged) {
      std::string bytes = ReadFile(e.path().string());
      bytes[bytes.size() / 2] ^= 0x20;
      WriteFile(e.path().string(), bytes);
    } else {
      fs::remove(e.path());
    }
  }
  UpdateTo(2);
  EXPECT_NE(Log().find("intervalos 2 arquivos"), std::string::npos) << Log();
  EXPECT_NE(Log().find("falhas: velmo.exe"), std::string::npos) << Log();
}

TEST_F(DeltaEndToEnd, ADamagedPatchFallsBackToTheFilesEntry) { PatchFallsBack(true); }
TEST_F(DeltaEndToEnd, AMissingPatchFallsBackToTheFilesEntry) { PatchFallsBack(false); }

TEST_F(DeltaEndToEnd, AManifestSignedWithAnotherKeyIsNotUsed) {
  Serve(2);
  const std::string manifest = www + "download/quillon.manifest";
  Sh("minisign -S -s '" + server_test::Pki().OtherSecretKey + "' -m '" + manifest +
     "' -t 'quillon 4.2.2.0 size=" + std::to_string(fs::file_size(manifest)) + "' -x '" + manifest +
     ".minisig' >/dev/null </dev/null");
  UpdateTo(2);
  EXPECT_NE(Log().find("pacote completo: manifesto: "), std::string::npos) << Log();
  EXPECT_NE(ReadFile(AccessLog()).find("quillon.zip HTTP/1.1\" range=- 200"), std::string::npos);
}

TEST_F(DeltaEndToEnd, AKilledDownloadGoesOnWithoutFetchingCheckedFilesAgain) {
  // Twelve files to fetch from the package, slowly; the updater is killed after a few.
  for (int n = 10; n < 22; ++n) WriteFile(app + SmallFile(n), "alterado aqui");
  Serve(2, "location = /download/quillon.zip { limit_rate 8k; }");
  const std::string cmd = "cd / && exec env -u DISPLAY '" + app + "atualizador' </dev/null >>'" +
                          app + "run.log' 2>&1 & echo $! > '" + root + "pid'";
  Sh(cmd);
  auto ranged = [this](size_t from) {
    int n = 0;
    for (const std::string& line : Served(AccessLog(), from).Lines) n += IsEntry(line);
    return n;
  };
  for (int i = 0; i < 600 && ranged(0) < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Killed, and gone (its lock with it) before the next start.
  Sh("pid=$(cat '" + root +
     "pid'); kill -9 $pid 2>/dev/null; for i in $(seq 100); do "
     "grep -q '^State:.*[RSD]' /proc/$pid/status 2>/dev/null || break; sleep 0.1; done");
  const TServed first = Served(AccessLog());
  const int done = ranged(0);
  ASSERT_GE(done, 4);
  ASSERT_LT(done, 13) << "the download ended before the kill";

  UpdateTo(2);
  // The entries that arrived whole before the kill are not asked for again.
  std::vector<std::string> before, after;
  for (const std::string& line : first.Lines)
    if (IsEntry(line)) before.push_back(line.substr(0, line.rfind(' ')));
  for (const std::string& line : Served(AccessLog(), first.Lines.size()).Lines)
    after.push_back(line);
  int again = 0;
  for (const std::string& b : before)
    for (const std::string& a : after) again += a.rfind(b, 0) == 0;
  EXPECT_LE(again, 1) << "at most the entry in flight at the kill is fetched again";
  EXPECT_EQ(Log().find("baixados 0 arquivos"), std::string::npos) << Log();
}

// What the download prepared is checked again when it is installed: a stored content altered
// between the two starts, and an installed file changed meanwhile, end the install with nothing
// changed (status 5); the next download fetches just those, and the release installs.
TEST_F(DeltaEndToEnd, WhatIsInstalledIsCheckedAgainstTheManifestAtInstallTime) {
  Serve(2);
  ASSERT_EQ(RunUpdater(app), 0) << ReadFile(app + "run.log");
  for (const auto& e : fs::directory_iterator(app + ".quillon-delta")) {
    if (e.path().filename().string().size() != 64) continue;
    std::string bytes = ReadFile(e.path().string());
    bytes[bytes.size() / 2] ^= 0x01;
    WriteFile(e.path().string(), bytes);
  }
  const std::string r1Program = ReadFile(app + "velmo.exe");
  EXPECT_EQ(RunUpdater(app), 5) << ReadFile(app + "run.log");
  EXPECT_EQ(ReadFile(app + "velmo.exe"), r1Program);
  EXPECT_NE(ReadFile(app + "velmo.ini").find("Update=UPDATE"), std::string::npos);

  ASSERT_EQ(RunUpdater(app), 0) << ReadFile(app + "run.log");
  WriteFile(app + SmallFile(9),
            "alterado");  // a file the download kept, changed before the install
  EXPECT_EQ(RunUpdater(app), 5) << ReadFile(app + "run.log");
  EXPECT_EQ(ReadFile(app + "velmo.exe"), r1Program);
  UpdateTo(2);
}

}  // namespace
