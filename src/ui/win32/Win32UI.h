// The windowed front end on Windows, on plain Win32 (user32, gdi32, comctl32, shell32): nothing
// to ship beside the program.
#pragma once

#include <windows.h>

#include <memory>

#include "ui/UI.h"

namespace ui::win32 {

// Creates the front end: the splash window (created by its design), the notification-area icon,
// the dialogs, the timers and the message loop of the calling thread, which is the GUI thread
// from then on.
std::unique_ptr<IUserInterface> CreateWin32UI();

// What a front end made by CreateWin32UI shows, for tests and screenshots; null handles for
// another front end or before the window's design was loaded.
struct TWin32Handles {
  HWND Splash = nullptr;     // the splash window
  HWND Progress = nullptr;   // its progress bar
  HWND TrayOwner = nullptr;  // the window the notification-area icon belongs to
  UINT TrayId = 0;           // the icon's id with that window
  bool TrayAdded = false;    // whether the shell holds the icon now
};
TWin32Handles Handles(IUserInterface& ui);

}  // namespace ui::win32
