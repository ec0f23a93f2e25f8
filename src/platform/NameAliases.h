// Names the file system resolves to something other than a file of that name: Windows' device
// names and 8.3 short names. Code that must know what a name reaches before it writes there
// (the extraction) asks here. POSIX has neither: there these are ordinary names.
#pragma once

#include "core/String.h"

namespace platform {

// True when the system takes the path part `part` for a device wherever it stands in a path.
// Windows: the part's base name (up to its first dot, trailing blanks removed), compared without
// regard to case, is CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, COM or LPT followed by a
// superscript 1, 2 or 3, CONIN$ or CONOUT$ ("COM1 .txt", "conin$.log", "LPT\u00B2"). POSIX:
// always false.
bool IsDeviceName(StringView part);

// True when the last part of `path` names an existing file or folder that is stored under
// another name: an 8.3 short name ("ATUALI~1.EXE", or Wine's hashed "ATUA~32R.EXE") standing
// for a long one. Differences of letter case alone do not count. Short names the system makes
// always hold a "~", so only such a part is looked up: any other answers false at no cost.
// POSIX: always false.
bool IsShortNameAlias(const String& path);

}  // namespace platform
