#include "core/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/Exception.h"
#include "core/FormatSettings.h"

namespace {

// A finite non-negative value as decimal digits: value = 0.D1D2D3... * 10^(Exponent).
struct TDecimal {
  std::string Digits;  // no leading zeros; empty for zero
  int Exponent = 0;    // digits before the decimal point
};

// The value's first 18 significant digits, the precision of the platform's extended type, from
// which every float text is rounded once (half away from zero) to the digits it shows.
TDecimal ToDecimal(double value) {
  TDecimal d;
  if (value == 0) return d;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17e", value);
  std::string s(buf);
  const size_t e = s.find('e');
  for (size_t i = 0; i < e; ++i)
    if (s[i] >= '0' && s[i] <= '9') d.Digits.push_back(s[i]);
  d.Exponent = std::stoi(s.substr(e + 1)) + 1;
  while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
  return d;
}

// Keeps the first `keep` significant digits, rounding half up on the next one; keep <= 0 leaves
// zero or, when the first dropped digit is 5 or more, one unit of the next higher position.
void RoundDigits(TDecimal& d, int keep) {
  if (keep >= int(d.Digits.size())) return;
  if (keep < 0) {
    d.Digits.clear();
    return;
  }
  const bool up = d.Digits[size_t(keep)] >= '5';
  d.Digits.resize(size_t(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.Digits[size_t(i)] == '9') d.Digits[size_t(i--)] = '0';
    if (i < 0) {
      d.Digits.insert(d.Digits.begin(), '1');
      ++d.Exponent;
    } else {
      ++d.Digits[size_t(i)];
    }
  }
  while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
}

String WithThousands(const std::string& intPart) {
  String out;
  const char16_t sep = FormatSettings().ThousandSeparator;
  for (size_t i = 0; i < intPart.size(); ++i) {
    if (i > 0 && (intPart.size() - i) % 3 == 0 && sep != 0) out.push_back(sep);
    out.push_back(char16_t(intPart[i]));
  }
  return out;
}

String FixedText(const TDecimal& d, int decimals, bool thousands) {
  std::string intPart, frac;
  for (int i = 0; i < d.Exponent; ++i)
    intPart.push_back(i < int(d.Digits.size()) ? d.Digits[i] : '0');
  if (intPart.empty())
    intPart.push_back('0');  // not `= "0"`: GCC 12 -Wrestrict false positive at -O3
  for (int i = 0; i < decimals; ++i) {
    const int idx = d.Exponent + i;
    frac.push_back(idx >= 0 && idx < int(d.Digits.size()) ? d.Digits[idx] : '0');
  }
  String out = thousands ? WithThousands(intPart) : AsciiToString(intPart);
  if (decimals > 0) {
    out.push_back(FormatSettings().DecimalSeparator);
    out += AsciiToString(frac);
  }
  return out;
}

// Mantissa d.ddd with `mantDecimals` decimals (or all digits when -1), then "E", sign, exponent.
String ExponentText(const TDecimal& d, int mantDecimals, bool forcePlus, int expDigits) {
  std::string digits = d.Digits.empty() ? "0" : d.Digits;
  String out;
  out.push_back(char16_t(digits[0]));
  const int n = mantDecimals < 0 ? int(digits.size()) - 1 : mantDecimals;
  if (n > 0) {
    out.push_back(FormatSettings().DecimalSeparator);
    for (int i = 1; i <= n; ++i) out.push_back(i < int(digits.size()) ? digits[i] : '0');
  }
  const int exp = d.Digits.empty() ? 0 : d.Exponent - 1;
  out += u"E";
  if (exp < 0)
    out += u"-";
  else if (forcePlus)
    out += u"+";
  std::string e = std::to_string(std::abs(exp));
  while (int(e.size()) < expDigits) e.insert(e.begin(), '0');
  return out + AsciiToString(e);
}

String FloatText(double value, TFloatFormat format, int precision, int digits) {
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value > 0 ? u"INF" : u"-INF";
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  const bool negative = std::signbit(value) && value != 0;
  TDecimal d = ToDecimal(std::fabs(value));
  String body;
  switch (format) {
    case TFloatFormat::ffGeneral:
      RoundDigits(d, precision);
      if (d.Digits.empty())
        body = u"0";
      else if (d.Exponent > precision || d.Exponent < -4)
        body = ExponentText(d, -1, false, digits);
      else
        body = FixedText(d, std::max(0, int(d.Digits.size()) - d.Exponent), false);
      break;
    case TFloatFormat::ffExponent:
      RoundDigits(d, precision);
      body = ExponentText(d, precision - 1, true, digits);
      break;
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
      digits = std::clamp(digits, 0, 18);  // Delphi's range for decimals
      // One rounding, at whichever comes first: the precision or the requested decimals.
      RoundDigits(d, std::min(precision, d.Exponent + digits));
      if (d.Exponent > precision)
        body = ExponentText(d, precision - 1, true, 0);
      else
        body = FixedText(d, digits, format == TFloatFormat::ffNumber);
      break;
  }
  const bool allZero = body.find_first_not_of(u"0,.") == String::npos;
  return (negative && !allZero ? u"-" : u"") + body;
}

[[noreturn]] void Invalid(StringView fmt) {
  throw EConvertError(u"Format '" + String(fmt) + u"' invalid or incompatible with argument");
}

}  // namespace

String FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatText(value, format, precision, digits);
}

String FloatToStr(double value) { return FloatText(value, TFloatFormat::ffGeneral, 15, 0); }

bool TryStrToFloat(StringView text, double& value) {
  const String t = Trim(text);
  const char16_t decimal = FormatSettings().DecimalSeparator;
  // Rewritten as the locale-independent form that std::from_chars reads.
  std::string ascii;
  size_t i = 0;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
    if (t[i] == u'-') ascii.push_back('-');
    ++i;
  }
  size_t mantissaDigits = 0;
  bool seenDecimal = false;
  for (; i < t.size(); ++i) {
    const char16_t c = t[i];
    if (c >= u'0' && c <= u'9') {
      ascii.push_back(char(c));
      ++mantissaDigits;
    } else if (c == decimal && !seenDecimal) {
      ascii.push_back('.');
      seenDecimal = true;
    } else {
      break;
    }
  }
  if (mantissaDigits == 0) return false;
  if (i < t.size() && (t[i] == u'E' || t[i] == u'e')) {
    ascii.push_back('e');
    ++i;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ascii.push_back(char(t[i++]));
    size_t expDigits = 0;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i, ++expDigits)
      ascii.push_back(char(t[i]));
    if (expDigits == 0) return false;
  }
  if (i != t.size()) return false;
  double parsed = 0;
  const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), parsed);
  if (ec != std::errc() || end != ascii.data() + ascii.size()) return false;
  value = parsed;
  return true;
}

double StrToFloat(StringView text) {
  double value;
  if (!TryStrToFloat(text, value))
    throw EConvertError(u"'" + String(text) + u"' is not a valid floating point value");
  return value;
}

