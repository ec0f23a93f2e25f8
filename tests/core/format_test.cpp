// Float texts and their reading back, on the target systems' separators.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Exception.h"
#include "core/Format.h"
#include "core/FormatSettings.h"
#include "core/Variant.h"

namespace {

class FloatTextTest : public ::testing::Test {
 protected:
  void SetUp() override { FormatSettings() = TFormatSettings::Brazil(); }
  void TearDown() override { FormatSettings() = TFormatSettings::Brazil(); }
};

struct TFloatCase {
  double Value;
  TFloatFormat Format;
  int Precision, Digits;
  const char16_t* Expected;
};

TEST_F(FloatTextTest, FloatToStrF) {
  const TFloatCase cases[] = {
      // General, 15 digits: the representation error below the 15th digit disappears.
      {2.675 * 100, TFloatFormat::ffGeneral, 15, 0, u"267,5"},
      {0.1 + 0.2, TFloatFormat::ffGeneral, 15, 0, u"0,3"},
      {-1.5, TFloatFormat::ffGeneral, 15, 0, u"-1,5"},
      {0.0001, TFloatFormat::ffGeneral, 15, 0, u"0,0001"},
      {0.00001, TFloatFormat::ffGeneral, 15, 0, u"0,00001"},
      {0.000001, TFloatFormat::ffGeneral, 15, 0, u"1E-6"},
      {1e15, TFloatFormat::ffGeneral, 15, 0, u"1E15"},
      {123456789012345.0, TFloatFormat::ffGeneral, 15, 0, u"123456789012345"},
      {0, TFloatFormat::ffGeneral, 15, 0, u"0"},
      // Number format, 11 significant digits and 2 decimals.
      {1234567.891, TFloatFormat::ffNumber, 11, 2, u"1.234.567,89"},
      {0, TFloatFormat::ffNumber, 11, 2, u"0,00"},
      {-1234.5, TFloatFormat::ffNumber, 11, 2, u"-1.234,50"},
      {-0.001, TFloatFormat::ffNumber, 11, 2, u"0,00"},
      {0.125, TFloatFormat::ffNumber, 11, 2, u"0,13"},
      {0.005, TFloatFormat::ffNumber, 11, 2, u"0,01"},
      {999.995, TFloatFormat::ffNumber, 11, 2, u"1.000,00"},
      // Rounded once: 1234567.8949999 keeps ,89 (rounding first to 11 digits would give ,90).
      {1234567.8949999, TFloatFormat::ffNumber, 11, 2, u"1.234.567,89"},
      {0.00499999999999, TFloatFormat::ffNumber, 11, 2, u"0,00"},
      // More digits before the separator than the precision: scientific.
      {123456789012345.0, TFloatFormat::ffNumber, 11, 2, u"1,2345678901E+14"},
      {1234.5, TFloatFormat::ffFixed, 15, 1, u"1234,5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrF(c.Value, c.Format, c.Precision, c.Digits), c.Expected) << c.Value;
}

TEST_F(FloatTextTest, StrToFloatReadsWhatFloatToStrWrites) {
  for (double v : {267.5, -0.001, 1e-6, 1e15, 123456789012345.0, 0.3})
    EXPECT_EQ(StrToFloat(FloatToStr(v)), v);
  EXPECT_EQ(StrToFloat(u"  -1,5E2 "), -150);
  EXPECT_EQ(StrToFloat(u"+3"), 3);
  EXPECT_EQ(StrToFloat(u"2,"), 2);
}

TEST_F(FloatTextTest, StrToFloatRefusesOtherTexts) {
  double v = 7;
  for (const char16_t* bad : {u"", u" ", u"1.5", u"1.000,5", u"abc", u"1,5x", u"E5", u"1E", u"--1",
                              u"INF", u"NAN", u"1E999"})
    EXPECT_FALSE(TryStrToFloat(bad, v)) << std::u16string_view(bad).size();
  EXPECT_EQ(v, 7);
  try {
    StrToFloat(u"1.5");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'1.5' is not a valid floating point value");
  }
}

TEST_F(FloatTextTest, DotLocale) {
  FormatSettings().DecimalSeparator = u'.';
  FormatSettings().ThousandSeparator = u',';
  EXPECT_EQ(FloatToStr(2.675), u"2.675");
  EXPECT_EQ(FloatToStrF(1234567.891, TFloatFormat::ffNumber, 11, 2), u"1,234,567.89");
  EXPECT_EQ(StrToFloat(u"1.5"), 1.5);
  double v;
  EXPECT_FALSE(TryStrToFloat(u"1,5", v));
}

TEST_F(FloatTextTest, VariantKindsAndConversions) {
  EXPECT_TRUE(TVariant().IsEmpty());
  EXPECT_TRUE(TVariant::Null().IsNull());
  EXPECT_EQ(TVariant(42).VarType(), TVarType::varInteger);
  EXPECT_EQ(TVariant(1.5).VarType(), TVarType::varDouble);
  EXPECT_EQ(TVariant(true).VarType(), TVarType::varBoolean);
  EXPECT_EQ(TVariant(u"x").VarType(), TVarType::varString);
  EXPECT_EQ(TVariant(TDateTime{2026, 12, 14}).VarType(), TVarType::varDate);

  EXPECT_EQ(TVariant(1.5).AsString(), u"1,5");
  EXPECT_EQ(TVariant(u"2,25").AsDouble(), 2.25);
  EXPECT_EQ(TVariant(u" 17 ").AsInteger(), 17);
  EXPECT_EQ(TVariant(2.5).AsInteger(), 2);  // banker's rounding, as the platform's variants
  EXPECT_EQ(TVariant(true).AsString(), u"True");
  EXPECT_EQ(TVariant::Null().AsString(), u"");
  EXPECT_EQ(TVariant(TDateTime{2026, 12, 14}).AsString(), u"14/12/2026");
  EXPECT_EQ(TVariant(TDateTime{2026, 12, 14, 9, 5, 7}).AsString(), u"14/12/2026 09:05:07");

  EXPECT_NE(TVariant(1), TVariant(1.0));  // kind matters
  EXPECT_NE(TVariant(), TVariant::Null());
  EXPECT_EQ(TVariant(u"a"), TVariant(String(u"a")));

  try {
    TVariant(u"abc").AsDouble();
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Could not convert variant of type (UnicodeString) into type (Double)");
  }
  EXPECT_THROW(TVariant(1e300).AsInteger(), EConvertError);
  EXPECT_THROW(TVariant(3).AsDateTime(), EConvertError);
}

}  // namespace
