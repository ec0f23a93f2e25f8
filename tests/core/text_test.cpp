#include <gtest/gtest.h>

#include "core/Exception.h"
#include "core/Text.h"

namespace {

TEST(TextTest, Utf8RoundTripsEveryPlane) {
  const String text = u"Atualização \u20AC \U0001F600 ok";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(ToUtf8(u"ç"), "\xC3\xA7");
}

TEST(TextTest, MalformedUtf8IsReplacedAndDetected) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain", true},
      {"\xC3\xA7", true},
      {"\xC3", false},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
    if (!c.valid) {
      EXPECT_NE(FromUtf8(c.bytes).find(u'\uFFFD'), String::npos);
    }
  }
}

TEST(TextTest, SingleByteCodePages) {
  // Windows-1252: the 0x80-0x9F block differs from Latin-1.
  EXPECT_EQ(FromAnsi("\x80\xE7\xE3"), u"\u20ACçã");
  EXPECT_EQ(ToAnsi(u"\u20ACçã"), "\x80\xE7\xE3");
  // Code page 850: the DOS layout.
  EXPECT_EQ(FromOem("\x87\xC6\x80"), u"çãÇ");
  EXPECT_EQ(ToOem(u"çãÇ"), "\x87\xC6\x80");
  // Characters a code page lacks become '?'.
  EXPECT_EQ(ToAnsi(u"\u4E2D"), "?");
  EXPECT_EQ(ToOem(u"\u20AC"), "?");
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, char(b));
    EXPECT_EQ(ToOem(FromOem(one)), one) << b;
  }
}

TEST(TextTest, StrToIntAcceptsDelphiFormsAndRejectsTheRest) {
  EXPECT_EQ(StrToInt(u" 42 "), 42);
  EXPECT_EQ(StrToInt(u"-7"), -7);
  EXPECT_EQ(StrToInt(u"$FF"), 255);
  EXPECT_EQ(StrToInt(u"0x10"), 16);
  for (const char16_t* bad : {u"", u"abc", u"1.5", u"99999999999", u"-"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << "accepted " << ToUtf8(bad);
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), u"'" + String(bad) + u"' is not a valid integer value");
    }
  }
  EXPECT_EQ(StrToIntDef(u"x", 9), 9);
}

TEST(TextTest, InOutErrorTexts) {
  struct Case {
    int code;
    const char16_t* text;
  } cases[] = {{2, u"File not found"},     {3, u"Invalid filename"},
               {5, u"File access denied"}, {100, u"Read beyond end of file"},
               {101, u"Disk full"},        {32, u"I/O error 32"}};
  for (const auto& c : cases) {
    EInOutError e(c.code);
    EXPECT_EQ(e.Message(), c.text);
    EXPECT_EQ(e.ErrorCode(), c.code);
  }
}

}  // namespace
