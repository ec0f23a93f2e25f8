// The front end on Windows: the Win32 window where the process's window station is the
// interactive one (a user's session), the console where windows can never be seen (a service).
#include <windows.h>

#include "ui/FrontEnd.h"
#include "ui/console/ConsoleUI.h"
#include "ui/win32/Win32UI.h"

namespace ui {

namespace {

bool InteractiveSession() {
  USEROBJECTFLAGS flags{};
  HWINSTA station = GetProcessWindowStation();
  if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr))
    return true;  // when it cannot be told, windows are the program's normal way
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

std::unique_ptr<IUserInterface> CreateFrontEnd() {
  return InteractiveSession() ? win32::CreateWin32UI() : CreateConsoleUI();
}

}  // namespace ui
