// CPF and CNPJ checks, mask removal and display masks.
#include <gtest/gtest.h>

#include "core/Text.h"
#include "ui/scripted/ScriptedUI.h"
#include "util/UUtils.h"

namespace {

class TaxDocsTest : public ::testing::Test {
 protected:
  ui::TScriptedUI FUI;
  ui::ScopedUI FScope{FUI};

  // The texts of the dialogs shown so far.
  std::vector<String> Messages() const {
    std::vector<String> out;
    for (const auto& d : FUI.Dialogs) out.push_back(d.Request.Text);
    return out;
  }
};

TEST_F(TaxDocsTest, ValidaCPF) {
  const struct {
    const char16_t* Text;
    bool Expected;
  } cases[] = {
      {u"12345678909", true},
      {u"12345678900", false},  // second check digit wrong
      {u"12345678919", false},  // first check digit wrong
      {u"11111111111", false},  // repeated digits, although the check digits add up
      {u"00000000000", false},
      {u"99999999999", true},      // the accepted nines
      {u"123.456.789-09", false},  // no mask removal here
      {u"", false},
      {u"1234567890", false},
      {u"1234567890A", false},
      {u"123456789091", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TUtil::ValidaCPF(c.Text), c.Expected) << ToUtf8(c.Text);
  EXPECT_TRUE(FUI.Dialogs.empty());
}

TEST_F(TaxDocsTest, ValidaCNPJAcceptsSilently) {
  for (const char16_t* text : {u"12345678000195", u"12.345.678/0001-95", u" 12.345.678/0001-95 ",
                               u"99999999999999", u"11222333000181"})
    EXPECT_TRUE(TUtil::ValidaCNPJ(text)) << ToUtf8(text);
  EXPECT_TRUE(FUI.Dialogs.empty());
}

TEST_F(TaxDocsTest, ValidaCNPJRefusesWithOneWarning) {
  const struct {
    const char16_t* Text;
    const char16_t* Shown;  // the stripped number in the message
  } cases[] = {
      {u"12345678000190", u"12345678000190"},
      {u"12345678000185", u"12345678000185"},  // first check digit wrong
      {u"00000000000000", u"00000000000000"},  // check digits add up, repeated digits
      {u"99.999.999/9999-99", u"99999999999999"},
      {u"12.ABC.678/0001-95", u"12ABC678000195"},
      {u"1234567800019", u"1234567800019"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    FUI.Dialogs.clear();
    EXPECT_FALSE(TUtil::ValidaCNPJ(c.Text)) << ToUtf8(c.Text);
    ASSERT_EQ(FUI.Dialogs.size(), 1u);
    const ui::TDialogRequest& r = FUI.Dialogs[0].Request;
    EXPECT_EQ(r.Text, u"Documento CNPJ é inválido (" + String(c.Shown) + u")");
    EXPECT_EQ(r.Caption, u"Sistema informa:");
    EXPECT_EQ(r.Kind, ui::TMsgDlgType::mtWarning);
    ASSERT_EQ(r.Buttons.size(), 1u);
    EXPECT_EQ(r.Buttons[0].Result, ui::TModalResult::mrOk);
  }
}

TEST_F(TaxDocsTest, ValidaDocPicksTheKindByLength) {
  EXPECT_TRUE(TUtil::ValidaDoc(u"123.456.789-09"));
  EXPECT_TRUE(TUtil::ValidaDoc(u"99.999.999/9999-99"));  // shortcut applies to the stripped text
  EXPECT_TRUE(TUtil::ValidaDoc(u"12.345.678/0001-95"));
  EXPECT_FALSE(TUtil::ValidaDoc(u""));
  EXPECT_FALSE(TUtil::ValidaDoc(u"123.456.789-00"));
  EXPECT_TRUE(FUI.Dialogs.empty());  // CPF-length texts never talk

  EXPECT_FALSE(TUtil::ValidaDoc(u"123456789012"));  // 12 digits: a CNPJ, refused aloud
  EXPECT_FALSE(TUtil::ValidaDoc(u"1234567890123"));
  EXPECT_EQ(Messages(), (std::vector<String>{u"Documento CNPJ é inválido (123456789012)",
                                             u"Documento CNPJ é inválido (1234567890123)"}));
}

TEST_F(TaxDocsTest, TextHelpers) {
  EXPECT_EQ(TUtil::TiraMascara(u" 12.345.678/0001-95 "), u"12345678000195");
  EXPECT_EQ(TUtil::TiraMascara(u"1.2-3/4\\5"), u"12345");
  EXPECT_EQ(TUtil::TiraMascara(u"\t12 34.\n"), u"12 34");
  EXPECT_EQ(TUtil::TiraMascara(u""), u"");

  EXPECT_EQ(TUtil::SoNumero(u"(11) 98765-4321"), u"11987654321");
  const String longText = String(299, u'x') + u"7";
  EXPECT_EQ(TUtil::SoNumero(longText), u"7");
  EXPECT_EQ(TUtil::SoNumero(u"١٢3"), u"3");  // other scripts' digits are not decimal digits

  EXPECT_EQ(TUtil::FormataCPF(u"12345678909"), u"123.456.789-09");
  EXPECT_EQ(TUtil::FormataCPF(u"123456789091234"), u"123.456.789-09");
  EXPECT_EQ(TUtil::FormataCPF(u""), u"..-");
  EXPECT_EQ(TUtil::FormataCNPJ(u"12345678000195"), u"12.345.678/0001-95");
  EXPECT_EQ(TUtil::FormataCNPJ(u"123"), u"12.3./-");
  EXPECT_EQ(TUtil::FormataCNPJ(u"1234567800019599"), u"12.345.678/0001-95");
}

}  // namespace
