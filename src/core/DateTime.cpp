#include "core/DateTime.h"

#include "core/FormatSettings.h"

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDateTime(const TDateTime& dt) {
  return dt.Year >= 1 && dt.Year <= 9999 && dt.Month >= 1 && dt.Month <= 12 && dt.Day >= 1 &&
         dt.Day <= DaysInMonth(dt.Year, dt.Month) && dt.Hour >= 0 && dt.Hour < 24 &&
         dt.Minute >= 0 && dt.Minute < 60 && dt.Second >= 0 && dt.Second < 60 &&
         dt.Millisecond >= 0 && dt.Millisecond < 1000;
}

int TDateTime::DayOfWeek() const {
  // Sakamoto's method; 0 = Sunday.
  static const int t[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int y = Year - (Month < 3 ? 1 : 0);
  return (y + y / 4 - y / 100 + y / 400 + t[Month - 1] + Day) % 7;
}

namespace {

String Padded(int value, size_t width) {
  String s = IntToStr(value);
  while (s.size() < width) s.insert(s.begin(), u'0');
  return s;
}

}  // namespace

String FormatDateTime(StringView p, const TDateTime& dt) {
  const TFormatSettings& fs = FormatSettings();
  String out;
  bool lastWasHour = false;
  size_t i = 0;
  auto run = [&](char16_t c) {
    size_t n = 0;
    while (i + n < p.size() && UpCaseChar(p[i + n]) == c) ++n;
    return n;
  };
  while (i < p.size()) {
    const char16_t c = p[i];
    const char16_t uc = UpCaseChar(c);
    if (c == u'\'' || c == u'"') {
      size_t end = p.find(c, i + 1);
      if (end == StringView::npos) end = p.size();
      out += p.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    if (c == u'/') {
      out.push_back(fs.DateSeparator);
      ++i;
      continue;
    }
    if (c == u':') {
      out.push_back(fs.TimeSeparator);
      ++i;
      continue;
    }
    size_t n = run(uc);
    switch (uc) {
      case u'D':
        if (n == 1)
          out += IntToStr(dt.Day);
        else if (n == 2)
          out += Padded(dt.Day, 2);
        else if (n == 3)
          out += fs.ShortDayNames[size_t(dt.DayOfWeek())];
        else if (n == 4)
          out += fs.LongDayNames[size_t(dt.DayOfWeek())];
        else if (n == 5)
          out += FormatDateTime(fs.ShortDateFormat, dt);
        else
          out += FormatDateTime(fs.LongDateFormat, dt);
        break;
      case u'M':
        if (lastWasHour && n <= 2) {
          out += n == 1 ? IntToStr(dt.Minute) : Padded(dt.Minute, 2);
        } else if (n == 1)
          out += IntToStr(dt.Month);
        else if (n == 2)
          out += Padded(dt.Month, 2);
        else if (n == 3)
          out += fs.ShortMonthNames[size_t(dt.Month - 1)];
        else
          out += fs.LongMonthNames[size_t(dt.Month - 1)];
        break;
      case u'Y': out += n <= 2 ? Padded(dt.Year % 100, 2) : Padded(dt.Year, 4); break;
      case u'H': out += n == 1 ? IntToStr(dt.Hour) : Padded(dt.Hour, 2); break;
      case u'N': out += n == 1 ? IntToStr(dt.Minute) : Padded(dt.Minute, 2); break;
      case u'S': out += n == 1 ? IntToStr(dt.Second) : Padded(dt.Second, 2); break;
      case u'Z': out += n < 3 ? IntToStr(dt.Millisecond) : Padded(dt.Millisecond, 3); break;
      default:
        out.push_back(c);
        n = 1;
        break;
    }
    // Only letters move the "previous token": "hh:mm" still means minutes.
    if (uc >= u'A' && uc <= u'Z') lastWasHour = uc == u'H';
    i += n;
  }
  return out;
}
