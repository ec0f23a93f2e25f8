// The runner: admission, re-entry, guarded setters, cursor and states, cancellation,
// inactivity and delayed loading.
#include <gtest/gtest.h>

#include "ZipTestKit.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace ziptest;

namespace {
std::string ThreeFiles(TTempDir& dir) {
  TZipBuilder b;
  b.Add({.Name = "1.txt", .Data = "1"})
      .Add({.Name = "2.txt", .Data = "2"})
      .Add({.Name = "3.txt", .Data = "3"});
  return dir.Write("t.zip", b.Build());
}
}  // namespace

TEST(ZMRunner, ReentryFromAnEventIsRefused) {
  TTempDir dir;
  TZipFixture f;
  const std::string path = ThreeFiles(dir);
  int inner = -1;
  std::vector<TZMStates> states;
  f.Zip.OnStateChange = [&](TCustomZipManager*, TZMStates s, bool&) { states.push_back(s); };
  f.Zip.OnTick = [&](TCustomZipManager* z) {
    if (inner == -1) inner = z->List();
    z->SetExtrBaseDir(u"/elsewhere");  // guarded: ignored while busy
  };
  f.Load(path);
  EXPECT_EQ(inner, 27);
  EXPECT_EQ(f.Zip.Count(), 3);  // the running load went on
  EXPECT_EQ(f.Zip.ErrCode(), 0);
  EXPECT_EQ(f.Zip.ExtrBaseDir(), u"");
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states.front(), TZMStates::ZsBusy);
  EXPECT_EQ(states[1], TZMStates::ZsReentry);
  EXPECT_EQ(states.back(), TZMStates::ZsReentered);
  EXPECT_EQ(f.Zip.State(), TZMStates::ZsReentered);
  // The hourglass shows once for the operation and is restored after it.
  EXPECT_EQ(f.Ui.Events.front(), u"cursor: hourglass");
  EXPECT_EQ(f.Ui.Cursor, ui::TCursor::crDefault);
  // Idle again: setters work.
  f.Zip.SetExtrBaseDir(u"/base");
  EXPECT_EQ(f.Zip.ExtrBaseDir(), u"/base");
}

TEST(ZMRunner, KeepAliveProcessesMessagesOrAsksCheckTerminate) {
  TTempDir dir;
  const std::string path = ThreeFiles(dir);
  {
    TZipFixture f;
    f.Load(path);
    EXPECT_GT(f.Ui.ProcessMessagesCalls, 0);
  }
  TZipFixture f;
  int asked = 0;
  f.Zip.OnCheckTerminate = [&](TCustomZipManager*, bool& abort) {
    ++asked;
    abort = false;
  };
  f.Load(path);
  EXPECT_GT(asked, 0);
  EXPECT_EQ(f.Ui.ProcessMessagesCalls, 0);
}

TEST(ZMRunner, CancellationEndsTheLoadWithoutDialog) {
  TTempDir dir;
  const std::string path = ThreeFiles(dir);
  for (bool viaCheckTerminate : {false, true}) {
    TZipFixture f;
    if (viaCheckTerminate)
      f.Zip.OnCheckTerminate = [](TCustomZipManager*, bool& abort) { abort = true; };
    else
      f.Zip.OnTick = [](TCustomZipManager* z) { z->SetCancel(true); };
    f.Load(path);
    EXPECT_EQ(f.Zip.ErrCode(), 143);
    EXPECT_EQ(f.Zip.ErrMessage(), u"User canceled operation");
    EXPECT_TRUE(f.Ui.Dialogs.empty());
    EXPECT_FALSE(f.Zip.Body().Current()->Info() & ZfiLoaded);
  }
}

TEST(ZMRunner, UnattendedRecordsWithoutDialogs) {
  TTempDir dir;
  TZipFixture f;
  f.Zip.SetUnattended(true);
  f.Load(dir.Write("bad.zip", std::string(100, 'x')));
  EXPECT_EQ(f.Zip.ErrCode(), 105);
  EXPECT_EQ(f.Zip.ErrMessage(), u"This archive is not a valid Zip archive");
  EXPECT_NE(f.Zip.ExtErrCode(), 105u);  // carries module and line
  EXPECT_EQ(f.CountCode(105), 1);
  EXPECT_TRUE(f.Ui.Dialogs.empty());
  // The next operation starts clean.
  f.Load(ThreeFiles(dir));
  EXPECT_EQ(f.Zip.ErrCode(), 0);
  EXPECT_EQ(f.Zip.ErrMessage(), u"Success");
}

