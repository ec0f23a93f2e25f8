// The install transaction with the real updater binary and real files: killed with SIGKILL at
// several moments, then started again; and a file system that fills up during the install.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "TempDir.h"
#include "TestServer.h"
#include "app/ExitStatus.h"
#include "core/Text.h"

namespace {

namespace fs = std::filesystem;
using server_test::ReadFile;
using server_test::WriteFile;

// Every file and folder below `folder` with its contents, by relative path; the updater's lock,
// its own INI (which records attempts and versions), its log and its trash (the old version,
// deleted at the next start) left out.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files = testing_support::FolderContents(FromUtf8(folder));
  for (const char* own : {".quillon-lock", "atualizador.ini", "atualizador", "atualizador.log"})
    files.erase(own);
  std::erase_if(files, [](const auto& file) { return file.first.rfind(".quillon-trash", 0) == 0; });
  return files;
}

// The names that differ between two listings ("+" only in `got`, "-" only in `want`, "*" other
// contents), or "" when they are the same.
std::string Differences(const std::map<std::string, std::string>& got,
                        const std::map<std::string, std::string>& want) {
  std::string d;
  for (const auto& [name, bytes] : got) {
    auto it = want.find(name);
    if (it == want.end())
      d += "+" + name + " ";
    else if (it->second != bytes)
      d += "*" + name + " ";
  }
  for (const auto& [name, bytes] : want)
    if (!got.count(name)) d += "-" + name + " ";
  return d;
}

int Status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

class Transaction : public ::testing::Test {
 protected:
  void SetUp() override {
    root = FDir.Native();
    app = root + "app/";
    release = root + "release/";
    fs::create_directories(release);
    // The new version: many files, so that the swap takes a while.
    WriteFile(release + "velmo.exe", "#!/bin/sh\nexit 0\n# new\n");
    fs::permissions(release + "velmo.exe", fs::perms::owner_all);
    for (int d = 0; d < 10; ++d) {
      fs::create_directories(release + "Lib" + std::to_string(d));
      for (int i = 0; i < 60; ++i)
        WriteFile(release + "Lib" + std::to_string(d) + "/f" + std::to_string(i) + ".dat",
                  std::string(2000 + i, char('a' + d)));
    }
    fs::create_directories(release + "Schemas");
    for (int i = 0; i < 40; ++i)
      WriteFile(release + "Schemas/s" + std::to_string(i) + ".xsd", "new " + std::to_string(i));
    server_test::Run("cd '" + release + "' && zip -q -r -X '" + root + "quillon.zip' .");
    server_test::SignFile(root + "quillon.zip", server_test::Pki().SecretKey, false,
                          "quillon 4.2.1.0");
    MakeOldVersion();
    // What the folder must hold once the new version stands.
    expected = Contents(app);
    for (const auto& [name, bytes] : Contents(release)) expected[name] = bytes;
    expected.erase("quillon.zip");
    expected.erase("quillon.zip.minisig");
    expected["velmo.ini"] =
        "[Parceiro]\r\nNome=Acme\r\n[Sistema]\r\nUpdate=UPDATE\r\nAtualDataBase=1\r\n";
  }
  // The installed old version (a program, schemas, a file the new version does not have), the
  // updater, and the downloaded package waiting to be installed.
  void MakeOldVersion() {
    fs::remove_all(app);
    fs::create_directories(app + "Schemas");
    WriteFile(app + "velmo.exe", "#!/bin/sh\nexit 0\n");
    fs::permissions(app + "velmo.exe", fs::perms::owner_all);
    for (int i = 0; i < 40; ++i)
      WriteFile(app + "Schemas/s" + std::to_string(i) + ".xsd", "old " + std::to_string(i));
    WriteFile(app + "Schemas/old-only.xsd", "kept by the new version");
    WriteFile(app + "velmo.ini", "[Parceiro]\r\nNome=Acme\r\n[Sistema]\r\nUpdate=UNPACK\r\n");
    fs::copy_file(QUILLON_ATUALIZADOR, app + "atualizador");
    WriteFile(app + "atualizador.ini",
              "[Servidor]\r\nChavePublica=" + server_test::Pki().PublicKey + "\r\n");
    fs::copy_file(root + "quillon.zip", app + "quillon.zip");
    fs::copy_file(root + "quillon.zip.minisig", app + "quillon.zip.minisig");
  }
  // The updater run from elsewhere on the console front end; `exec` makes the shell's process
  // the updater itself, so a background start's $! is the updater's id.
  std::string Command() const {
    return "cd / && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + app +
           "atualizador' </dev/null >>'" + root + "run.log' 2>&1";
  }

