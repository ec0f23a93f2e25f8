// The install transaction stopped at every step of its swap: a copy of the program folder taken
// just before each move stands for the disk as a crash at that moment leaves it; recovery from
// each copy must give back exactly the old version (before the commit) or leave the new one
// (after it).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "TempDir.h"
#include "TestServer.h"
#include "app/InstallTransaction.h"
#include "core/Text.h"
#include "platform/Env.h"

namespace {

namespace fs = std::filesystem;
using server_test::ReadFile;
using server_test::WriteFile;

std::map<std::string, std::string> Contents(const std::string& folder) {
  return testing_support::FolderContents(FromUtf8(folder));
}

// Copies the program folder aside before every move the transaction makes.
class TSnapshotEnv : public platform::EnvWrapper {
 public:
  TSnapshotEnv(std::string folder, std::string snapshots)
      : EnvWrapper(platform::Env::Default()),
        Folder(std::move(folder)),
        Snapshots(std::move(snapshots)) {}
  int RenameFile(const String& from, const String& to, bool replace) override {
    Snapshot();
    return EnvWrapper::RenameFile(from, to, replace);
  }
  void Snapshot() {
    const std::string copy = Snapshots + std::to_string(Taken.size()) + "/";
    fs::create_directories(Snapshots);
    // Both folders named without their trailing separator, which Windows' copy does not take.
    fs::copy(fs::path(Folder).parent_path(), fs::path(copy).parent_path(),
             fs::copy_options::recursive);
    Taken.push_back(copy);
  }
  std::string Folder, Snapshots;
  std::vector<std::string> Taken;
};

TEST(InstallTransaction, RecoveryFromACrashAtEveryStepGivesBackOneWholeVersion) {
  testing_support::TTempDir dir;
  const std::string app = dir.Native() + "app/", snapshots = dir.Native() + "snap/";
  fs::create_directories(app + "Schemas");
  WriteFile(app + "velmo.exe", "old program");
  WriteFile(app + "Schemas/a.xsd", "old a");
  WriteFile(app + "only-old.txt", "stays");
  const auto oldVersion = Contents(app);

  install::TInstallTransaction transaction(FromUtf8(app));
  ASSERT_EQ(transaction.PrepareStaging(), 0);
  const std::string staging = ToUtf8(transaction.StagingFolder());
  fs::create_directories(staging + "Schemas");
  fs::create_directories(staging + "Novo/Sub");
  WriteFile(staging + "velmo.exe", "new program");
  WriteFile(staging + "Schemas/a.xsd", "new a");
  WriteFile(staging + "Schemas/b.xsd", "new b");
  WriteFile(staging + "Novo/Sub/c.dat", "new c");

  TSnapshotEnv env(app, snapshots);
  {
    platform::ScopedEnv scoped(env);
    transaction.Swap(u"4.2.1.0", nullptr);
    env.Snapshot();  // swapped, not yet committed
    transaction.Commit();
    env.Snapshot();  // committed, not yet finished
  }
  transaction.Finish();
  const auto newVersion = Contents(app);
  EXPECT_EQ(newVersion.at("velmo.exe"), "new program");
  EXPECT_EQ(newVersion.at("Novo/Sub/c.dat"), "new c");
  EXPECT_EQ(newVersion.at("only-old.txt"), "stays");
  ASSERT_GE(env.Taken.size(), 6u);

  for (size_t i = 0; i < env.Taken.size(); ++i) {
    SCOPED_TRACE("crash before step " + std::to_string(i));
    const bool committed = i + 1 == env.Taken.size();
    install::TInstallTransaction recovery(FromUtf8(env.Taken[i]));
    const install::TRecovery r = recovery.Recover();
    EXPECT_EQ(r.Outcome, committed ? install::TRecovery::TOutcome::Committed
                                   : install::TRecovery::TOutcome::RolledBack)
        << ToUtf8(r.Error);
    EXPECT_EQ(ToUtf8(r.Version), "4.2.1.0");
    if (committed) recovery.Finish();
    EXPECT_EQ(Contents(env.Taken[i]), committed ? newVersion : oldVersion);
  }
}

TEST(InstallTransaction, ACutLineAndForeignPathsInTheJournalAreNotActedOn) {
  testing_support::TTempDir dir;
  const std::string app = dir.Native() + "app/", outside = dir.Native() + "outside.txt";
  fs::create_directories(app);
  WriteFile(app + "velmo.exe", "program");
  WriteFile(outside, "not ours");
  // Lines that name files outside the folder (relative, and absolute but still inside the
  // test's own folder), and a last line cut short by the crash.
  WriteFile(app + ".quillon-journal", "V 1.0\nA ../outside.txt\nA " + outside + "\nA velmo.exe");
  install::TInstallTransaction recovery(FromUtf8(app));
  EXPECT_EQ(recovery.Recover().Outcome, install::TRecovery::TOutcome::RolledBack);
  EXPECT_EQ(ReadFile(outside), "not ours");
  EXPECT_EQ(ReadFile(app + "velmo.exe"), "program");
  EXPECT_FALSE(fs::exists(app + ".quillon-journal"));
}

TEST(InstallTransaction, OurOwnNamesAreKnownWhateverTheirSpelling) {
  const struct {
    const char16_t* Path;
    bool Ours;
  } cases[] = {
      {u".quillon-journal", true},     {u".quillon-lock", true},
      {u".quillon-staging/x", true},   {u".quillon-backup\\velmo.exe", true},
      {u".quillon-trash/a/b", true},   {u".quillon-anything", true},
      {u"quillon.zip", true},          {u"quillon.zip.minisig", true},
      {u"quillon.zip.part", true},     {u"quillon.zip.part.info", true},
      {u"./.quillon-journal", true},   {u"/.quillon-lock", true},
      {u".QUILLON-Journal", true},     {u"Quillon.Zip", true},
      {u".quillon-journal. ", true},   {u"quillon.zip.", true},
      {u"velmo.exe", false},           {u"Lib/.quillon-journal", false},
      {u"quillon.zip.bak", false},     {u".quillon", false},
      {u"quillon.zip2", false},        {u"xquillon.zip", false},
      {u"Schemas/quillon.zip", false}, {u"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(install::IsOwnName(c.Path), c.Ours) << ToUtf8(c.Path);
}

}  // namespace
