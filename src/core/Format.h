// Delphi-style Format for the system's printf-like texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <variant>

#include "core/String.h"

// One argument of Format: an integer, an unsigned integer, a floating value, a text or a pointer.
class TVarRec {
 public:
  TVarRec(int v) : FValue(int64_t(v)) {}
  TVarRec(long v) : FValue(int64_t(v)) {}
  TVarRec(long long v) : FValue(int64_t(v)) {}
  TVarRec(unsigned v) : FValue(uint64_t(v)) {}
  TVarRec(unsigned long v) : FValue(uint64_t(v)) {}
  TVarRec(unsigned long long v) : FValue(uint64_t(v)) {}
  TVarRec(double v) : FValue(v) {}
  TVarRec(const String& v) : FValue(v) {}
  TVarRec(StringView v) : FValue(String(v)) {}
  TVarRec(const char16_t* v) : FValue(String(v)) {}
  TVarRec(const void* v) : FValue(v) {}

  const std::variant<int64_t, uint64_t, double, String, const void*>& Value() const {
    return FValue;
  }

 private:
  std::variant<int64_t, uint64_t, double, String, const void*> FValue;
};

// Formats `fmt` as Delphi's Format does: %[index:][-][width][.prec]type with types
// d u x X s e f g n m p and %% for a percent sign; "*" takes width or precision from the
// arguments. Numbers use the process-wide separators (core/FormatSettings.h).
// A directive whose argument is missing or of the wrong kind throws EConvertError
// "Format '%s' invalid or incompatible with argument".
String Format(StringView fmt, std::initializer_list<TVarRec> args);

// Float text as Delphi's FloatToStrF: general (precision significant digits, shortest form),
// fixed and number (with thousands separators) styles.
enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };
String FloatToStrF(double value, TFloatFormat format, int precision, int digits);
// FloatToStr: general format with 15 significant digits.
String FloatToStr(double value);

// Reads a float text as Delphi's StrToFloat: blanks around, an optional sign, digits with the
// process-wide decimal separator (no thousands separators), an optional exponent ("E", sign,
// digits). TryStrToFloat answers false for anything else, including INF, NAN and values beyond
// the double range; StrToFloat throws EConvertError "'%s' is not a valid floating point value".
bool TryStrToFloat(StringView text, double& value);
double StrToFloat(StringView text);
