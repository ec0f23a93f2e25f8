/*
 * Takes the arguments from the process's wide command line, not argv, and switches console output
 * to UTF-8.
 */
#include <windows.h>
// (after windows.h)
#include <shellapi.h>

#include "platform/Console.h"

namespace platform {

std::vector<String> ProgramArguments(int, char**) {
  std::vector<String> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  // Entry 0 is the program's name, so `a.exe x` yields just `x`.
  for (int i = 1; i < count; ++i) args.emplace_back(wide[i], wide[i] + wcslen(wide[i]));
  LocalFree(wide);
  return args;
}

void UseUtf8Console() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace platform
