// Rounding, money text, padding, SQL search patterns, dates, delimited fields and e-mail checks.
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "core/DateTime.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "core/FormatSettings.h"
#include "core/Text.h"
#include "core/Variant.h"
#include "platform/Env.h"
#include "util/UUtils.h"

namespace {

// Sets the floating-point rounding mode for this object's lifetime (when one is given) and
// restores the caller's mode after, so the caller's later arithmetic is not affected.
class TScopedRoundingMode {
 public:
  explicit TScopedRoundingMode(std::optional<int> mode) : FSaved(std::fegetround()) {
    if (mode) std::fesetround(*mode);
  }
  ~TScopedRoundingMode() { std::fesetround(FSaved); }
  TScopedRoundingMode(const TScopedRoundingMode&) = delete;
  TScopedRoundingMode& operator=(const TScopedRoundingMode&) = delete;

 private:
  int FSaved;
};

// `value` rounded to a multiple of 10^power under `mode` (the current mode when none):
// 10^power x N, N the integer that the mode gives for value x 10^-power, in extended precision.
// Throws Exception "Invalid argument" unless -20 <= power <= 20.
double RoundToPowerOfTen(double value, int32_t power, std::optional<int> mode) {
  if (power < -20 || power > 20) throw Exception(u"Invalid argument");
  // Powers of ten up to 10^20 are exact in extended precision; dividing by one is exact where
  // multiplying by its reciprocal would not be.
  const long double scale = std::pow(10.0L, std::abs(power));
  long double n;
  {
    TScopedRoundingMode rounding(mode);
    volatile long double scaled = power < 0 ? value * scale : value / scale;
    n = std::nearbyint(scaled);
  }
  return double(power < 0 ? n / scale : n * scale);
}

// Replaces every occurrence of `pattern`, compared without case, by `replacement`.
String ReplaceAllIgnoreCase(const String& text, StringView pattern, StringView replacement) {
  const String upperText = UpperCase(text);
  const String upperPattern = UpperCase(pattern);
  String out;
  size_t from = 0;
  for (size_t at; (at = upperText.find(upperPattern, from)) != String::npos;
       from = at + pattern.size()) {
    out.append(text, from, at - from);
    out += replacement;
  }
  out.append(text, from);
  return out;
}

// Reads `text` as a date in the short date format of the process-wide settings: day, month and
// year in that format's order, separated by the date separator, blanks around. Two numbers are
// day and month of the current year; a year of one or two digits falls within the 100 years
// that start 50 years before the current one. Answers false unless the date is a real one.
bool TryStrToDate(StringView text, TDateTime& date) {
  const TFormatSettings& fs = FormatSettings();
  String order;  // "DMY", "MDY" or "YMD", from the short date format
  for (char16_t c : fs.ShortDateFormat) {
    const char16_t u = UpCaseChar(c);
    if ((u == u'D' || u == u'M' || u == u'Y') && order.find(u) == String::npos) order += u;
  }
  if (order.size() != 3) order = u"DMY";

  const String t = Trim(text);
  int values[3] = {0, 0, 0};
  size_t lengths[3] = {0, 0, 0};
  size_t count = 0, i = 0;
  while (count < 3) {
    size_t digits = 0;
    int value = 0;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i, ++digits) {
      if (digits == 4) return false;
      value = value * 10 + (t[i] - u'0');
    }
    if (digits == 0) return false;
    values[count] = value;
    lengths[count++] = digits;
    if (i == t.size()) break;
    if (t[i] != fs.DateSeparator) return false;
    ++i;
  }
  if (i != t.size() || count < 2) return false;

  const TDateTime now = platform::Env::Default().LocalTime();
  TDateTime result;
  result.Year = now.Year;
  size_t yearLength = 4;
  const String fields = count == 3 ? order : String(order).erase(order.find(u'Y'), 1);
  for (size_t k = 0; k < count; ++k) {
    if (fields[k] == u'D') result.Day = values[k];
    if (fields[k] == u'M') result.Month = values[k];
    if (fields[k] == u'Y') {
      result.Year = values[k];
      yearLength = lengths[k];
    }
  }
  if (yearLength <= 2) {
    const int pivot = now.Year - 50;
    result.Year += pivot / 100 * 100;
    if (result.Year < pivot) result.Year += 100;
  }
  if (!IsValidDateTime(result)) return false;
  date = result;
  return true;
}

// 1-based position of the first `what` in `s`, 0 when absent.
size_t Pos(const std::string& s, std::string_view what) {
  const size_t at = s.find(what);
  return at == std::string::npos ? 0 : at + 1;
}

bool Adjacent(size_t a, size_t b) { return (a > b ? a - b : b - a) == 1; }

}  // namespace

