// POSIX-only behaviour of the platform layer: permission bits, symbolic links, library names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/Folder.h"
#include "platform/OsError.h"
#include "platform/Path.h"

using namespace platform;
using testing_support::ReadFileBytes;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

TEST(PathTest, LibraryNamesMapToSharedObjects) {
  EXPECT_EQ(LibraryFileName(u"DllInscE32.Dll"), u"libDllInscE32.so");
}

// The same through the path call and through the folder held open.
TEST(EnvTest, ReplaceFileKeepsExecuteBitsAndReplacesALinkItself) {
  Env& env = Env::Default();
  auto mode = [&](const String& p) {
    struct stat st;
    return ::lstat(ToUtf8(p).c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  };
  for (const bool viaFolder : {false, true}) {
    TTempDir dir;
    const std::string d = ToUtf8(dir.Path());  // with its trailing separator
    std::shared_ptr<TFolder> folder;
    ASSERT_EQ(env.OpenFolder(dir.Path(), folder), 0);
    WriteFileBytes(dir / u"prog", "old");
    ::chmod(ToUtf8(dir / u"prog").c_str(), 0755);
    WriteFileBytes(dir / u"real", "old");
    ::chmod(ToUtf8(dir / u"real").c_str(), 0750);
    ASSERT_EQ(::symlink((d + "real").c_str(), (d + "link").c_str()), 0);
    struct Case {
      const char16_t* target;
      int expectedMode;
    } cases[] = {{u"prog", 0755}, {u"link", 0754}, {u"missing", 0644}};
    for (const auto& c : cases) {
      const String from = dir / u"new.tmp";
      WriteFileBytes(from, "new");
      ::chmod(ToUtf8(from).c_str(), 0644);
      ASSERT_EQ(viaFolder ? folder->ReplaceFile(u"new.tmp", c.target, false)
                          : env.ReplaceFile(from, dir / c.target),
                0)
          << ToUtf8(c.target) << " via folder " << viaFolder;
      EXPECT_EQ(ReadFileBytes(dir / c.target), "new") << ToUtf8(c.target);
      EXPECT_EQ(mode(dir / c.target), c.expectedMode) << ToUtf8(c.target);
      EXPECT_FALSE(env.FileExists(from)) << ToUtf8(c.target);
    }
    EXPECT_EQ(ReadFileBytes(dir / u"real"), "old") << "the link is replaced, not followed";
  }
}

// A folder held open stays the folder that was opened when its path comes to name another
// (renamed away, a link put in its place): nothing is created or removed through the link.
TEST(EnvTest, FolderHeldOpenIsNotRedirectedByItsPath) {
  TTempDir dir;
  Env& env = Env::Default();
  ASSERT_EQ(env.CreateDirectory(dir / u"app"), 0);
  ASSERT_EQ(env.CreateDirectory(dir / u"elsewhere"), 0);
  WriteFileBytes(dir / u"elsewhere/keep", "keep");
  std::shared_ptr<TFolder> folder;
  ASSERT_EQ(env.OpenFolder(dir / u"app/", folder), 0);
  ASSERT_EQ(::rename(ToUtf8(dir / u"app").c_str(), ToUtf8(dir / u"moved").c_str()), 0);
  ASSERT_EQ(::symlink(ToUtf8(dir / u"elsewhere").c_str(), ToUtf8(dir / u"app").c_str()), 0);

  std::unique_ptr<TFileHandle> f;
  ASSERT_EQ(folder->CreateTempFile(u"new", f), 0);
  f.reset();
  EXPECT_TRUE(env.FileExists(dir / u"moved/new"));
  EXPECT_FALSE(env.FileExists(dir / u"elsewhere/new"));
  EXPECT_EQ(folder->DeleteFile(u"keep"), kErrorFileNotFound);
  EXPECT_EQ(ReadFileBytes(dir / u"elsewhere/keep"), "keep");
}

}  // namespace
