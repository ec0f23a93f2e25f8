// A file replaced as a whole keeps what its owner set on it: mode, owner and group; and a link
// to it stays a link while its target gets the new bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"

using testing_support::ReadFileBytes;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

// Uses lstat, so a link is described itself and not its target; if the call fails, the test is
// marked failed and a zeroed struct is returned.
struct stat Stat(const String& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(ToUtf8(path).c_str(), &st), 0);
  return st;
}

TEST(FileAccessTest, AReplacedFileKeepsModeOwnerAndGroup) {
  TTempDir dir;
  const String path = dir / u"velmo.ini";
  for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755)}) {
    SCOPED_TRACE(mode);
    WriteFileBytes(path, "old");
    ASSERT_EQ(::chmod(ToUtf8(path).c_str(), mode), 0);
    // Giving a file to another owner normally takes root; without it, the owner and group checks
    // below compare the ids the file was created with.
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(ToUtf8(path).c_str(), 1234, 5678), 0);
    }
    const struct stat before = Stat(path);
    ASSERT_EQ(platform::WriteFileAtomically(path, "new"), 0);
    const struct stat after = Stat(path);
    EXPECT_EQ(ReadFileBytes(path), "new");
    // A new inode number shows that another file took over the name, so mode, owner and group had
    // to be carried over to it.
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced as a whole";
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }
}

TEST(FileAccessTest, ALinkIsWrittenThroughToItsTarget) {
  TTempDir dir;
  ASSERT_EQ(platform::Env::Default().CreateDirectory(dir / u"shared"), 0);
  const String target = dir / u"shared/velmo.ini", link = dir / u"velmo.ini";
  WriteFileBytes(target, "old");
  ASSERT_EQ(::chmod(ToUtf8(target).c_str(), 0600), 0);
  // The relative link text is resolved from the link's own folder, so it reaches the target
  // whatever the working directory is.
  ASSERT_EQ(::symlink("shared/velmo.ini", ToUtf8(link).c_str()), 0);
  ASSERT_EQ(platform::WriteFileAtomically(link, "new"), 0);
  EXPECT_TRUE(S_ISLNK(Stat(link).st_mode)) << "the link stays a link";
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(Stat(target).st_mode & 07777, 0600u);
  // Nothing left beside the link or the target.
  std::vector<platform::TDirEntry> entries;
  ASSERT_EQ(platform::Env::Default().ListDirectory(dir.Path(), entries), 0);
  // These are the folder "shared" and the link; a leftover temporary file would make three.
  EXPECT_EQ(entries.size(), 2u);
  ASSERT_EQ(platform::Env::Default().ListDirectory(dir / u"shared", entries), 0);
  EXPECT_EQ(entries.size(), 1u);
}

}  // namespace
