#include "core/String.h"

#include "core/Exception.h"

char16_t UpCaseChar(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
  if (c == 0xFF) return 0x178;
  return c;
}

char16_t LowCaseChar(char16_t c) {
  if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  if (c == 0x178) return 0xFF;
  return c;
}

String UpperCase(StringView s) {
  String out(s);
  for (auto& c : out) c = UpCaseChar(c);
  return out;
}

String LowerCase(StringView s) {
  String out(s);
  for (auto& c : out) c = LowCaseChar(c);
  return out;
}

bool SameText(StringView a, StringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpCaseChar(a[i]) != UpCaseChar(b[i])) return false;
  return true;
}

String Trim(StringView s) { return TrimLeft(TrimRight(s)); }

String TrimLeft(StringView s) {
  size_t i = 0;
  while (i < s.size() && s[i] <= u' ') ++i;
  return String(s.substr(i));
}

String TrimRight(StringView s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] <= u' ') --n;
  return String(s.substr(0, n));
}

String IntToStr(int64_t value) { return AsciiToString(std::to_string(value)); }

String IntToHex(uint64_t value, int digits) {
  static const char16_t* kHex = u"0123456789ABCDEF";
  String out;
  do {
    out.insert(out.begin(), kHex[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (digits > int(out.size())) out.insert(0, size_t(digits) - out.size(), u'0');
  return out;
}

bool TryStrToInt64(StringView s, int64_t& out) {
  size_t i = 0, n = s.size();
  while (i < n && s[i] == u' ') ++i;
  while (n > i && s[n - 1] == u' ') --n;
  bool neg = false;
  if (i < n && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
  unsigned base = 10;
  if (i < n && s[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= n) return false;
  uint64_t v = 0;
  const uint64_t limit = neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  for (; i < n; ++i) {
    const char16_t c = s[i];
    unsigned d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      return false;
    if (v > (limit - d) / base) return false;
    v = v * base + d;
  }
  out = neg ? int64_t(0 - v) : int64_t(v);
  return true;
}

int64_t StrToInt64(StringView s) {
  int64_t v;
  if (!TryStrToInt64(s, v))
    throw EConvertError(u"'" + String(s) + u"' is not a valid integer value");
  return v;
}

int32_t StrToInt(StringView s) {
  int64_t v;
  if (!TryStrToInt64(s, v) || v < INT32_MIN || v > INT32_MAX)
    throw EConvertError(u"'" + String(s) + u"' is not a valid integer value");
  return int32_t(v);
}

int32_t StrToIntDef(StringView s, int32_t def) {
  int64_t v;
  if (!TryStrToInt64(s, v) || v < INT32_MIN || v > INT32_MAX) return def;
  return int32_t(v);
}

String AsciiToString(std::string_view ascii) { return String(ascii.begin(), ascii.end()); }
