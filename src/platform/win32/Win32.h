// Private helpers of the Win32 implementation of the platform interface: the Windows headers
// (with the A/W name macros that collide with Env's method names removed), text and path
// conversion to the W functions' form, and FILETIME arithmetic. Included by win32/ only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/String.h"

// <windows.h> maps these names to their ...W functions by macro; Env declares methods of the
// same names, which must keep them. The W functions are called by their full names here.
#undef DeleteFile
#undef CreateDirectory
#undef RemoveDirectory
#undef ReplaceFile
#undef LoadLibrary

#include "platform/Env.h"

namespace platform::win32 {

// String and wchar_t are both UTF-16 code units on Windows.
inline std::wstring Wide(StringView s) { return std::wstring(s.begin(), s.end()); }
inline String FromWide(const wchar_t* s, size_t n) { return String(s, s + n); }
inline String FromWide(const std::wstring& s) { return String(s.begin(), s.end()); }

// The path as the W file functions take it. A path whose full form is too long for the classic
// limit (MAX_PATH less the 12 characters CreateDirectoryW keeps for an 8.3 name) is made full
// (GetFullPathNameW: "." and ".." resolved, "/" turned to "\") and given the long-path prefix:
// "\\?\C:\..." for a drive, "\\?\UNC\server\share\..." for a share. Shorter paths and paths
// that already carry a "\\?\" or "\\.\" prefix are passed as they are, so short names keep the
// usual Windows rules (trailing dots and blanks dropped, "/" accepted).
std::wstring FilePath(StringView path);

// The path without a long-path prefix ("\\?\C:\x" -> "C:\x", "\\?\UNC\s\x" -> "\\s\x"), as
// Windows hands back from GetFinalPathNameByHandleW and GetModuleFileNameW.
String WithoutLongPrefix(StringView path);

// GetLastError(), already a Windows system code; never 0 after a failed call.
int LastError();

inline uint64_t FromFileTime(const FILETIME& ft) {
  return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME ToFileTime(uint64_t value) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(value & 0xFFFFFFFFu);
  ft.dwHighDateTime = DWORD(value >> 32);
  return ft;
}

// SetFileTime on an open handle; a time of 0 leaves that time as it is.
inline int SetHandleTimes(HANDLE h, const TFileTimes& times) {
  const FILETIME c = ToFileTime(times.Created), a = ToFileTime(times.Accessed),
                 m = ToFileTime(times.Modified);
  return ::SetFileTime(h, times.Created ? &c : nullptr, times.Accessed ? &a : nullptr,
                       times.Modified ? &m : nullptr)
             ? 0
             : LastError();
}

// Owns a kernel handle (a file, process or search handle is closed by its own deleter).
class THandle {
 public:
  THandle() = default;
  explicit THandle(HANDLE h) : FHandle(h) {}
  ~THandle() { Reset(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  THandle(THandle&& other) noexcept : FHandle(other.Release()) {}
  HANDLE Get() const { return FHandle; }
  bool Valid() const { return FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE; }
  HANDLE Release() {
    HANDLE h = FHandle;
    FHandle = INVALID_HANDLE_VALUE;
    return h;
  }
  void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (Valid()) ::CloseHandle(FHandle);
    FHandle = h;
  }

 private:
  HANDLE FHandle = INVALID_HANDLE_VALUE;
};

// The parts of the Win32 Env kept in files of their own (same contracts as the Env calls).
int OpenFile(const String& path, TAccess access, TShare share, TCreate create,
             std::unique_ptr<TFileHandle>& file);
int CreateTempFile(const String& path, std::unique_ptr<TFileHandle>& file);
int StartProcess(const TProcessStart& start, std::unique_ptr<TProcess>& process);
int ShellOpen(const String& target, const String& parameters, const String& folder,
              int showCommand);
std::unique_ptr<TDynamicLibrary> LoadLibrary(const String& name);
bool FromCodePage(std::string_view bytes, unsigned codePage, String& text);
bool ToCodePage(StringView text, unsigned codePage, std::string& bytes);
String HostName();
String FirstIPv4();

// True when this Windows program runs under Wine rather than on Windows.
bool RunningUnderWine();
// Under Wine: true when `path` names a Unix symbolic link, which Wine shows as its target and
// which the delete calls would delete the target of (see WineLinks_win32.cpp). Always false on
// Windows, whose links are reparse points.
bool IsWineUnixLink(const String& path);

}  // namespace platform::win32
