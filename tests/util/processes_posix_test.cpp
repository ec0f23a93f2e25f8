// Command lines read by the Windows rules on POSIX, where no program searches them again.
#include <gtest/gtest.h>

#include "ProbeProgram.h"
#include "util/UUtils.h"

using testing_support::ProbeProgram;
using testing_support::ReadFileBytes;
using testing_support::TTempDir;

namespace {

TEST(ProcessesTest, UnquotedNamesSplitAndGluedParametersJoinTheName) {
  TTempDir dir;
  const String spaced = ProbeProgram(dir, u"my prog.exe", 0);
  EXPECT_FALSE(TUtil::ExecProcess(spaced, u"", 1, u"", true)) << "unquoted: split at the blank";
  // Parameters without a leading blank are glued to the closing quote: the program still
  // starts, the text becomes part of its own name and it sees no arguments.
  EXPECT_TRUE(TUtil::ExecAndWait(spaced, u"-x", 1));
  EXPECT_EQ(ReadFileBytes(spaced + u".args"), "\n");
}

}  // namespace
