// Command lines on Windows: CreateProcessW tries an unquoted name with blanks piece by piece
// ("C:\x\my", then "C:\x\my prog.exe") and starts it. Text glued to the closing quote stays part
// of the program's own name for Windows' command-line parsing; Wine's parsing ends the name at
// the quote and hands the text on as an argument.
#include <gtest/gtest.h>

#include "HostShell.h"
#include "ProbeProgram.h"
#include "util/UUtils.h"

using testing_support::ProbeProgram;
using testing_support::ReadFileBytes;
using testing_support::TTempDir;

namespace {

TEST(ProcessesTest, UnquotedNamesAreFoundAndGluedParametersStartTheProgram) {
  TTempDir dir;
  const String spaced = ProbeProgram(dir, u"my prog.exe", 0);
  EXPECT_TRUE(TUtil::ExecProcess(spaced, u"", 1, u"", true));
  EXPECT_TRUE(TUtil::ExecAndWait(spaced, u"-x", 1));
  EXPECT_EQ(ReadFileBytes(spaced + u".args"), testing_support::RunningUnderWine() ? "-x\n" : "\n");
}

}  // namespace
