// Path helpers on the system's text, using the platform's separator.
#pragma once

#include <vector>

#include "core/String.h"

namespace platform {

// The program folder: the running executable's folder with its trailing separator.
String ProgramFolder();
// The executable's full path with its extension replaced (ChangeFileExt rule: the part after
// the last "." of the file name; appended when the name has none).
String ChangeFileExt(StringView path, StringView extension);
String ExtractFilePath(StringView path);  // folder part with its trailing separator
String ExtractFileName(StringView path);
String ExtractFileExt(StringView path);  // with the dot, or empty
String IncludeTrailingPathDelimiter(StringView path);
String ExcludeTrailingPathDelimiter(StringView path);
// True for both separators, so names written on Windows are recognised here too.
bool IsPathDelimiter(char16_t c);

// True when the system cannot take a path this long, so nothing should be tried with it: on
// POSIX its UTF-8 form reaches PATH_MAX bytes; on Windows it is over 32,767 UTF-16 units, the
// limit of the long-path form "\\?\" included.
bool PathTooLong(StringView path);

// Splits a command line by the Windows rules (CommandLineToArgvW): blanks separate arguments
// outside quotes; 2n backslashes before a quote give n backslashes and the quote toggles
// quoting; 2n+1 give n and a literal quote; other backslashes are literal. The first token
// (the program) only toggles on quotes and takes backslashes literally.
std::vector<String> SplitCommandLine(StringView commandLine);

// The file a library name maps to on this platform: "DllInscE32.Dll" -> "libDllInscE32.so" on
// POSIX (name without extension, "lib" prefix, ".so"); unchanged on Windows.
String LibraryFileName(StringView name);

}  // namespace platform