String Format(StringView fmt, std::initializer_list<TVarRec> argList) {
  const TVarRec* args = argList.begin();
  const size_t argCount = argList.size();
  size_t next = 0;
  String out;
  auto takeInt = [&]() -> int64_t {
    if (next >= argCount) Invalid(fmt);
    const auto& v = args[next++].Value();
    if (auto p = std::get_if<int64_t>(&v)) return *p;
    if (auto p = std::get_if<uint64_t>(&v)) return int64_t(*p);
    Invalid(fmt);
  };
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != u'%') {
      out.push_back(fmt[i]);
      continue;
    }
    if (++i >= fmt.size()) Invalid(fmt);
    if (fmt[i] == u'%') {
      out.push_back(u'%');
      continue;
    }
    // [index:]
    size_t save = i;
    int64_t number = -1;
    auto readNumber = [&]() -> int64_t {
      if (i < fmt.size() && fmt[i] == u'*') {
        ++i;
        // Taken from an argument: held to the same bound as written digits.
        const int64_t n = takeInt();
        if (n > 100000) Invalid(fmt);
        return n;
      }
      int64_t n = -1;
      while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
        n = (n < 0 ? 0 : n * 10) + (fmt[i] - u'0');
        if (n > 100000) Invalid(fmt);
        ++i;
      }
      return n;
    };
    // An argument index is digits followed by ":" (never "*", which would take an argument).
    while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
      number = (number < 0 ? 0 : number * 10) + (fmt[i] - u'0');
      if (number > 100000) Invalid(fmt);
      ++i;
    }
    if (i < fmt.size() && fmt[i] == u':') {
      next = size_t(number < 0 ? 0 : number);
      ++i;
    } else {
      i = save;
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == u'-') {
      left = true;
      ++i;
    }
    int64_t width = readNumber();
    int64_t prec = -1;
    if (i < fmt.size() && fmt[i] == u'.') {
      ++i;
      prec = readNumber();
      if (prec < 0) prec = 0;
    }
    if (i >= fmt.size()) Invalid(fmt);
    const char16_t type = UpCaseChar(fmt[i]);
    if (next >= argCount) Invalid(fmt);
    const auto& v = args[next++].Value();
    String text;
    switch (type) {
      case u'D':
      case u'U': {
        String digits;
        bool neg = false;
        if (auto p = std::get_if<int64_t>(&v)) {
          if (type == u'U')
            digits = AsciiToString(std::to_string(uint32_t(*p)));
          else {
            neg = *p < 0;
            digits = AsciiToString(std::to_string(*p < 0 ? 0 - uint64_t(*p) : uint64_t(*p)));
          }
        } else if (auto q = std::get_if<uint64_t>(&v)) {
          digits = AsciiToString(std::to_string(*q));
        } else {
          Invalid(fmt);
        }
        if (prec > int64_t(digits.size())) digits.insert(0, size_t(prec) - digits.size(), u'0');
        text = (neg ? u"-" : u"") + digits;
        break;
      }
      case u'X': {
        uint64_t n;
        if (auto p = std::get_if<int64_t>(&v))
          n = (*p < 0 && *p >= INT32_MIN) ? uint32_t(*p) : uint64_t(*p);
        else if (auto q = std::get_if<uint64_t>(&v))
          n = *q;
        else
          Invalid(fmt);
        text = IntToHex(n, int(prec < 0 ? 0 : prec));
        break;
      }
      case u'S': {
        auto p = std::get_if<String>(&v);
        if (!p) Invalid(fmt);
        text = prec >= 0 && size_t(prec) < p->size() ? p->substr(0, size_t(prec)) : *p;
        break;
      }
      case u'P': {
        auto p = std::get_if<const void*>(&v);
        if (!p) Invalid(fmt);
        text = IntToHex(uint64_t(reinterpret_cast<uintptr_t>(*p)), int(sizeof(void*) * 2));
        break;
      }
      case u'E':
      case u'F':
      case u'G':
      case u'N':
      case u'M': {
        double value;
        if (auto p = std::get_if<double>(&v))
          value = *p;
        else if (auto q = std::get_if<int64_t>(&v))
          value = double(*q);
        else
          Invalid(fmt);
        if (type == u'E')
          text = FloatText(value, TFloatFormat::ffExponent, int(prec < 0 ? 15 : prec), 3);
        else if (type == u'F')
          text = FloatText(value, TFloatFormat::ffFixed, 18, int(prec < 0 ? 2 : prec));
        else if (type == u'G')
          text = FloatText(value, TFloatFormat::ffGeneral, int(prec < 0 ? 15 : prec), 3);
        else if (type == u'N')
          text = FloatText(value, TFloatFormat::ffNumber, 18, int(prec < 0 ? 2 : prec));
        else
          text = FormatSettings().CurrencyString + u" " +
                 FloatText(value, TFloatFormat::ffNumber, 18, int(prec < 0 ? 2 : prec));
        break;
      }
      default: Invalid(fmt);
    }
    if (width > int64_t(text.size())) {
      const String pad(size_t(width) - text.size(), u' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}
