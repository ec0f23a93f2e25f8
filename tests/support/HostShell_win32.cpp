// Under Wine, CreateProcessW starts a Unix program given by its Unix path, but the process
// handle does not follow it: waiting returns at once with no exit status. So the command writes
// its status into a file when it ends, and the wait is on that file.
#include <windows.h>

#include <filesystem>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "HostShell.h"
#include "core/Text.h"

namespace testing_support {
namespace {

// Wine's own conversion: a Windows path to the host's Unix path (allocated with HeapAlloc).
using WineUnixName = char*(__cdecl*)(const wchar_t*);
using WineDosName = wchar_t*(__cdecl*)(const char*);

template <typename F>
F WineExport(const char* name) {
  return reinterpret_cast<F>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

std::string StatusFileName() {
  std::random_device random;
  return "/tmp/quillon-host-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(random()) + ".status";
}

}  // namespace

int RunHostCommand(const std::string& command) {
  const std::string hostStatus = StatusFileName();
  const std::string script = "(" + command + "); echo $? > " + hostStatus + ".part; mv " +
                             hostStatus + ".part " + hostStatus;
  std::wstring line = L"/bin/sh -c " + std::wstring(L"\"");
  for (char16_t c : FromUtf8(script)) {
    if (c == u'"' || c == u'\\') line += L'\\';
    line += wchar_t(c);
  }
  line += L"\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &info))
    return -1;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  const String status = PathFromHost(hostStatus);
  for (;;) {
    std::ifstream in(std::filesystem::path(std::wstring(status.begin(), status.end())));
    int code = -1;
    if (in && (in >> code)) {
      in.close();
      DeleteFileW(std::wstring(status.begin(), status.end()).c_str());
      return code;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string HostPath(StringView path) {
  static const auto toUnix = WineExport<WineUnixName>("wine_get_unix_file_name");
  const bool windowsPath = (path.size() >= 2 && path[1] == u':') || path.starts_with(u"\\\\");
  if (!toUnix || !windowsPath) return ToUtf8(path);
  const std::wstring wide(path.begin(), path.end());
  char* unix = toUnix(wide.c_str());
  if (!unix) return ToUtf8(path);
  std::string result(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

String PathFromHost(const std::string& hostPath) {
  static const auto toDos = WineExport<WineDosName>("wine_get_dos_file_name");
  if (!toDos) return FromUtf8(hostPath);
  wchar_t* dos = toDos(hostPath.c_str());
  if (!dos) return FromUtf8(hostPath);
  String result(dos, dos + wcslen(dos));
  HeapFree(GetProcessHeap(), 0, dos);
  return result;
}

bool RunningUnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace testing_support