  testing_support::TTempDir FDir;
  std::string root, app, release;
  std::map<std::string, std::string> expected;
};

TEST_F(Transaction, KilledAtAnyMomentTheNextStartLeavesExactlyTheNewVersion) {
  // When to kill: a name of the moment appearing in the program folder (the swap moves the new
  // Lib folders in first, then the old schemas aside), or the journal holding the commit mark.
  struct Moment {
    const char* name;
    std::function<bool(const std::string& app)> reached;
  } moments[] = {
      {"while staging",
       [](const std::string& a) { return fs::exists(a + ".quillon-staging/Lib3"); }},
      {"early in the swap", [](const std::string& a) { return fs::exists(a + "Lib1/f0.dat"); }},
      {"late in the swap",
       [](const std::string& a) { return fs::exists(a + ".quillon-backup/Schemas/s20.xsd"); }},
      {"after the commit",
       [](const std::string& a) {
         return ReadFile(a + ".quillon-journal").find("\nC ") != std::string::npos;
       }},
  };
  for (const auto& m : moments) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(std::system(("(" + Command() + ") & echo $! > '" + root + "pid'").c_str()), 0);
    std::string pid;
    for (int i = 0; i < 100 && pid.empty(); ++i) {
      std::ifstream(root + "pid") >> pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(pid.empty());
    bool killed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (m.reached(app)) {
        killed = std::system(("kill -KILL " + pid).c_str()) == 0;
        break;
      }
      if (std::system(("kill -0 " + pid + " 2>/dev/null").c_str()) != 0) break;  // it ended
    }
    std::system(("while kill -0 " + pid + " 2>/dev/null; do sleep 0.05; done").c_str());
    if (!killed) std::cerr << "note: the run ended before the moment " << m.name << "\n";

    // A run killed only after its final steps (the journal's commit mark is seen late on a
    // loaded machine) left the new version standing: the next start would be a download.
    if (ReadFile(app + "velmo.ini").find("Update=UNPACK") != std::string::npos ||
        fs::exists(app + ".quillon-journal")) {
      EXPECT_EQ(Status(std::system(Command().c_str())), kExitDone) << ReadFile(root + "run.log");
    }
    EXPECT_EQ(Differences(Contents(app), expected), "")
        << "exactly the new version, nothing left over";
    MakeOldVersion();  // for the next moment
    fs::remove(root + "pid");
  }
}

TEST_F(Transaction, TheConfigurationKeepsItsModeAndItsLink) {
  // velmo.ini kept elsewhere, readable by its owner only, and linked into the program folder.
  const std::string shared = root + "shared/velmo.ini";
  fs::create_directories(root + "shared");
  fs::rename(app + "velmo.ini", shared);
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(shared, app + "velmo.ini");
  EXPECT_EQ(Status(std::system(Command().c_str())), kExitDone) << ReadFile(root + "run.log");
  EXPECT_TRUE(fs::is_symlink(app + "velmo.ini"));
  EXPECT_EQ(ReadFile(shared), expected["velmo.ini"]);
  EXPECT_EQ(fs::status(shared).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadFile(app + "velmo.exe"), expected["velmo.exe"]);
}

