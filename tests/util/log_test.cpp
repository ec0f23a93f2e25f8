#include <gtest/gtest.h>

#include "TempDir.h"
#include "core/Exception.h"
#include "platform/Env.h"
#include "util/UUtils.h"

using testing_support::ReadFileBytes;
using testing_support::TTempDir;

namespace {

// The running executable is placed in a test folder, at a fixed local time.
class TLogEnv : public platform::EnvWrapper {
 public:
  TLogEnv(String exe) : EnvWrapper(platform::Env::Default()), Exe(std::move(exe)) {}
  String ExecutablePath() override { return Exe; }
  TDateTime LocalTime() override { return Now; }
  String Exe;
  TDateTime Now{2026, 12, 14, 9, 5, 7, 0};
};

const std::string kHyphens(31, '-');

TEST(LogTest, FirstEntryCreatesTheFileLaterOnesAppend) {
  TTempDir dir;
  TLogEnv env(dir / u"velmo.exe");
  platform::ScopedEnv scoped(env);
  TUtil::GravaLog(u"Nota emitida: ação concluída");
  env.Now = {2026, 12, 14, 23, 59, 0, 0};
  TUtil::GravaLog(u"");
  EXPECT_EQ(ReadFileBytes(dir / u"velmo.log"), "14/12/2026  09:05:07" + kHyphens +
                                                   "\r\nNota emitida: a\xE7\xE3o conclu\xED"
                                                   "da\r\n" +
                                                   "14/12/2026  23:59:00" + kHyphens + "\r\n\r\n");
}

TEST(LogTest, OverlongPathFailsWithCode3BeforeWriting) {
  TTempDir dir;
  const String folder = dir.Path();
  // A log path of exactly 260 characters.
  const String exe = folder + String(260 - folder.size() - 4, u'a') + u".exe";
  TLogEnv env(exe);
  platform::ScopedEnv scoped(env);
  try {
    TUtil::GravaLog(u"x");
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 3);
  }
}

TEST(LogTest, UnwritableFolderRaisesTheInOutError) {
  TLogEnv env(u"/nonexistent-folder/velmo.exe");
  platform::ScopedEnv scoped(env);
  EXPECT_THROW(TUtil::GravaLog(u"x"), EInOutError);
}

}  // namespace
