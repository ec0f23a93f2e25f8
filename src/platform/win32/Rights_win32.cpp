// Rights and elevation on Windows: the access check of opening a file for writing and deletion,
// the process token's elevation, the shell's "runas" start (the consent prompt) with a wait for
// the started program, and the local application data folder.
#include "platform/win32/Win32.h"
// (after <windows.h>)
#include <shellapi.h>
#include <shlobj.h>

#include "platform/OsError.h"
#include "platform/Path.h"

namespace platform {

int Env::CheckReplaceAccess(const String& path) {
  // The system checks the rights when the file is opened; nothing is written. DELETE is what
  // moving the file aside and removing it take, writing what replacing it takes.
  // A read-only file refuses writing to everyone, administrators too: that attribute is not a
  // question of rights, so only what clearing it and deleting the file take is asked.
  const DWORD attributes = ::GetFileAttributesW(win32::FilePath(path).c_str());
  const DWORD access =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)
          ? DELETE | FILE_WRITE_ATTRIBUTES
          : GENERIC_WRITE | DELETE;
  win32::THandle file(::CreateFileW(win32::FilePath(path).c_str(), access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.Valid()) return 0;
  const int err = win32::LastError();
  // In use by another program (a running executable, a loaded library): the install deals
  // with that; the rights are not what stops it.
  return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ? 0 : err;
}

bool Env::IsElevated() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  win32::THandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return ::GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

int Env::RunElevated(const String& program, const String& parameters, uint32_t& exitCode) {
  const std::wstring file = win32::Wide(program), params = win32::Wide(parameters);
  const std::wstring folder = win32::Wide(ExtractFilePath(program));
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The process handle to wait on; no error dialog of the shell's own (the caller reports).
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = params.empty() ? nullptr : params.c_str();
  info.lpDirectory = folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return win32::LastError();  // 1223: the user said no
  if (!info.hProcess) return ERROR_INVALID_HANDLE;           // started through DDE: no handle
  win32::THandle process(info.hProcess);
  // Window messages sent to this process's windows meanwhile are answered, so that nothing
  // that broadcasts to every window waits for the elevated copy to end.
  for (;;) {
    const DWORD woken =
        ::MsgWaitForMultipleObjects(1, &info.hProcess, FALSE, INFINITE, QS_SENDMESSAGE);
    if (woken != WAIT_OBJECT_0 + 1) break;
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.Get(), &code)) return win32::LastError();
  exitCode = code;
  return 0;
}

String Env::UserStateFolder() {
  wchar_t buffer[MAX_PATH] = {};
  if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                   SHGFP_TYPE_CURRENT, buffer)))
    return IncludeTrailingPathDelimiter(win32::FromWide(buffer, wcslen(buffer)));
  const String local = EnvironmentVariable(u"LOCALAPPDATA");
  return local.empty() ? String() : IncludeTrailingPathDelimiter(local);
}

}  // namespace platform
