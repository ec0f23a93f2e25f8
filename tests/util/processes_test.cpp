#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "core/Text.h"
#include "util/UUtils.h"

using testing_support::ReadFileBytes;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

// A shell script that records its working folder and arguments, then exits with `code`.
String Script(const TTempDir& dir, StringView name, int code) {
  const String path = dir / name;
  WriteFileBytes(path, "#!/bin/sh\npwd > \"$0.cwd\"\necho \"$@\" > \"$0.args\"\nexit " +
                           std::to_string(code) + "\n");
  std::filesystem::permissions(ToUtf8(path), std::filesystem::perms::owner_all);
  return path;
}

TEST(ProcessesTest, ExitCodesWithAndWithoutWaiting) {
  TTempDir dir;
  const String ok = Script(dir, u"ok.sh", 0);
  const String fails = Script(dir, u"fails.sh", 1);
  EXPECT_TRUE(TUtil::ExecProcess(ok, u"", 1, u"", true));
  EXPECT_FALSE(TUtil::ExecProcess(fails, u"", 1, u"", true));
  EXPECT_TRUE(TUtil::ExecAndWait(fails, u"", 1)) << "ExecAndWait ignores the exit code";
  EXPECT_FALSE(TUtil::ExecAndWait(dir / u"missing.sh", u"", 1));
  EXPECT_FALSE(TUtil::ExecProcess(dir / u"missing.sh", u"", 1, u"", true));
  // Without waiting a running program reports "still active".
  const String slow = dir / u"slow.sh";
  WriteFileBytes(slow, "#!/bin/sh\nexec sleep 2 >/dev/null 2>&1 </dev/null\n");
  std::filesystem::permissions(ToUtf8(slow), std::filesystem::perms::owner_all);
  EXPECT_FALSE(TUtil::ExecProcess(slow, u"", 1, u"", false));
}

TEST(ProcessesTest, NamesWithBlanksAndGluedParameters) {
  TTempDir dir;
  const String spaced = Script(dir, u"my prog.sh", 0);
  EXPECT_TRUE(TUtil::ExecAndWait(spaced, u" -a b", 1));
  EXPECT_EQ(ReadFileBytes(spaced + u".args"), "-a b\n");
  EXPECT_FALSE(TUtil::ExecProcess(spaced, u"", 1, u"", true)) << "unquoted: split at the blank";
  // Parameters without a leading blank are glued to the closing quote: the program still
  // starts, the text becomes part of its own name and it sees no arguments.
  EXPECT_TRUE(TUtil::ExecAndWait(spaced, u"-x", 1));
  EXPECT_EQ(ReadFileBytes(spaced + u".args"), "\n");
}

TEST(ProcessesTest, WorkingFolderIsTheProgramsFolder) {
  TTempDir dir;
  const String prog = Script(dir, u"where.sh", 0);
  ASSERT_TRUE(TUtil::ExecAndWait(prog, u"", 1));
  EXPECT_EQ(ReadFileBytes(prog + u".cwd"),
            ToUtf8(dir.Path().substr(0, dir.Path().size() - 1)) + "\n");
}

}  // namespace
