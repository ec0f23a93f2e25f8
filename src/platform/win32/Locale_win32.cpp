// The user's regional settings on Windows (GetLocaleInfoEx), in the form the process-wide format
// settings keep them: Windows' date and time patterns turned into FormatDateTime's letters.
#include "platform/win32/Locale_win32.h"

#include <iterator>

namespace platform::win32 {

namespace {

// Windows' pattern in FormatDateTime's letters: quoted literals ('...') as they are, every other
// run of one character through `convert` (the character, the run's length -> its form there).
template <typename Convert>
String ConvertPattern(StringView windows, Convert convert) {
  String out;
  for (size_t i = 0; i < windows.size();) {
    size_t end = i + 1;
    if (windows[i] == u'\'') {
      const size_t close = windows.find(u'\'', i + 1);
      end = close == StringView::npos ? windows.size() : close + 1;
      out += windows.substr(i, end - i);
    } else {
      while (end < windows.size() && windows[end] == windows[i]) ++end;
      out += convert(windows[i], end - i);
    }
    i = end;
  }
  return Trim(out);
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
  return ConvertPattern(windows, [](char16_t c, size_t run) {
    if (c == u'g') return String();  // the era has no letter of its own there
    return String(run, c == u'M' ? u'm' : c);
  });
}

String DelphiTimePattern(StringView windows) {
  return ConvertPattern(windows, [](char16_t c, size_t run) {
    if (c == u't') return String(u"AMPM");
    return String(run, c == u'H' ? u'h' : c == u'm' ? u'n' : c);
  });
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
