#include <gtest/gtest.h>

#include <filesystem>

#include "HostShell.h"
#include "TempDir.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "util/UUtils.h"

using testing_support::ReadFileBytes;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

// A copy of the stand-in program that records its working folder and arguments beside itself,
// then exits with `code` after `sleepMs`.
String Program(const TTempDir& dir, StringView name, int code, int sleepMs = 0) {
  const String path = dir / name;
  std::filesystem::copy_file(QUILLON_TEST_PROBE, std::filesystem::path(std::u16string(path)));
  WriteFileBytes(path + u".code", std::to_string(code));
  WriteFileBytes(path + u".sleep", std::to_string(sleepMs));
  return path;
}

TEST(ProcessesTest, ExitCodesWithAndWithoutWaiting) {
  TTempDir dir;
  const String ok = Program(dir, u"ok.exe", 0);
  const String fails = Program(dir, u"fails.exe", 1);
  EXPECT_TRUE(TUtil::ExecProcess(ok, u"", 1, u"", true));
  EXPECT_FALSE(TUtil::ExecProcess(fails, u"", 1, u"", true));
  EXPECT_TRUE(TUtil::ExecAndWait(fails, u"", 1)) << "ExecAndWait ignores the exit code";
  EXPECT_FALSE(TUtil::ExecAndWait(dir / u"missing.exe", u"", 1));
  EXPECT_FALSE(TUtil::ExecProcess(dir / u"missing.exe", u"", 1, u"", true));
  // Without waiting a running program reports "still active".
  const String slow = Program(dir, u"slow.exe", 0, 2000);
  EXPECT_FALSE(TUtil::ExecProcess(slow, u"", 1, u"", false));
}

TEST(ProcessesTest, NamesWithBlanksAndGluedParameters) {
  TTempDir dir;
  const String spaced = Program(dir, u"my prog.exe", 0);
  EXPECT_TRUE(TUtil::ExecAndWait(spaced, u" -a b", 1));
  EXPECT_EQ(ReadFileBytes(spaced + u".args"), "-a b\n");
  // Unquoted, POSIX splits at the blank and finds no program; Windows tries the longer names
  // in turn ("my", then "my prog.exe") and starts it.
  EXPECT_EQ(TUtil::ExecProcess(spaced, u"", 1, u"", true), platform::PathDelim != u'/')
      << "unquoted name with a blank";
  // Parameters without a leading blank are glued to the closing quote: the program still
  // starts, the text becomes part of its own name and it sees no arguments.
  EXPECT_TRUE(TUtil::ExecAndWait(spaced, u"-x", 1));
  // Wine's command-line parsing ends the first argument at the closing quote (Windows' C
  // runtime does not), so the program sees "-x" there.
  if (!testing_support::RunningUnderWine()) {
    EXPECT_EQ(ReadFileBytes(spaced + u".args"), "\n");
  }
}

TEST(ProcessesTest, WorkingFolderIsTheProgramsFolder) {
  TTempDir dir;
  const String prog = Program(dir, u"where.exe", 0);
  ASSERT_TRUE(TUtil::ExecAndWait(prog, u"", 1));
  EXPECT_EQ(ReadFileBytes(prog + u".cwd"),
            ToUtf8(dir.Path().substr(0, dir.Path().size() - 1)) + "\n");
}

}  // namespace
