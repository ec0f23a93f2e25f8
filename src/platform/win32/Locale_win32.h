// The user's regional settings on Windows, for Env::UserFormatSettings.
#pragma once

#include "core/FormatSettings.h"
#include "platform/win32/Win32.h"

namespace platform::win32 {

// A Windows date pattern in FormatDateTime's letters: "M" (month) becomes "m", the era ("g")
// is dropped, quoted text is kept ("dd/MM/yyyy" -> "dd/mm/yyyy").
String DelphiDatePattern(StringView windows);
// A Windows time pattern in FormatDateTime's letters: "H" becomes "h", minutes "m" become "n",
// the AM/PM marker "t"/"tt" becomes "AMPM", quoted text is kept ("HH:mm:ss" -> "hh:nn:ss").
String DelphiTimePattern(StringView windows);

// The settings of the locale `locale` (a name such as L"pt-BR", or LOCALE_NAME_USER_DEFAULT)
// written over `settings`; false, with `settings` untouched, when one of them cannot be read.
bool ReadFormatSettings(const wchar_t* locale, TFormatSettings& settings);

}  // namespace platform::win32
