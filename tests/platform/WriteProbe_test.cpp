// The rights checks of the platform layer on real folders: the write probe does what an update
// does and leaves nothing behind; the replacement check changes nothing.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "platform/Env.h"
#include "platform/OsError.h"

using testing_support::FolderContents;
using testing_support::ReadFileBytes;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

TEST(WriteProbe, AWritableFolderPassesAndKeepsNothingOfTheProbe) {
  TTempDir dir;
  WriteFileBytes(dir / u"velmo.ini", "[Sistema]\r\n");
  platform::Env& env = platform::Env::Default();
  EXPECT_EQ(env.CheckFolderWrite(dir.Path()), 0);
  EXPECT_EQ(env.CheckFolderWrite(dir / u"nowhere"), platform::kErrorPathNotFound);
  EXPECT_EQ(FolderContents(dir.Path()).size(), 1u) << "only the file that was there";

  EXPECT_EQ(env.CheckReplaceAccess(dir / u"velmo.ini"), 0);
  EXPECT_EQ(ReadFileBytes(dir / u"velmo.ini"), "[Sistema]\r\n") << "unchanged";
  EXPECT_EQ(env.CheckReplaceAccess(dir / u"missing.ini"), platform::kErrorFileNotFound);
}
