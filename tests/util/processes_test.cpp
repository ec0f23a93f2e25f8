#include <gtest/gtest.h>

#include <filesystem>

#include "ProbeProgram.h"
#include "TempDir.h"
#include "core/Text.h"
#include "util/UUtils.h"

using testing_support::ProbeProgram;
using testing_support::ReadFileBytes;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

TEST(ProcessesTest, ExitCodesWithAndWithoutWaiting) {
  TTempDir dir;
  const String ok = ProbeProgram(dir, u"ok.exe", 0);
  const String fails = ProbeProgram(dir, u"fails.exe", 1);
  EXPECT_TRUE(TUtil::ExecProcess(ok, u"", 1, u"", true));
  EXPECT_FALSE(TUtil::ExecProcess(fails, u"", 1, u"", true));
  EXPECT_TRUE(TUtil::ExecAndWait(fails, u"", 1)) << "ExecAndWait ignores the exit code";
  EXPECT_FALSE(TUtil::ExecAndWait(dir / u"missing.exe", u"", 1));
  EXPECT_FALSE(TUtil::ExecProcess(dir / u"missing.exe", u"", 1, u"", true));
  // Without waiting a running program reports "still active".
  const String slow = ProbeProgram(dir, u"slow.exe", 0, 2000);
  EXPECT_FALSE(TUtil::ExecProcess(slow, u"", 1, u"", false));
}

TEST(ProcessesTest, NamesWithBlanksAndGluedParameters) {
  TTempDir dir;
  const String spaced = ProbeProgram(dir, u"my prog.exe", 0);
  EXPECT_TRUE(TUtil::ExecAndWait(spaced, u" -a b", 1));
  EXPECT_EQ(ReadFileBytes(spaced + u".args"), "-a b\n");
  // Unquoted names and glued parameters: see processes_posix_test.cpp and
  // processes_win32_test.cpp; each system reads such command lines its own way.
}

TEST(ProcessesTest, WorkingFolderIsTheProgramsFolder) {
  TTempDir dir;
  const String prog = ProbeProgram(dir, u"where.exe", 0);
  ASSERT_TRUE(TUtil::ExecAndWait(prog, u"", 1));
  EXPECT_EQ(ReadFileBytes(prog + u".cwd"),
            ToUtf8(dir.Path().substr(0, dir.Path().size() - 1)) + "\n");
}

}  // namespace
