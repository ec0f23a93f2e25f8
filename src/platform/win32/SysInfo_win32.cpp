// System information on Windows: the registry values, shell folders and volume information the
// system reports about the computer.
//
//   processor name   HKLM\HARDWARE\DESCRIPTION\System\CentralProcessor\0 "ProcessorNameString"
//   product, version HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion "ProductName" and
//                    "CurrentVersion"
//   Documents        the shell's personal folder (CSIDL_PERSONAL)
//   System, Windows  GetSystemDirectoryW, GetWindowsDirectoryW
//   volume serial    GetVolumeInformationW of the root
// (The connection state is in Network_win32.cpp, with the adapter table.)
#include <vector>

#include "platform/Env.h"
#include "platform/win32/Win32.h"
// (after <windows.h>)
#include <shlobj.h>

namespace platform {

namespace {

// A string value under HKEY_LOCAL_MACHINE (the 64-bit view); empty when it cannot be read.
String ReadMachineString(const wchar_t* key, const wchar_t* value) {
  HKEY h = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &h) !=
      ERROR_SUCCESS)
    return String();
  String result;
  DWORD type = 0, size = 0;
  if (::RegQueryValueExW(h, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size <= 64 * 1024) {
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = DWORD(data.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(h, value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) ==
        ERROR_SUCCESS) {
      // The stored value may or may not end with its terminating zero.
      size_t n = got / sizeof(wchar_t);
      while (n > 0 && data[n - 1] == L'\0') --n;
      result = win32::FromWide(data.data(), n);
    }
  }
  ::RegCloseKey(h);
  return result;
}

// A folder a Windows query writes into a buffer of MAX_PATH characters; empty on failure.
template <typename Query>
String FolderFrom(Query query) {
  wchar_t buffer[MAX_PATH + 1] = {};
  const UINT n = query(buffer, MAX_PATH + 1);
  return n == 0 || n > MAX_PATH ? String() : win32::FromWide(buffer, n);
}

}  // namespace

String Env::ProcessorName() {
  return ReadMachineString(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                           L"ProcessorNameString");
}

void Env::OsProduct(String& name, String& version) {
  const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  name = ReadMachineString(key, L"ProductName");
  version = ReadMachineString(key, L"CurrentVersion");
}

String Env::SystemFolder(TSystemFolder which) {
  switch (which) {
    case TSystemFolder::System:
      return FolderFrom([](wchar_t* b, UINT n) { return ::GetSystemDirectoryW(b, n); });
    case TSystemFolder::Windows:
      return FolderFrom([](wchar_t* b, UINT n) { return ::GetWindowsDirectoryW(b, n); });
    case TSystemFolder::Documents: break;
  }
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, buffer)))
    return String();
  return win32::FromWide(buffer, wcslen(buffer));
}

int Env::VolumeSerial(const String& root, uint32_t& serial) {
  DWORD s = 0;
  if (!::GetVolumeInformationW(win32::Wide(root).c_str(), nullptr, 0, &s, nullptr, nullptr, nullptr,
                               0))
    return win32::LastError();
  serial = s;
  return 0;
}

}  // namespace platform
