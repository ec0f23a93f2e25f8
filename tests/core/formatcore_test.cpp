#include <gtest/gtest.h>

#include "core/DateTime.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/FormatSettings.h"

namespace {

TEST(FormatCoreTest, Directives) {
  FormatSettings() = TFormatSettings::Brazil();
  struct Case {
    String got, want;
  } cases[] = {
      {Format(u"Unable to write to %s", {String(u"C:\\x.ini")}), u"Unable to write to C:\\x.ini"},
      {Format(u"I/O error %d", {32}), u"I/O error 32"},
      {Format(u"%.3d|%4x|%-4s|%u", {7, 255, String(u"ab"), 5u}), u"007|  FF|ab  |5"},
      {Format(u"%1:s %0:s", {String(u"a"), String(u"b")}), u"b a"},
      {Format(u"%*d", {5, 42}), u"   42"},
      {Format(u"100%%", {}), u"100%"},
      {Format(u"%.2f|%n", {1234.5, 1234567.891}), u"1234,50|1.234.567,89"},
      {Format(u"%.1s", {String(u"xyz")}), u"x"},
      // Decimals beyond Delphi's 18 are held at 18.
      {Format(u"%.30f", {0.5}), u"0,500000000000000000"},
      {Format(u"%*.*f", {1, 50000, 0.5}), u"0,500000000000000000"},
      {Format(u"%.6d|%.6x", {42, 255}), u"000042|0000FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatCoreTest, MissingOrWrongArgumentRaises) {
  EXPECT_THROW(Format(u"%d", {}), EConvertError);
  EXPECT_THROW(Format(u"%d", {String(u"x")}), EConvertError);
  EXPECT_THROW(Format(u"%s", {3}), EConvertError);
  // A width or precision taken from an argument is bounded like written digits (found by
  // fuzzing: "%*.*f" with a huge argument ran for ever).
  EXPECT_THROW(Format(u"%*d", {1000000000, 1}), EConvertError);
  EXPECT_THROW(Format(u"%.*d", {1000000000, 1}), EConvertError);
}

TEST(FormatCoreTest, FloatToStrGeneral) {
  FormatSettings() = TFormatSettings::Brazil();
  struct Case {
    double value;
    const char16_t* text;
  } cases[] = {{0, u"0"},
               {1.5, u"1,5"},
               {-2.25, u"-2,25"},
               {0.1, u"0,1"},
               {1e20, u"1E20"},
               {1.5e-7, u"1,5E-7"},
               {123456789012345.0, u"123456789012345"},
               {1.0 / 3, u"0,333333333333333"}};
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
}

TEST(FormatCoreTest, FormatDateTimeUsesSettingsAndLiterals) {
  FormatSettings() = TFormatSettings::Brazil();
  const TDateTime dt{2026, 12, 14, 9, 5, 7, 0};
  EXPECT_EQ(FormatDateTime(u"dd/mm/yyyy \"\" hh:mm:ss", dt), u"14/12/2026  09:05:07");
  EXPECT_EQ(FormatDateTime(u"dddd d/m/yy", dt), u"segunda-feira 14/12/26");
  FormatSettings().DateSeparator = u'-';
  EXPECT_EQ(FormatDateTime(u"dd/mm", dt), u"14-12");
  FormatSettings() = TFormatSettings::Brazil();
}

TEST(FormatCoreTest, CalendarChecks) {
  EXPECT_TRUE(IsValidDateTime({2024, 2, 29}));
  EXPECT_FALSE(IsValidDateTime({2023, 2, 29}));
  EXPECT_FALSE(IsValidDateTime({1900, 2, 29}));
  EXPECT_TRUE(IsValidDateTime({2000, 2, 29}));
  EXPECT_FALSE(IsValidDateTime({2026, 4, 31}));
  EXPECT_EQ((TDateTime{2026, 12, 15}).DayOfWeek(), 2);  // a Tuesday
}

}  // namespace