double TUtil::ArredondaPorDecimal(double valor, int32_t casasDecimais) {
  const long double f = std::pow(10.0L, casasDecimais);
  const long double product = valor * f;
  // A product beyond the double range has no decimal text either: StrToFloat refuses "INF".
  const double scaled = std::isnan(product) ? std::numeric_limits<double>::quiet_NaN()
                        : std::fabs(product) <= DBL_MAX
                            ? double(product)
                            : std::copysign(HUGE_VAL, double(product > 0 ? 1 : -1));
  // Through the 15-digit text, so that 2.675 x 100 counts as exactly 267.5.
  const double v = StrToFloat(FloatToStr(scaled));
  double whole;
  const double fraction = std::modf(v, &whole);
  long double i = whole;
  if (fraction >= 0.5)
    i += 1;
  else if (fraction <= -0.5)
    i -= 1;
  // A factor too small for extended precision: any value rounds to zero at that position.
  if (f == 0) return 0.0 * valor;
  return double(i / f);
}

double TUtil::Arredondar(double Valor, int32_t Dec) { return ArredondaPorDecimal(Valor, Dec); }

double TUtil::RoundTo5(double Valor, int32_t Casas) {
  const String text = Trim(FloatToStr(Valor));
  const size_t comma = text.find(u',');
  if (comma == String::npos) return Valor;
  const String decimals = text.substr(comma + 1);
  const uint64_t d = uint64_t(std::abs(int64_t(Casas)));
  std::optional<int> mode;  // none: the caller's current mode
  if (decimals.size() > d) mode = decimals[size_t(d)] < u'5' ? FE_TONEAREST : FE_UPWARD;
  return RoundToPowerOfTen(Valor, Casas, mode);
}

String TUtil::FormatFloatToStr2Decimal(double Value) {
  return FloatToStrF(Value, TFloatFormat::ffNumber, 11, 2);
}

String TUtil::StrZero(String Zeros, int32_t Quant) {
  if (Quant <= 0 || Zeros.size() >= size_t(Quant)) return Zeros;
  return String(size_t(Quant) - Zeros.size(), u'0') + Zeros;
}

String TUtil::RemoveChrInvalidos(String str) {
  String out;
  out.reserve(str.size());
  for (char16_t c : str)
    if (c != u'"') out.push_back(c);
  return out;
}

String TUtil::FormataSQLEspacos(String texto) {
  if (texto.empty()) return texto;
  for (const char16_t* word : {u" dos ", u" do ", u" de ", u" da ", u" das "})
    texto = ReplaceAllIgnoreCase(texto, word, u" ");
  return ReplaceAllIgnoreCase(texto, u" ", u"%");
}

TVariant TUtil::ifthen(bool cond, TVariant aTrue, TVariant aFalse) { return cond ? aTrue : aFalse; }

bool TUtil::isDate(String Data) {
  TDateTime date;
  return TryStrToDate(Data, date);
}

String TUtil::MostraData() {
  static const char16_t* const kDayNames[7] = {u"Domingo",      u"Segunda-feira", u"Terça-feira",
                                               u"Quarta-feira", u"Quinta-feira",  u"Sexta-feira",
                                               u"Sábado"};
  TDateTime today = platform::Env::Default().LocalTime();
  today.Hour = today.Minute = today.Second = today.Millisecond = 0;
  return kDayNames[today.DayOfWeek()] + String(u" ") +
         FormatDateTime(FormatSettings().ShortDateFormat, today);
}

String TUtil::MostraHora() {
  return FormatDateTime(FormatSettings().LongTimeFormat, platform::Env::Default().LocalTime());
}

String TUtil::LeituraLinhaArquivo(String texto, String Caracter, int32_t Posicao) {
  String field;
  int64_t counter = 0;
  for (char16_t c : texto) {
    // Only a one-character separator can equal a single character.
    if (Caracter.size() == 1 && c == Caracter[0]) {
      if (++counter == Posicao) return field;
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  return field;
}

bool TUtil::ValidaEMail(const String& EMailIn) {
  // Compared as bytes of the single-byte code page, at most 255 of them.
  std::string s = ToAnsi(EMailIn);
  if (s.size() > 255) s.resize(255);
  if (s.empty()) return true;

  const size_t len = s.size();
  const size_t at = Pos(s, "@");
  const size_t dot = Pos(s, ".");
  if (at == 0 || dot == 0 || at == 1 || at == len || dot == 1 || dot == len ||
      s.find(' ') != std::string::npos || Adjacent(at, dot))
    return false;

  static const unsigned char kInvalid[] = {33,  35,  36,  37,  38,  40,  41,  42,  43,  61,
                                           44,  59,  58,  60,  62,  126, 94,  63,  47,  124,
                                           91,  93,  123, 125, 96,  168, 167, 172, 162, 185,
                                           178, 179, 163, 180, 231, 199, 186, 170, 176};
  bool invalid = false;
  for (unsigned char c : kInvalid) invalid |= s.find(char(c)) != std::string::npos;
  invalid |= s.find("..") != std::string::npos;
  invalid |= s.find('@', at) != std::string::npos;  // a second at sign
  invalid |= s.back() == '.';
  invalid |= s.front() == '.' || s.front() == '_' || s.front() == '-';
  invalid |= Adjacent(Pos(s, "com"), at);
  invalid |= Adjacent(Pos(s, "-"), at);
  invalid |= Adjacent(Pos(s, "_"), at);
  return !invalid;
}
