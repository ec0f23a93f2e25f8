// Command lines on Windows: CreateProcessW tries an unquoted name with blanks piece by piece
// ("C:\x\my", then "C:\x\my prog.exe"), and a started program's C runtime ends its own name at
// the closing quote, so glued parameters reach it as arguments.
#include <gtest/gtest.h>

#include "ProbeProgram.h"
#include "util/UUtils.h"

using testing_support::ProbeProgram;
using testing_support::ReadFileBytes;
using testing_support::TTempDir;

namespace {

TEST(ProcessesTest, UnquotedNamesAreFoundAndGluedParametersArrive) {
  TTempDir dir;
  const String spaced = ProbeProgram(dir, u"my prog.exe", 0);
  EXPECT_TRUE(TUtil::ExecProcess(spaced, u"", 1, u"", true));
  EXPECT_TRUE(TUtil::ExecAndWait(spaced, u"-x", 1));
  EXPECT_EQ(ReadFileBytes(spaced + u".args"), "-x\n");
}

}  // namespace
