// Codes, the built-in message table, the placeholder rule and the reporting paths.
#include <gtest/gtest.h>

#include "ZipTestKit.h"
#include "archive/messages/ZMException.h"
#include "archive/messages/ZMMsg.h"
#include "archive/messages/ZMMsgTable.h"

using namespace ziptest;

TEST(ZMCodes, MakeExtErrPacksUnitLineAndId) {
  const int code = MakeExtErr(37, 408, 24);
  EXPECT_EQ(code, -622428184);
  EXPECT_EQ(ZMMessageIdOf(code), 24);
  EXPECT_EQ(ZMModuleOf(code), 37);
  EXPECT_EQ(ZMLineOf(code), 408);
  EXPECT_EQ(TZMErrors::ErrorStr(code), u" -622428184 {37, 408, 24}");
  EXPECT_EQ(ZMMessageIdOf(-86), 86);
}

TEST(ZMCodes, ErrorsKeepMagnitudeAndDeriveParts) {
  TZMErrors e;
  e.SetExtCode(MakeExtErr(43, 12, 71));
  EXPECT_EQ(e.Code(), 71);
  EXPECT_EQ(e.ErrUnit(), 43);
  EXPECT_EQ(e.ErrLine(), 12);
  EXPECT_EQ(e.ExtCode(), -MakeExtErr(43, 12, 71));
  e.Clear();
  EXPECT_EQ(e.Code(), 0);
  EXPECT_EQ(TZMProblemItem(102, StNotFound).AsString(), u"12, 102");
}

TEST(ZMCodes, ExceptionsCarryNegativeCodes) {
  EZMException e(u"x", 96);
  EXPECT_EQ(e.ExtErr(), -96);
  EXPECT_EQ(EZMAbort().ExtErr(), -139);
  EXPECT_EQ(EZMAbort().Message(), u"User Abort");
}

TEST(ZMMessages, ZipLoadStrCases) {
  TZipFixture f;
  struct {
    int id;
    const char16_t* text;
  } cases[] = {
      {-622428184, u"CRC error"},
      {0, u"Success"},
      {4, u"$0409"},
      {300, u"Resource missing for 300"},
      {224, u"Could not load language files"},
      {21, u"Resource missing for 21"},
      {59, u"Zip file could not be opened: '%s'"},
      {49, u"Exception in Event '%s'"},
      {92, u"Cannot overwrite existing file: '%s'"},
      {51, u"Error Exception: : '%s'"},
      {140, u"This disk is part of a backup set,\r\nplease insert another disk"},
      {214, u"Error "},
  };
  for (const auto& c : cases) EXPECT_EQ(f.Zip.ZipLoadStr(c.id), c.text) << c.id;
  EXPECT_EQ(f.Zip.Body().MessageStrs().size(), 224u);
}

TEST(ZMMessages, OnLoadStrReplacesNonEmptyTexts) {
  TZipFixture f;
  f.Zip.OnLoadStr = [](int id, String& text) {
    if (id == 24) text = u"Prüfsummenfehler";
    if (id == 25) text.clear();
  };
  EXPECT_EQ(f.Zip.ZipLoadStr(24), u"Prüfsummenfehler");
  EXPECT_EQ(f.Zip.ZipLoadStr(25), u"Unable to load %s - It is old or corrupt");
}

TEST(ZMMessages, ParsesKeysQuotesAndLineBreaks) {
  std::vector<String> table(224);
  const std::string text =
      "ZA_ID,\"$0416\"\r"
      "24 , \"Erro de CRC \"\"grave\"\"\"\r"
      "ZS_Busy,\"Ocupado\\nou inativo\"\r"
      "999,\"ignored\"\r"
      "Zunknown,\"ignored\"\r"
      ",\"no key\"\r"
      "59,sem aspas  \r";
  EXPECT_EQ(LoadMessageStrs(text, table), 4);
  EXPECT_EQ(table[4], u"$0416");
  EXPECT_EQ(table[24], u"Erro de CRC \"grave\"");
  EXPECT_EQ(table[27], u"Ocupado\r\nou inativo");
  EXPECT_EQ(table[59], u"sem aspas: '%s'");
  EXPECT_EQ(table[49], u" %s");  // the placeholder rule applies to empty texts too
  EXPECT_EQ(LoadMessageStrs("1,\"short\"", table), -1);
}

