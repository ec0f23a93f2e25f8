// Names Windows resolves to something other than a file of that name.
#include "platform/NameAliases.h"

#include "platform/Path.h"
#include "platform/win32/Win32.h"

namespace platform {

bool IsDeviceName(StringView part) {
  StringView base = part.substr(0, part.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  if (base.size() < 3 || base.size() > 7) return false;
  const String up = UpperCase(base);
  for (StringView device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
    if (up == device) return true;
  if (up.size() != 4 || (up.compare(0, 3, u"COM") != 0 && up.compare(0, 3, u"LPT") != 0))
    return false;
  const char16_t n = up[3];
  return (n >= u'0' && n <= u'9') || n == u'\u00B9' || n == u'\u00B2' || n == u'\u00B3';
}

bool IsShortNameAlias(const String& path) {
  const String trimmed = ExcludeTrailingPathDelimiter(path);
  const String name = ExtractFileName(trimmed);
  if (name.find(u'~') == String::npos) return false;
  // The directory entry that the name finds: its cFileName is the stored (long) name.
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileExW(win32::FilePath(trimmed).c_str(), FindExInfoBasic, &found,
                                FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::FindClose(h);
  const std::wstring wide = win32::Wide(name);
  return ::CompareStringOrdinal(found.cFileName, -1, wide.c_str(), int(wide.size()), TRUE) !=
         CSTR_EQUAL;
}

}  // namespace platform
