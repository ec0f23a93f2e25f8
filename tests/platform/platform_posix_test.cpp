// POSIX-only behaviour of the platform layer: permission bits, symbolic links, library names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/Path.h"

using namespace platform;
using testing_support::ReadFileBytes;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

TEST(PathTest, LibraryNamesMapToSharedObjects) {
  EXPECT_EQ(LibraryFileName(u"DllInscE32.Dll"), u"libDllInscE32.so");
}

TEST(EnvTest, ReplaceFileKeepsExecuteBitsAndReplacesALinkItself) {
  TTempDir dir;
  Env& env = Env::Default();
  const std::string d = ToUtf8(dir.Path());
  auto mode = [&](const String& p) {
    struct stat st;
    return ::lstat(ToUtf8(p).c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  };
  WriteFileBytes(dir / u"prog", "old");
  ::chmod(ToUtf8(dir / u"prog").c_str(), 0755);
  WriteFileBytes(dir / u"real", "old");
  ::chmod(ToUtf8(dir / u"real").c_str(), 0750);
  ASSERT_EQ(::symlink((d + "/real").c_str(), (d + "/link").c_str()), 0);
  struct Case {
    const char16_t* target;
    int expectedMode;
  } cases[] = {{u"prog", 0755}, {u"link", 0754}, {u"missing", 0644}};
  for (const auto& c : cases) {
    const String from = dir / u"new.tmp";
    WriteFileBytes(from, "new");
    ::chmod(ToUtf8(from).c_str(), 0644);
    ASSERT_EQ(env.ReplaceFile(from, dir / c.target), 0) << ToUtf8(c.target);
    EXPECT_EQ(ReadFileBytes(dir / c.target), "new") << ToUtf8(c.target);
    EXPECT_EQ(mode(dir / c.target), c.expectedMode) << ToUtf8(c.target);
    EXPECT_FALSE(env.FileExists(from)) << ToUtf8(c.target);
  }
  EXPECT_EQ(ReadFileBytes(dir / u"real"), "old") << "the link is replaced, not followed";
}

}  // namespace
