// Starting other programs: waiting for them, reading their exit code, or handing a target to
// the shell's "open".
#include "platform/Env.h"
#include "platform/Path.h"
#include "util/UUtils.h"

namespace {

constexpr uint32_t kStartfUseShowWindow = 0x1;
constexpr uint32_t kStartfUseFillAttribute = 0x10;
constexpr uint32_t kForegroundRed = 0x4;
constexpr uint32_t kCreateNewConsole = 0x10;
constexpr uint32_t kNormalPriorityClass = 0x20;

platform::TProcessStart StartRecord(const String& fileName, const String& commandLine,
                                    uint16_t windowState) {
  platform::TProcessStart start;
  start.CommandLine = commandLine;
  start.WorkingFolder = platform::ExtractFilePath(fileName);
  start.Flags = kStartfUseShowWindow;
  start.ShowWindow = windowState;
  start.CreationFlags = kCreateNewConsole | kNormalPriorityClass;
  return start;
}

}  // namespace

bool TUtil::ExecAndWait(String FileName, String Params, uint16_t WindowState) {
  // The name is quoted; the parameters follow the closing quote directly (callers start them
  // with a blank).
  const platform::TProcessStart start =
      StartRecord(FileName, u"\"" + FileName + u"\"" + Params, WindowState);
  std::unique_ptr<platform::TProcess> process;
  if (platform::Env::Default().StartProcess(start, process) != 0) return false;
  process->Wait();
  return true;
}

bool TUtil::ExecProcess(String FileName, String Params, uint16_t WindowState, String ProcessName,
                        bool Wait) {
  // The name is not quoted: a path with blanks is split at its first blank.
  platform::TProcessStart start = StartRecord(FileName, FileName + u" " + Params, WindowState);
  start.Flags |= kStartfUseFillAttribute;
  start.FillAttribute = kForegroundRed;
  if (!ProcessName.empty()) start.Title = ProcessName;
  std::unique_ptr<platform::TProcess> process;
  if (platform::Env::Default().StartProcess(start, process) != 0) return false;
  if (Wait) process->Wait();
  return process->ExitCode() == 0;
}

void TUtil::AbrePrograma(String URL) {
  // The shell's answer is deliberately not examined.
  (void)platform::Env::Default().ShellOpen(URL, String(), String(), 1);
}
