// Processes, the shell's "open" and dynamic libraries on Windows: CreateProcessW with the
// command line as given (the started program splits it by the Windows rules itself),
// ShellExecuteExW, and LoadLibraryExW.
#include "platform/win32/Win32.h"
// (after <windows.h>)
#include <shellapi.h>

#include "platform/OsError.h"
#include "platform/Path.h"

namespace platform::win32 {

namespace {

class TWin32Process : public TProcess {
 public:
  explicit TWin32Process(HANDLE process) : FProcess(process) {}
  // Closing the handle leaves the process running, as the system's own programs expect.
  void Wait() override { ::WaitForSingleObject(FProcess.Get(), INFINITE); }
  uint32_t ExitCode() override {
    DWORD code = STILL_ACTIVE;
    if (!::GetExitCodeProcess(FProcess.Get(), &code)) return STILL_ACTIVE;
    return code;
  }

 private:
  THandle FProcess;
};

class TWin32Library : public TDynamicLibrary {
 public:
  explicit TWin32Library(HMODULE module) : FModule(module) {}
  ~TWin32Library() override { ::FreeLibrary(FModule); }
  void* Symbol(const std::string& name) override {
    return reinterpret_cast<void*>(::GetProcAddress(FModule, name.c_str()));
  }

 private:
  HMODULE FModule;
};

const wchar_t* OrNull(const std::wstring& s) { return s.empty() ? nullptr : s.c_str(); }

}  // namespace

int StartProcess(const TProcessStart& start, std::unique_ptr<TProcess>& process) {
  const std::wstring application = Wide(start.ApplicationName);
  std::wstring commandLine = Wide(start.CommandLine);  // CreateProcessW may write into it
  const std::wstring folder = Wide(start.WorkingFolder);
  std::wstring title = Wide(start.Title);
  STARTUPINFOW info{};
  info.cb = sizeof info;
  info.dwFlags = start.Flags;
  info.wShowWindow = start.ShowWindow;
  info.dwFillAttribute = start.FillAttribute;
  info.lpTitle = title.empty() ? nullptr : title.data();
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(OrNull(application), commandLine.empty() ? nullptr : commandLine.data(),
                        nullptr, nullptr, FALSE, start.CreationFlags, nullptr, OrNull(folder),
                        &info, &started))
    return LastError();
  ::CloseHandle(started.hThread);
  process = std::make_unique<TWin32Process>(started.hProcess);
  return 0;
}

int ShellOpen(const String& target, const String& parameters, const String& folder,
              int showCommand) {
  const std::wstring file = Wide(target), params = Wide(parameters), dir = Wide(folder);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Synchronous and silent: the answer is an error code, never a dialog of the shell's own.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = OrNull(params);
  info.lpDirectory = OrNull(dir);
  info.nShow = showCommand;
  if (::ShellExecuteExW(&info)) return 0;
  const int err = LastError();
  // Older shells report only the instance code; it holds the same error numbers below 32.
  const auto instance = reinterpret_cast<INT_PTR>(info.hInstApp);
  if (err == 31 && instance > 0 && instance <= 32) return int(instance);
  return err;
}

std::unique_ptr<TDynamicLibrary> LoadLibrary(const String& name) {
  const std::wstring file = Wide(LibraryFileName(name));
  // The program's folder and the system's folders, never the current folder (a library placed
  // there by someone else is not loaded).
  HMODULE module = ::LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!module && ::GetLastError() == ERROR_INVALID_PARAMETER)  // systems without that search
    module = ::LoadLibraryW(file.c_str());
  if (!module) return nullptr;
  return std::make_unique<TWin32Library>(module);
}

}  // namespace platform::win32
