// The install over a program folder while a program runs from it. Windows lets a running
// program be renamed but neither deleted nor overwritten (Wine keeps the same rules): the swap
// must still put every new file in place, and the old program, which cannot be deleted at the
// end of the install, must go once it has ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "TempDir.h"
#include "app/InstallTransaction.h"
#include "core/Text.h"
#include "platform/Env.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

fs::path Native(const String& path) { return fs::path(std::u16string(path)); }

// Every file below `folder` (relative name -> bytes).
std::map<String, std::string> FilesBelow(const String& folder) {
  std::map<String, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(Native(folder)))
    if (!e.is_directory())
      files[String(e.path().u16string()).substr(folder.size())] =
          ReadFileBytes(String(e.path().u16string()));
  return files;
}

// The stand-in main application, running from `exe` until `ms` milliseconds after it started.
std::unique_ptr<platform::TProcess> StartProgram(const String& exe, unsigned ms) {
  fs::copy_file(QUILLON_TEST_PROBE, Native(exe));
  WriteFileBytes(exe + u".sleep", std::to_string(ms));
  platform::TProcessStart start;
  start.CommandLine = u"\"" + exe + u"\"";
  std::unique_ptr<platform::TProcess> process;
  EXPECT_EQ(platform::Env::Default().StartProcess(start, process), 0);
  // It writes its arguments as soon as it runs.
  for (int i = 0; i < 300 && !fs::exists(Native(exe + u".args")); ++i)
    platform::Env::Default().Sleep(50);
  EXPECT_TRUE(fs::exists(Native(exe + u".args")));
  return process;
}

TEST(FilesInUse, ARunningProgramIsReplacedAndItsOldFileRemovedOnceItHasEnded) {
  platform::Env& env = platform::Env::Default();
  testing_support::TTempDir dir;
  const String app = dir / u"app\\";
  fs::create_directories(Native(app + u"Schemas"));
  WriteFileBytes(app + u"Schemas\\nfe.xsd", "old schema");
  WriteFileBytes(app + u"leiame.txt", "old text");
  std::unique_ptr<platform::TProcess> program = StartProgram(app + u"velmo.exe", 6000);
  ASSERT_TRUE(program);

  // The fault the swap must get round: the running program's file can be neither deleted
  // nor overwritten in place.
  ASSERT_NE(env.DeleteFile(app + u"velmo.exe"), 0);
  std::unique_ptr<platform::TFileHandle> overwrite;
  ASSERT_NE(env.OpenFile(app + u"velmo.exe", platform::TAccess::Write, platform::TShare::DenyNone,
                         platform::TCreate::OpenExisting, overwrite),
            0);

  const std::map<String, std::string> release = {
      {u"velmo.exe", "new program"},
      {u"Schemas\\nfe.xsd", "new schema"},
      {u"Schemas\\cte.xsd", "added schema"},
      {u"leiame.txt", "new text"},
  };
  install::TInstallTransaction transaction(app);
  ASSERT_EQ(transaction.PrepareStaging(), 0);
  fs::create_directories(Native(transaction.StagingFolder() + u"Schemas"));
  for (const auto& [name, bytes] : release)
    WriteFileBytes(transaction.StagingFolder() + name, bytes);
  transaction.Swap(u"2.0.0.0", nullptr);
  transaction.Commit();
  transaction.Finish();

  // Every file of the release is in place; beside them only what the old program wrote about
  // itself, and the trash holding the old program, which still runs.
  std::map<String, std::string> expected = release;
  for (const char16_t* own :
       {u"velmo.exe.sleep", u"velmo.exe.args", u"velmo.exe.cwd", u"velmo.exe.show"})
    expected[own] = ReadFileBytes(app + own);
  std::map<String, std::string> inFolder = FilesBelow(app);
  const std::string oldProgram = ReadFileBytes(FromUtf8(QUILLON_TEST_PROBE));
  // The old program is somewhere in the trash: alone, when the backup folder could not be moved
  // while it runs, or in the backup folder moved there whole.
  String trashed;
  for (auto it = inFolder.begin(); it != inFolder.end();) {
    if (it->first.rfind(install::kTrashName, 0) != 0) {
      ++it;
      continue;
    }
    if (it->second == oldProgram) trashed = it->first;
    it = inFolder.erase(it);
  }
  EXPECT_FALSE(trashed.empty()) << "the old program waits in the trash";
  inFolder.erase(install::kLockName);
  EXPECT_EQ(inFolder, expected);
  EXPECT_FALSE(fs::exists(Native(transaction.BackupFolder())));
  EXPECT_FALSE(fs::exists(Native(transaction.JournalFile())));

  // A start while the old program still runs leaves it in the trash and goes on.
  {
    install::TInstallTransaction next(app);
    EXPECT_EQ(next.Recover().Outcome, install::TRecovery::TOutcome::Nothing);
    EXPECT_TRUE(fs::exists(Native(app + trashed)));
  }
  // A second install meanwhile replaces the new program again, the trash notwithstanding.
  {
    install::TInstallTransaction next(app);
    ASSERT_EQ(next.PrepareStaging(), 0);
    WriteFileBytes(next.StagingFolder() + u"velmo.exe", "newer program");
    next.Swap(u"2.0.0.1", nullptr);
    next.Commit();
    next.Finish();
    EXPECT_EQ(ReadFileBytes(app + u"velmo.exe"), "newer program");
    EXPECT_TRUE(fs::exists(Native(app + trashed)));
  }

  // Once the old program has ended, the next start removes it.
  program->Wait();
  install::TInstallTransaction after(app);
  EXPECT_EQ(after.Recover().Outcome, install::TRecovery::TOutcome::Nothing);
  EXPECT_FALSE(fs::exists(Native(transaction.TrashFolder())));
}

}  // namespace
