// Rounding, money text, padding, SQL patterns, dates, delimited fields and e-mail checks.
#include <gtest/gtest.h>

#include <cfenv>
#include <limits>

#include "core/Exception.h"
#include "core/FormatSettings.h"
#include "core/Text.h"
#include "core/Variant.h"
#include "platform/Env.h"
#include "util/UUtils.h"

namespace {

// A clock fixed at a Monday, 14 December 2026, 09:05:07.
class TFixedClock : public platform::EnvWrapper {
 public:
  TFixedClock() : EnvWrapper(platform::Env::Default()) {}
  TDateTime Now{2026, 12, 14, 9, 5, 7, 0};
  TDateTime LocalTime() override { return Now; }
};

class NumbersTest : public ::testing::Test {
 protected:
  void SetUp() override { FormatSettings() = TFormatSettings::Brazil(); }
  void TearDown() override { FormatSettings() = TFormatSettings::Brazil(); }
};

TEST_F(NumbersTest, ArredondaPorDecimal) {
  const struct {
    double Value;
    int Places;
    double Expected;
  } cases[] = {
      {2.675, 2, 2.68}, {-2.675, 2, -2.68}, {2.665, 2, 2.67}, {1.005, 2, 1.01},
      {2.674, 2, 2.67}, {0.5, 0, 1},        {-0.5, 0, -1},    {0.49999, 0, 0},
      {1250, -2, 1300}, {1249, -2, 1200},   {0, 2, 0},        {123.456, 1, 123.5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TUtil::ArredondaPorDecimal(c.Value, c.Places), c.Expected) << c.Value;
    EXPECT_EQ(TUtil::Arredondar(c.Value, c.Places), c.Expected) << c.Value;
  }
  // No decimal text for the value: the conversion error reaches the caller.
  EXPECT_THROW(TUtil::ArredondaPorDecimal(std::numeric_limits<double>::infinity(), 2),
               EConvertError);
  EXPECT_THROW(TUtil::ArredondaPorDecimal(1e300, 20), EConvertError);
}

TEST_F(NumbersTest, RoundTo5) {
  const struct {
    double Value;
    int Casas;
    double Expected;
  } cases[] = {
      {2.675, -2, 2.68},    // the removed digit is a five: up
      {2.674, -2, 2.67},    // below five: to nearest
      {-2.675, -2, -2.67},  // up means toward positive infinity
      {2.5, 0, 3},
      {2.4, 0, 2},
      {3.5, 0, 4},
      {2.0, -2, 2.0},  // integral: unchanged
      {2.6, -2, 2.6},  // no dropped digit: caller's mode (nearest)
      {1234.5678, -3, 1234.568},
  };
  for (const auto& c : cases) EXPECT_EQ(TUtil::RoundTo5(c.Value, c.Casas), c.Expected) << c.Value;

  // The rounding mode is the caller's again afterwards.
  std::fesetround(FE_TOWARDZERO);
  TUtil::RoundTo5(2.675, -2);
  EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
  std::fesetround(FE_TONEAREST);

  EXPECT_THROW(TUtil::RoundTo5(2.675, -21), Exception);
  EXPECT_EQ(TUtil::RoundTo5(2, 99), 2);  // integral values never reach the rounding

  FormatSettings().DecimalSeparator = u'.';
  EXPECT_EQ(TUtil::RoundTo5(2.675, -2), 2.675);  // no "," in the text: unchanged
}

TEST_F(NumbersTest, FormatFloatToStr2Decimal) {
  EXPECT_EQ(TUtil::FormatFloatToStr2Decimal(0), u"0,00");
  EXPECT_EQ(TUtil::FormatFloatToStr2Decimal(-1234.5), u"-1.234,50");
  EXPECT_EQ(TUtil::FormatFloatToStr2Decimal(1234567.891), u"1.234.567,89");
  EXPECT_EQ(TUtil::FormatFloatToStr2Decimal(999999999.999), u"1.000.000.000,00");
  EXPECT_EQ(TUtil::FormatFloatToStr2Decimal(123456789012.0), u"1,2345678901E+11");
}

TEST_F(NumbersTest, TextHelpers) {
  EXPECT_EQ(TUtil::StrZero(u"42", 5), u"00042");
  EXPECT_EQ(TUtil::StrZero(u"123456", 5), u"123456");
  EXPECT_EQ(TUtil::StrZero(u"", 3), u"000");
  EXPECT_EQ(TUtil::StrZero(u"7", -1), u"7");

  EXPECT_EQ(TUtil::RemoveChrInvalidos(u"a\"b\"\"c'"), u"abc'");

  const struct {
    const char16_t* In;
    const char16_t* Out;
  } patterns[] = {
      {u"Banco do Brasil", u"Banco%Brasil"},
      {u"MARIA DAS DORES", u"MARIA%DORES"},
      {u"de Souza", u"de%Souza"},
      {u"Casa dos Pães", u"Casa%Pães"},
      {u"Ana De Da Silva", u"Ana%Silva"},   // one pass per word, in order
      {u"Rua de de Maio", u"Rua%de%Maio"},  // the blank after the first "de" was used by its match
      {u"Silva da", u"Silva%da"},
      {u"", u""},
  };
  for (const auto& p : patterns) EXPECT_EQ(TUtil::FormataSQLEspacos(p.In), p.Out);

  EXPECT_EQ(TUtil::ifthen(true, TVariant(1), TVariant(u"no")), TVariant(1));
  EXPECT_EQ(TUtil::ifthen(false, TVariant(1), TVariant(u"no")), TVariant(u"no"));
}

TEST_F(NumbersTest, LeituraLinhaArquivo) {
  const struct {
    const char16_t* Text;
    const char16_t* Separator;
    int Position;
    const char16_t* Expected;
  } cases[] = {
      {u"a;b;c", u";", 1, u"a"},    {u"a;b;c", u";", 2, u"b"}, {u"a;b;c", u";", 3, u"c"},
      {u"a;b;c", u";", 5, u"c"},    {u"a;b;c", u";", 0, u"c"}, {u"a;b;c", u";", -1, u"c"},
      {u"a;;c", u";", 2, u""},      {u"", u";", 1, u""},       {u"a;b", u"", 1, u"a;b"},
      {u"a;;b", u";;", 1, u"a;;b"},  // a two-character separator never matches
  };
  for (const auto& c : cases)
    EXPECT_EQ(TUtil::LeituraLinhaArquivo(c.Text, c.Separator, c.Position), c.Expected)
        << ToUtf8(c.Text) << " " << c.Position;
}

TEST_F(NumbersTest, ValidaEMail) {
  const struct {
    const char16_t* Address;
    bool Valid;
  } cases[] = {
      {u"", true},
      {u"a@b.c", true},
      {u"fulano@empresa.com.br", true},
      {u"joão@empresa.com.br", true},  // tilde: in the code page, not in the table
      {u"josé@empresa.com", true},
      {u"ab.c@.d", true},  // "." right behind "@" with the first "." two places before it
      {u"a@.b", false},    // first "." next to "@"
      {u"a@com.br", false},
      {u"fulano@empresa", false},
      {u"fulanoempresa.com", false},
      {u"@empresa.com", false},
      {u"fulano@", false},
      {u".fulano@empresa.com", false},
      {u"fulano@empresa.com.", false},
      {u"_fulano@empresa.com", false},
      {u"-fulano@empresa.com", false},
      {u"fu lano@empresa.com", false},
      {u"fulano@@empresa.com", false},
      {u"fulano@empresa..com", false},
      {u"ful#ano@empresa.com", false},
      {u"fulano@empresa.com#", false},
      {u"fulano_@empresa.com", false},
      {u"fulano-@empresa.com", false},
      {u"françois@empresa.com", false},  // ç is in the table
      {u"fulano@empresa.com°", false},
      {u"fulano€x@empresa.com", true},   // € is byte 128 of the code page, not in the table
      {u"ful丁ano@empresa.com", false},  // not in the code page: becomes "?"
  };
  for (const auto& c : cases)
    EXPECT_EQ(TUtil::ValidaEMail(c.Address), c.Valid) << ToUtf8(c.Address);

  // Only the first 255 bytes count: a "#" beyond them is not seen.
  const String longAddress = u"a@b.c" + String(250, u'x') + u"#";
  EXPECT_TRUE(TUtil::ValidaEMail(longAddress));
}

TEST_F(NumbersTest, IsDate) {
  TFixedClock clock;
  platform::ScopedEnv scope(clock);
  const struct {
    const char16_t* Text;
    bool Valid;
  } cases[] = {
      {u"28/02/2026", true},
      {u"31/02/2026", false},
      {u"29/02/2028", true},
      {u"29/02/2026", false},
      {u"1/2/2026", true},
      {u" 14/12/2026 ", true},
      {u"14/12", true},
      {u"14/12/26", true},
      {u"14-12-2026", false},
      {u"14/13/2026", false},
      {u"", false},
      {u"abc", false},
      {u"14/12/2026 10:00", false},
      {u"14//2026", false},
      {u"00001/12/2026", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TUtil::isDate(c.Text), c.Valid) << ToUtf8(c.Text);

  FormatSettings().ShortDateFormat = u"mm/dd/yyyy";
  EXPECT_TRUE(TUtil::isDate(u"02/28/2026"));
  EXPECT_FALSE(TUtil::isDate(u"28/02/2026"));
}

TEST_F(NumbersTest, MostraDataEHora) {
  TFixedClock clock;
  platform::ScopedEnv scope(clock);
  EXPECT_EQ(TUtil::MostraData(), u"Segunda-feira 14/12/2026");
  EXPECT_EQ(TUtil::MostraHora(), u"09:05:07");
  clock.Now = {2026, 12, 19, 23, 59, 1, 0};
  EXPECT_EQ(TUtil::MostraData(), u"Sábado 19/12/2026");
  EXPECT_EQ(TUtil::MostraHora(), u"23:59:01");
}

}  // namespace
