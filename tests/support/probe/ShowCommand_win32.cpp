#include <windows.h>

#include "ShowCommand.h"

std::optional<std::string> StartupShowCommand() {
  STARTUPINFOW start{};
  GetStartupInfoW(&start);
  if (!(start.dwFlags & STARTF_USESHOWWINDOW)) return "default";
  return std::to_string(start.wShowWindow);
}
