// Calendar date and time of day, and Delphi-style FormatDateTime.
#pragma once

#include "core/String.h"

struct TDateTime {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;

  // 0 = Sunday ... 6 = Saturday.
  int DayOfWeek() const;
  bool operator==(const TDateTime&) const = default;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// True when the fields name a real calendar date (years 1-9999) and a valid time of day.
bool IsValidDateTime(const TDateTime& dt);

// Formats with Delphi's specifiers: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz,
// "/" and ":" as the process-wide date and time separators, text between single or double
// quotes copied literally (an empty pair copies nothing); "m" right after an hour is minutes.
String FormatDateTime(StringView pattern, const TDateTime& dt);