TEST(ZMMessages, UnpackRejectsDamagedBlocks) {
  std::string text;
  const unsigned char garbage[] = {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(UnpackMessageBlock(garbage, sizeof garbage, text), -1);
  EXPECT_EQ(UnpackMessageBlock(garbage, 3, text), -1);
  std::vector<String> table;
  ASSERT_EQ(LoadDefaultStrings(table), 0);
  EXPECT_EQ(table.size(), 224u);
  EXPECT_EQ(table[223], u"Skipped files");
}

TEST(ZMReporting, FirstErrorIsKeptAndUnattendedShowsNothing) {
  for (bool unattended : {false, true}) {
    TZipFixture f;
    f.Zip.SetUnattended(unattended);
    TZMCommand& body = f.Zip.Body();
    body.ShowError(MakeExtErr(37, 10, 24));
    body.ShowMessage(ZS_WriteFileError, u"disk");
    EXPECT_EQ(body.Errors().Code(), 24);
    EXPECT_EQ(body.Errors().ErrMessage(), u"CRC error");
    ASSERT_EQ(f.Messages.size(), 2u);
    EXPECT_EQ(f.Messages[1], (std::pair<int, String>(133, u"Error writing file: disk")));
    EXPECT_EQ(f.Ui.Dialogs.size(), unattended ? 0u : 2u);
    if (!unattended) {
      EXPECT_EQ(f.Ui.Dialogs[0].Request.Caption, u"Quillon");
      EXPECT_EQ(f.Ui.Dialogs[0].Request.Text, u"CRC error");
      EXPECT_EQ(f.Ui.Dialogs[0].Request.Kind, ui::TMsgDlgType::mtInformation);
      ASSERT_EQ(f.Ui.Dialogs[0].Request.Buttons.size(), 1u);
      EXPECT_EQ(f.Ui.Dialogs[0].Request.Buttons[0].Caption, u"&OK");
    }
  }
}

TEST(ZMReporting, UserCancellationIsRecordedWithoutDialog) {
  TZipFixture f;
  f.Zip.Body().ShowExceptionError(EZMAbort());
  f.Zip.Body().ShowError(-143);
  EXPECT_TRUE(f.Ui.Dialogs.empty());
  EXPECT_EQ(f.Zip.Body().Errors().Code(), 139);
  EXPECT_EQ(f.Zip.Body().Errors().ErrMessage(), u"User Abort");
}

TEST(ZMReporting, PreparedTextSurvivesUntilShown) {
  TZipFixture f;
  TZMCommand& body = f.Zip.Body();
  const int code = body.PrepareErrMsg(ZS_FileOpen, {String(u"/x/a.zip")}, 77, ZM_ZMZipEOC);
  EXPECT_EQ(ZMLineOf(code), 77);
  EXPECT_EQ(body.ErrMsg(code), u"Zip file could not be opened: '/x/a.zip'");
  EXPECT_EQ(body.ErrMsg(code), u"Zip file could not be opened: '%s'");  // forgotten after use
  const EZipManager e = EZipManager::CreateMsgFmt(body, ZS_FileCreate, {String(u"f")}, 5, 37);
  EXPECT_EQ(e.Message(), u"Error: Could not create file 'f'");
  EXPECT_EQ(e.ExtErr(), MakeExtErr(37, 5, 57));
}

TEST(ZMReporting, SkippingRecordsProblemsAndHonoursNoSkipping) {
  TZipFixture f;
  TZMCommand& body = f.Zip.Body();
  std::vector<std::pair<String, int>> skipped;
  f.Zip.OnSkipped = [&](TCustomZipManager*, const String& name, TZMSkipTypes, int& err) {
    skipped.emplace_back(name, err);
  };
  int out = -1;
  EXPECT_FALSE(body.Skipping(u"a.txt", StNotFound, ZS_NothingToDo, &out));
  EXPECT_EQ(out, 102);
  EXPECT_TRUE(body.Skipping(u"b.txt", StDupName, 0, &out));
  EXPECT_EQ(out, 96);
  ASSERT_EQ(body.ProblemList().Count(), 2);
  auto* item = dynamic_cast<TZMProblemItem*>(body.ProblemList().Objects(0));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ErrCode(), 102);
  EXPECT_EQ(item->SkipCode(), StNotFound);
  EXPECT_EQ(skipped.size(), 2u);
  EXPECT_EQ(body.Errors().Code(), 0);  // a skip records no error
}
