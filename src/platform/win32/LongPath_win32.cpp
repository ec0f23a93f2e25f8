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

// A drive path that GetFullPathNameW would give back unchanged: "X:\" and parts between single
// backslashes, none of them "." or "..", none ending in a dot or a blank (which the call trims),
// no "/". Such a path takes the long-path prefix as it is.
bool IsFullDrivePath(StringView p) {
  const auto letter = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  };
  if (p.size() < 3 || !letter(p[0]) || p[1] != u':' || p[2] != u'\\') return false;
  size_t start = 3;
  for (size_t i = 3; i <= p.size(); ++i) {
    if (i < p.size() && p[i] == u'/') return false;
    if (i < p.size() && p[i] != u'\\') continue;
    const StringView part = p.substr(start, i - start);
    if (part.empty()) return i == p.size();  // a trailing "\" stays; "\\" is made one
    if (part.back() == u'.' || part.back() == u' ') return false;
    start = i + 1;
  }
  return true;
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
  // Deep extractions pass long paths for every call: those already in full form are not
  // rebuilt by the system first.
  if (IsFullDrivePath(path)) return L"\\\\?\\" + wide;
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
