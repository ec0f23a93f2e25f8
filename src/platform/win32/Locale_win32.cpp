// The user's regional settings on Windows (GetLocaleInfoEx), in the form the process-wide format
// settings keep them: Windows' date and time patterns turned into FormatDateTime's letters.
#include "platform/win32/Locale_win32.h"

#include <iterator>

namespace platform::win32 {

namespace {

// Copies a quoted literal ('...') as it is; answers the index after it.
size_t CopyQuoted(StringView pattern, size_t i, String& out) {
  const size_t close = pattern.find(u'\'', i + 1);
  const size_t end = close == StringView::npos ? pattern.size() : close + 1;
  out += pattern.substr(i, end - i);
  return end;
}

bool ReadText(const wchar_t* locale, LCTYPE type, String& text) {
  wchar_t buffer[256];
  const int n = ::GetLocaleInfoEx(locale, type, buffer, int(std::size(buffer)));
  if (n <= 0) return false;
  text = FromWide(buffer, size_t(n - 1));  // less the terminating zero
  return true;
}

bool ReadChar(const wchar_t* locale, LCTYPE type, char16_t& c) {
  String text;
  if (!ReadText(locale, type, text) || text.empty()) return false;
  c = text[0];
  return true;
}

}  // namespace

String DelphiDatePattern(StringView windows) {
  String out;
  for (size_t i = 0; i < windows.size();) {
    const char16_t c = windows[i];
    if (c == u'\'') {
      i = CopyQuoted(windows, i, out);
      continue;
    }
    if (c == u'M') {
      out += u'm';
    } else if (c != u'g') {  // the era has no letter of its own there
      out += c;
    }
    ++i;
  }
  return Trim(out);
}

String DelphiTimePattern(StringView windows) {
  String out;
  for (size_t i = 0; i < windows.size();) {
    const char16_t c = windows[i];
    if (c == u'\'') {
      i = CopyQuoted(windows, i, out);
      continue;
    }
    if (c == u't') {
      while (i < windows.size() && windows[i] == u't') ++i;
      out += u"AMPM";
      continue;
    }
    out += c == u'H' ? u'h' : c == u'm' ? u'n' : c;
    ++i;
  }
  return Trim(out);
}

bool ReadFormatSettings(const wchar_t* locale, TFormatSettings& settings) {
  TFormatSettings s = settings;
  String shortDate, longDate, shortTime, longTime;
  bool ok = ReadChar(locale, LOCALE_SDECIMAL, s.DecimalSeparator) &&
            ReadChar(locale, LOCALE_STHOUSAND, s.ThousandSeparator) &&
            ReadChar(locale, LOCALE_SDATE, s.DateSeparator) &&
            ReadChar(locale, LOCALE_STIME, s.TimeSeparator) &&
            ReadText(locale, LOCALE_SSHORTDATE, shortDate) &&
            ReadText(locale, LOCALE_SLONGDATE, longDate) &&
            ReadText(locale, LOCALE_SSHORTTIME, shortTime) &&
            ReadText(locale, LOCALE_STIMEFORMAT, longTime) &&
            ReadText(locale, LOCALE_S1159, s.TimeAMString) &&
            ReadText(locale, LOCALE_S2359, s.TimePMString) &&
            ReadText(locale, LOCALE_SCURRENCY, s.CurrencyString);
  for (int m = 0; ok && m < 12; ++m)
    ok = ReadText(locale, LOCALE_SMONTHNAME1 + m, s.LongMonthNames[m]) &&
         ReadText(locale, LOCALE_SABBREVMONTHNAME1 + m, s.ShortMonthNames[m]);
  // Windows counts the days from Monday (SDAYNAME1); the settings from Sunday.
  for (int d = 0; ok && d < 7; ++d)
    ok = ReadText(locale, LOCALE_SDAYNAME1 + (d + 6) % 7, s.LongDayNames[d]) &&
         ReadText(locale, LOCALE_SABBREVDAYNAME1 + (d + 6) % 7, s.ShortDayNames[d]);
  if (!ok) return false;
  s.ShortDateFormat = DelphiDatePattern(shortDate);
  s.LongDateFormat = DelphiDatePattern(longDate);
  s.ShortTimeFormat = DelphiTimePattern(shortTime);
  s.LongTimeFormat = DelphiTimePattern(longTime);
  settings = s;
  return true;
}

}  // namespace platform::win32