TEST(ZMRunner, OnZipDialogMayAnswerInsteadOfTheDialog) {
  TTempDir dir;
  TZipFixture f;
  String title, text;
  f.Zip.OnZipDialog = [&](TCustomZipManager*, const String& t, String& msg, int& result,
                          TMsgDlgButtons) {
    title = t;
    text = msg;
    result = 1;
  };
  f.Load(dir.Write("bad.zip", std::string(100, 'x')));
  EXPECT_TRUE(f.Ui.Dialogs.empty());
  EXPECT_EQ(title, u"Quillon");
  EXPECT_EQ(text, u"This archive is not a valid Zip archive");
}

TEST(ZMRunner, InactiveComponentRefusesAndDelaysTheArchiveName) {
  TTempDir dir;
  TZipFixture f;
  const std::string path = ThreeFiles(dir);
  f.Zip.SetActive(false);
  EXPECT_EQ(f.Zip.State(), TZMStates::ZsDisabled);
  EXPECT_EQ(f.Zip.List(), 27);
  f.Load(path);
  EXPECT_EQ(f.Zip.Count(), 0);
  EXPECT_EQ(f.Zip.ErrCode(), 60);
  EXPECT_EQ(f.Zip.ErrMessage(), u"not Active");
  EXPECT_EQ(f.Zip.DirEntry(0), nullptr);
  f.Zip.SetActive(true);  // loads the delayed name
  EXPECT_EQ(f.Zip.Count(), 3);
  EXPECT_EQ(ToUtf8(f.Zip.ZipFileName()), path);
  EXPECT_EQ(f.Zip.ErrCode(), 0);
}

TEST(ZMRunner, DeactivationWaitsForTheRunningOperation) {
  TTempDir dir;
  TZipFixture f;
  f.Zip.OnTick = [](TCustomZipManager* z) { z->SetActive(false); };
  f.Load(ThreeFiles(dir));
  f.Zip.OnTick = nullptr;
  EXPECT_FALSE(f.Zip.Active());
  EXPECT_EQ(f.Zip.State(), TZMStates::ZsDisabled);
  f.Zip.SetActive(true);
  EXPECT_EQ(f.Zip.Count(), 3);  // the load completed before the deactivation
}

TEST(ZMRunner, DefaultsAndVersion) {
  TZipFixture f;
  EXPECT_TRUE(f.Zip.Active());
  EXPECT_EQ(f.Zip.State(), TZMStates::ZsDisabled);
  EXPECT_EQ(f.Zip.Version(), u"1.0.0.0001");
  f.Zip.SetVersion(u"9");
  EXPECT_EQ(f.Zip.Version(), u"1.0.0.0001");
  EXPECT_TRUE(f.Zip.NoSkipping() == (TZMSkipAborts{StDupName, StReadError}));
  EXPECT_EQ(f.Zip.Encoding(), ZeoAuto);
  EXPECT_FALSE(f.Zip.ConfirmErase());
  f.Zip.SetExtrOptions(TZMExtrOpts::FromBits(0x23));
  EXPECT_TRUE(f.Zip.ExtrOptions().Has(ExtrForceDirs));
  EXPECT_FALSE(f.Zip.ExtrOptions().Has(ExtrTest));
}

TEST(ZMRunner, SpecListsMoveTheirObjects) {
  TZMStringList a, b;
  a.AddObject(u"x", new TZMProblemItem(1, StUser));
  a.Add(u"y");
  b.Assign(a);
  EXPECT_EQ(b.Count(), 2);
  EXPECT_NE(b.Objects(0), nullptr);
  EXPECT_EQ(a.Objects(0), nullptr);
  EXPECT_EQ(b.Text(), u"x\r\ny\r\n");
  b.Delete(0);  // frees the problem record
  EXPECT_EQ(b.Count(), 1);
}
