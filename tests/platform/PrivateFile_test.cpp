// The private copy the install reads its package from: what is read back is what was written,
// and no other handle can reach the file, by its name or otherwise.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "platform/Env.h"
#include "platform/PrivateFile.h"
#include "platform/SyncFiles.h"

namespace {

TEST(PrivateFile, WhatIsReadBackIsWhatWasWrittenAndNobodyElseCanOpenIt) {
  testing_support::TTempDir dir;
  platform::Env& env = platform::Env::Default();
  std::unique_ptr<platform::TFileHandle> file;
  ASSERT_EQ(platform::CreatePrivateFile(dir.Path(), u".private", file), 0);
  ASSERT_EQ(file->Write("package", 7), 0);
  int64_t position = -1;
  ASSERT_EQ(file->Seek(0, platform::TSeekOrigin::Begin, position), 0);
  char back[8] = {};
  size_t got = 0;
  ASSERT_EQ(file->Read(back, 8, got), 0);
  EXPECT_EQ(std::string(back, got), "package");

  // Linux gives it no name; Windows shares it with nobody.
  std::unique_ptr<platform::TFileHandle> other;
  EXPECT_NE(env.OpenFile(dir.Path() + u".private", platform::TAccess::Write,
                         platform::TShare::DenyNone, platform::TCreate::OpenExisting, other),
            0);
  file.reset();
  std::vector<platform::TDirEntry> left;
  ASSERT_EQ(env.ListDirectory(dir.Path(), left), 0);
  EXPECT_TRUE(left.empty()) << "gone once released";
}

TEST(SyncFiles, ForcesAFolderOfFilesToDiskOrSaysWhyNot) {
  testing_support::TTempDir dir;
  testing_support::WriteFileBytes(dir.Path() + u"a.dat", "a");
  ASSERT_EQ(platform::Env::Default().CreateDirectory(dir.Path() + u"sub"), 0);
  testing_support::WriteFileBytes(dir.Path() + u"sub" + platform::PathDelim + u"b.dat", "b");
  EXPECT_EQ(platform::SyncFilesBelow(dir.Path()), 0);
  EXPECT_NE(platform::SyncFilesBelow(dir.Path() + u"missing"), 0);
}

}  // namespace
