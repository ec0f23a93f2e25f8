#include <windows.h>

#include <string>
#include <vector>

#include "ShortName.h"

namespace testing_support {

String ShortName(const String& path) {
  const std::wstring wide(path.begin(), path.end());
  std::vector<wchar_t> buffer(wide.size() + MAX_PATH);
  const DWORD n = GetShortPathNameW(wide.c_str(), buffer.data(), DWORD(buffer.size()));
  if (n == 0 || n >= buffer.size()) return String();
  const std::wstring shortPath(buffer.data(), n);
  const size_t slash = shortPath.find_last_of(L"\\/");
  const std::wstring name = shortPath.substr(slash == std::wstring::npos ? 0 : slash + 1);
  const size_t longSlash = wide.find_last_of(L"\\/");
  if (CompareStringOrdinal(name.c_str(), -1,
                           wide.c_str() + (longSlash == std::wstring::npos ? 0 : longSlash + 1), -1,
                           TRUE) == CSTR_EQUAL)
    return String();
  return String(name.begin(), name.end());
}

}  // namespace testing_support
