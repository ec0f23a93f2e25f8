#include "archive/extract/ZMArgSplitter.h"

#include "archive/extract/ZMPaths.h"
#include "core/DateTime.h"
#include "core/FormatSettings.h"
#include "platform/Env.h"

namespace {

const StringView kAllAllowed = u"<>CDEFJNOSTX";

bool IsBlank(char16_t c) { return c <= u' '; }

String Replace(StringView s, char16_t from, char16_t to) {
  String out(s);
  for (auto& c : out)
    if (c == from) c = to;
  return out;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Days since 0001-01-01 of a calendar date (proleptic Gregorian).
int64_t DayNumber(int y, int m, int d) {
  static const int kCum[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int64_t yy = y - 1;
  int64_t n = yy * 365 + yy / 4 - yy / 100 + yy / 400 + kCum[m - 1] + d - 1;
  if (m > 2 && IsLeapYear(y)) ++n;
  return n;
}

void FromDayNumber(int64_t n, int& y, int& m, int& d) {
  y = int(n / 366) + 1;
  while (DayNumber(y + 1, 1, 1) <= n) ++y;
  m = 1;
  while (m < 12 && DayNumber(y, m + 1, 1) <= n) ++m;
  d = int(n - DayNumber(y, m, 1)) + 1;
}

}  // namespace

uint32_t ZMDateTimeToDos(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980 || year > 2107) return 0;
  const uint32_t date = uint32_t(((year - 1980) << 9) | (month << 5) | day);
  const uint32_t time = uint32_t((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

bool ZMParseLocalDate(StringView text, int& year, int& month, int& day, int& hour, int& minute,
                      int& second) {
  const TFormatSettings& fs = FormatSettings();
  // The order of day, month and year as the short date format names them.
  String order;
  for (char16_t c : LowerCase(fs.ShortDateFormat))
    if ((c == u'd' || c == u'm' || c == u'y') && order.find(c) == String::npos) order += c;
  if (order.size() != 3) order = u"dmy";
  const String t = Trim(text);
  size_t pos = 0;
  auto number = [&](int maxDigits, int& out) {
    size_t n = 0;
    out = 0;
    while (pos < t.size() && IsDigit(t[pos]) && int(n) < maxDigits)
      out = out * 10 + (t[pos++] - u'0'), ++n;
    return n > 0;
  };
  int parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= t.size() || t[pos] != fs.DateSeparator) return false;
      ++pos;
    }
    if (!number(order[i] == u'y' ? 4 : 2, parts[i])) return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (order[i] == u'd') day = parts[i];
    if (order[i] == u'm') month = parts[i];
    if (order[i] == u'y') year = parts[i] < 100 ? 2000 + parts[i] : parts[i];
  }
  hour = minute = second = 0;
  while (pos < t.size() && IsBlank(t[pos])) ++pos;
  if (pos < t.size()) {
    if (!number(2, hour)) return false;
    if (pos >= t.size() || t[pos] != fs.TimeSeparator) return false;
    ++pos;
    if (!number(2, minute)) return false;
    if (pos < t.size() && t[pos] == fs.TimeSeparator) {
      ++pos;
      if (!number(2, second)) return false;
    }
    if (pos != t.size()) return false;
  }
  TDateTime dt;
  dt.Year = year, dt.Month = month, dt.Day = day, dt.Hour = hour, dt.Minute = minute,
  dt.Second = second;
  return IsValidDateTime(dt);
}

TZMArgSplitter::TZMArgSplitter() : FAllow(kAllAllowed) {}

void TZMArgSplitter::Clear() {
  FArgs.clear();
  FFound.clear();
  FMain.clear();
  FErrorMsg.clear();
  FError = ZasNone;
}

void TZMArgSplitter::SetAllow(StringView value) {
  const String up = UpperCase(value);
  for (char16_t c : up) {
    if (kAllAllowed.find(c) == StringView::npos) {
      FError = ZasInvalid;
      FErrorMsg = String(1, c);
      return;
    }
  }
  FAllow = up;
  Split();
}

void TZMArgSplitter::SetOptions(unsigned options) {
  if (options == FOptions) return;
  FOptions = options;
  Split();
}

void TZMArgSplitter::SetRaw(StringView line) {
  if (line == FRaw) return;
  FRaw = String(line);
  Split();
}

bool TZMArgSplitter::Allowed(char16_t c) const { return FAllow.find(c) != String::npos; }

bool TZMArgSplitter::Has(char16_t option) const {
  return FFound.find(UpCaseChar(option)) != String::npos;
}

String TZMArgSplitter::Arg(char16_t option) const {
  const size_t i = FFound.find(UpCaseChar(option));
  return i == String::npos ? String() : FArgs[i];
}

void TZMArgSplitter::Record(char16_t letter, const String& value) {
  FFound += letter;
  FArgs.push_back(value);
}

bool TZMArgSplitter::Fail(TZASErrors error, StringView msg) {
  FError = error;
  FErrorMsg = String(msg);
  return false;
}

void TZMArgSplitter::Split() {
  Clear();
  const StringView s = FRaw;
  const bool lessAllowed = Allowed(u'<');
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i >= s.size()) break;
    // A blank-delimited "::" at the start of a token ends the line.
    if (s.substr(i, 2) == u"::" && (i + 2 == s.size() || IsBlank(s[i + 2]))) break;
    if (lessAllowed && s[i] == u'<') {
      Record(u'<', String(s.substr(i + 1)));
      break;
    }
    const size_t start = i;
    String token;
    bool sawBlank = false;
    while (i < s.size()) {
      const char16_t c = s[i];
      if (c == u'"') {
        const size_t close = s.find(u'"', i + 1);
        const size_t end = close == StringView::npos ? s.size() : close;
        token.append(s.substr(i + 1, end - i - 1));
        i = close == StringView::npos ? s.size() : close + 1;
        sawBlank = false;
        continue;
      }
      if (i > start && c == u'/' && sawBlank) break;
      if (i > start && lessAllowed && c == u'<') break;
      if (i > start && sawBlank && s.substr(i, 2) == u"::" &&
          (i + 2 == s.size() || IsBlank(s[i + 2])))
        break;
      sawBlank = IsBlank(c);
      token += c;
      ++i;
    }
    while (!token.empty() && IsBlank(token.back())) token.pop_back();
    const bool ok = (s[start] == u'/') ? DoSwitch(token, s.substr(start + 1)) : DoMain(token);
    if (!ok) return;
  }
}

