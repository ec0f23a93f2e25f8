// The Linux updater in a program folder that belongs to another user: run as an ordinary user
// (nobody), it cannot write there and has no way to ask for more rights, so it ends with its
// own status and message, changes nothing and still starts the installed main application.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "TempDir.h"
#include "TestServer.h"
#include "app/ExitStatus.h"
#include "core/Text.h"

namespace {

namespace fs = std::filesystem;
using server_test::ReadFile;
using server_test::WriteFile;

TEST(ProtectedFolder, AnOrdinaryUserEndsWithTheStatusAndMessageAndChangesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the updater as another user needs root";
  testing_support::TTempDir dir;
  const std::string root = dir.Native(), app = root + "app/", marks = root + "marks/";
  fs::create_directories(app + "Bin");
  fs::create_directories(marks);
  // The program folder is root's and only readable by others; the marks folder is everyone's.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(marks, fs::perms::all | fs::perms::sticky_bit);
  fs::copy_file(QUILLON_ATUALIZADOR, app + "atualizador");
  WriteFile(app + "velmo.ini", "[Sistema]\r\nUpdate=UNPACK\r\n");
  WriteFile(app + "velmo.exe", "#!/bin/sh\necho started > '" + marks + "velmo'\n");
  fs::permissions(app + "velmo.exe", fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
  WriteFile(app + "Bin/nfe.dll", "old dll");
  const std::string src = root + "src/";
  fs::create_directories(src + "Bin");
  WriteFile(src + "Bin/nfe.dll", "new dll");
  server_test::Run("cd '" + src + "' && zip -q -r -X '" + app + "quillon.zip' .");
  server_test::SignFile(app + "quillon.zip", server_test::Pki().SecretKey, false,
                        "quillon 4.2.1.0");
  WriteFile(app + "atualizador.ini",
            "[Servidor]\r\nChavePublica=" + server_test::Pki().PublicKey + "\r\n");
  const auto before = testing_support::FolderContents(FromUtf8(app));

  // No display: the console front end, whose dialogs go to stderr.
  const std::string cmd =
      "cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
      "HOME=/nonexistent setpriv --reuid=nobody --regid=nogroup "
      "--clear-groups '" +
      app + "atualizador' </dev/null >'" + root + "run.log' 2>&1";
  const int status = std::system(cmd.c_str());
  const std::string log = ReadFile(root + "run.log");
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), kExitNotElevated) << log;
  EXPECT_NE(log.find("O atualizador não tem permissão para gravar em " + app), std::string::npos)
      << log;
  EXPECT_NE(log.find("Nada foi alterado"), std::string::npos) << log;
  EXPECT_EQ(testing_support::FolderContents(FromUtf8(app)), before) << "nothing changed";
  for (int i = 0; i < 50 && !fs::exists(marks + "velmo"); ++i) server_test::Run("sleep 0.1");
  EXPECT_EQ(ReadFile(marks + "velmo"), "started\n") << "the installed version goes on";
}

}  // namespace
