// Paths for the W file functions: the long-path prefix for names beyond the classic limit.
#include <vector>

#include "platform/win32/Win32.h"

namespace platform::win32 {

namespace {

constexpr size_t kClassicLimit = MAX_PATH - 12;  // CreateDirectoryW's limit, the smallest

bool HasDevicePrefix(StringView p) {
  return p.size() >= 4 && (p[0] == u'\\' || p[0] == u'/') && (p[1] == u'\\' || p[1] == u'/') &&
         (p[2] == u'?' || p[2] == u'.') && (p[3] == u'\\' || p[3] == u'/');
}

std::wstring FullPath(const std::wstring& path) {
  std::vector<wchar_t> buffer(path.size() + MAX_PATH);
  for (;;) {
    const DWORD n = ::GetFullPathNameW(path.c_str(), DWORD(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return path;  // the call itself will report what is wrong with the name
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

}  // namespace

std::wstring FilePath(StringView path) {
  std::wstring wide = Wide(path);
  if (HasDevicePrefix(path) || wide.size() < kClassicLimit) return wide;
  std::wstring full = FullPath(wide);
  if (full.size() < kClassicLimit || HasDevicePrefix(FromWide(full))) return full;
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\')
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

String WithoutLongPrefix(StringView path) {
  if (path.starts_with(u"\\\\?\\UNC\\")) return u"\\\\" + String(path.substr(8));
  if (path.starts_with(u"\\\\?\\") && path.size() >= 6 && path[5] == u':')
    return String(path.substr(4));
  return String(path);
}

}  // namespace platform::win32