bool TZMArgSplitter::DoSwitch(const String& token, StringView restOfLine) {
  if (token.size() < 2) return Fail(ZasInvalid, restOfLine);
  const char16_t letter = UpCaseChar(token[1]);
  if (!Allowed(letter) || letter == u'<' || letter == u'>') return Fail(ZasDisallowed, token);
  if (Has(letter)) return Fail(ZasDuplicate, token);
  const StringView after = StringView(token).substr(2);

  if (letter == u'J' || letter == u'N' || letter == u'S' || letter == u'T') {
    if (after.empty()) {
      Record(letter, u"+");
      return true;
    }
    if (after.size() == 1 && (after[0] == u'+' || after[0] == u'-')) {
      Record(letter, String(after));
      return true;
    }
    return Fail(ZasInvalid, token);
  }

  String value;
  if (!after.empty()) {
    if (after[0] != u':') return Fail(ZasInvalid, token);
    value = Trim(after.substr(1));
  }
  if (value.empty()) {
    if (letter == u'E') {
      Record(letter, u"|");
      return true;
    }
    if (letter == u'F') {
      Record(letter, String());
      return true;
    }
    return Fail(ZasInvalid, token);
  }

  switch (letter) {
    case u'C':
      if (value.size() != 1 || !IsDigit(value[0])) return Fail(ZasBad, token);
      break;
    case u'D': {
      String prefix = u">";
      StringView rest = value;
      if (rest[0] == u'<' || rest[0] == u'>') {
        prefix = String(1, rest[0]);
        rest.remove_prefix(1);
      }
      uint32_t dos = 0;
      if (rest.size() >= 3 && rest[0] == u'-') {
        const StringView digits = rest.substr(1, 6);
        int64_t days = 0;
        for (char16_t c : digits) {
          if (!IsDigit(c)) return Fail(ZasBad, token);
          days = days * 10 + (c - u'0');
        }
        const TDateTime now = platform::Env::Default().LocalTime();
        int y, m, d;
        FromDayNumber(DayNumber(now.Year, now.Month, now.Day) - days, y, m, d);
        dos = ZMDateTimeToDos(y, m, d, 0, 0, 0);
      } else {
        int y = 0, m = 0, d = 0, hh = 0, nn = 0, ss = 0;
        if (!ZMParseLocalDate(rest, y, m, d, hh, nn, ss)) return Fail(ZasBad, token);
        dos = ZMDateTimeToDos(y, m, d, hh, nn, ss);
      }
      if (dos == 0) return Fail(ZasBad, token);
      value = prefix + u"$" + IntToHex(dos, 8);
      break;
    }
    case u'E': value = Replace(value, u'/', u'\\'); break;
    case u'F':
      if (value != u".") {
        value = Replace(value, u'/', u'\\');
        if (CleanPath(value, false) != ZCP_OK) return Fail(ZasBad, token);
      }
      break;
    case u'O': {
      char16_t o = UpCaseChar(value[0]);
      if (o == u'+') o = u'A';
      if (o != u'A' && o != u'N' && o != u'O' && o != u'Y') return Fail(ZasInvalid, token);
      value = String(1, o);
      break;
    }
    case u'X': {
      const size_t sep = value.find(u"::");
      if (sep == String::npos) return Fail(ZasInvalid, token);
      const String oldPart = Trim(Replace(StringView(value).substr(0, sep), u'\\', u'/'));
      const String newPart = Trim(Replace(StringView(value).substr(sep + 2), u'\\', u'/'));
      if (oldPart.empty() && newPart.empty()) {
        FError = ZasIgnored;  // dropped without error
        return true;
      }
      value = oldPart + u"::" + newPart;
      break;
    }
    default: break;
  }
  Record(letter, value);
  return true;
}

bool TZMArgSplitter::DoMain(const String& token) {
  const size_t gg = Allowed(u'>') ? token.find(u">>") : String::npos;
  if (gg == String::npos) {
    FMain = token;
    return true;
  }
  FMain = Trim(StringView(token).substr(0, gg));
  const String folders = TrimLeft(StringView(token).substr(gg + 2));
  const bool multi = FOptions & (1u << ZaoMultiSpec);
  const bool wild = FOptions & (1u << ZaoWildSpec);
  String cleaned;
  size_t pos = 0;
  while (true) {
    size_t bar = multi ? folders.find(u'|', pos) : String::npos;
    if (bar == String::npos) bar = folders.size();
    String one = String(StringView(folders).substr(pos, bar - pos));
    const int st = CleanPath(one, false);
    if (!(st == ZCP_OK || (wild && st == ZCP_WILD))) return Fail(ZasBad, token);
    if (!cleaned.empty()) cleaned += u'|';
    cleaned += one;
    if (bar >= folders.size()) break;
    pos = bar + 1;
  }
  Record(u'>', cleaned);
  return true;
}