TEST_F(Transaction, AFileSystemThatFillsUpLeavesTheOldVersionWholeUntilThereIsRoom) {
  // A small file system of our own: a tmpfs mounted in a mount namespace of this process's own
  // (needs the right to make one, which root has).
  if (std::system("unshare -m --propagation private true 2>/dev/null") != 0)
    GTEST_SKIP() << "cannot make a mount namespace here (unshare -m needs root)";
  const std::string fs_ = root + "fs/", out = root + "out/";
  fs::create_directories(fs_);
  const std::map<std::string, std::string> old = Contents(app);
  // Three runs in one namespace: too few bytes for the package (refused before staging), too
  // few files left (the disk fills up while staging), and then room enough.
  const std::string script =
      "set -e; fs='" + fs_ + "'; out='" + out +
      "'\n"
      "mkdir -p \"$out\"; mount -t tmpfs -o size=200m tmpfs \"$fs\"\n"
      "cp -a '" +
      app +
      ".' \"$fs\"\n"
      "run() { set +e; (cd / && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
      "\"$fs/atualizador\" </dev/null >>'" +
      root +
      "run.log' 2>&1); echo $? > \"$out/status$1\"; set -e;\n"
      "  mkdir -p \"$out/$1\"; cp -a \"$fs/.\" \"$out/$1/\"; }\n"
      "used=$(df -k --output=used \"$fs\" | tail -1)\n"
      "mount -o remount,size=$((used + 200))k \"$fs\"; run 1\n"
      "inodes=$(df --output=iused \"$fs\" | tail -1)\n"
      "mount -o remount,size=200m,nr_inodes=$((inodes + 40)) \"$fs\"; run 2\n"
      "mount -o remount,nr_inodes=100000 \"$fs\"; run 3\n";
  WriteFile(root + "fill.sh", script);
  ASSERT_EQ(std::system(("unshare -m --propagation private bash '" + root + "fill.sh'").c_str()), 0)
      << ReadFile(root + "run.log");
  const std::string log = ReadFile(root + "run.log");
  for (const char* run : {"1", "2"}) {
    SCOPED_TRACE(run);
    EXPECT_EQ(std::stoi(ReadFile(out + "status" + run)), kExitInstallFailed) << log;
    EXPECT_EQ(Differences(Contents(out + run + "/"), old), "")
        << "the old version whole, the package kept";
  }
  // The first run is refused by the free-space check, the second fails while staging.
  EXPECT_NE(log.find("Espaço insuficiente no disco"), std::string::npos) << log;
  EXPECT_NE(log.find("arquivos extraídos"), std::string::npos) << log;
  EXPECT_EQ(std::stoi(ReadFile(out + "status3")), kExitDone) << log;
  EXPECT_EQ(Differences(Contents(out + "3/"), expected), "");
}

TEST_F(Transaction, APackageThatCarriesTheUpdaterItselfInstallsFully) {
  // The release ships a new updater (the same program with bytes added at its end) and a main
  // application that leaves a mark when started.
  const std::string newUpdater = ReadFile(QUILLON_ATUALIZADOR) + "\n# new updater\n";
  WriteFile(release + "atualizador", newUpdater);
  fs::permissions(release + "atualizador", fs::perms::owner_all);
  WriteFile(release + "velmo.exe",
            "#!/bin/sh\necho started >> \"$(dirname \"$0\")/started.txt\"\n");
  fs::remove(root + "quillon.zip");
  server_test::Run("cd '" + release + "' && zip -q -r -X '" + root + "quillon.zip' .");
  server_test::SignFile(root + "quillon.zip", server_test::Pki().SecretKey, false,
                        "quillon 4.2.1.0");
  MakeOldVersion();

  EXPECT_EQ(Status(std::system(Command().c_str())), kExitDone) << ReadFile(root + "run.log");
  EXPECT_EQ(ReadFile(app + "atualizador"), newUpdater);
  EXPECT_EQ(ReadFile(app + "velmo.ini"), expected["velmo.ini"]);
  EXPECT_NE(ReadFile(app + "atualizador.ini").find("VersaoInstalada=4.2.1.0"), std::string::npos);
  for (const char* gone : {"quillon.zip", "quillon.zip.minisig", ".quillon-journal",
                           ".quillon-backup", ".quillon-staging"})
    EXPECT_FALSE(fs::exists(app + gone)) << gone;
  for (int i = 0; i < 50 && !fs::exists(app + "started.txt"); ++i) server_test::Run("sleep 0.1");
  EXPECT_EQ(ReadFile(app + "started.txt"), "started\n") << "the new main application runs";
}

}  // namespace
