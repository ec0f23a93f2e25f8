// The screen cursor of the process (the toolkit's Screen.Cursor): while it is set, every window
// of the program shows it; at crDefault each window shows its own.
#pragma once

#include <windows.h>

#include "ui/UI.h"

namespace ui::win32 {

HCURSOR CursorHandle(TCursor cursor);

// Sets the screen cursor and shows it at once when the mouse is over a window of this thread
// (crDefault: that window chooses again, as on a mouse move).
void SetScreenCursor(TCursor cursor);
TCursor ScreenCursor();

// WM_SETCURSOR of a window of ours: shows the screen cursor when one is set, else `own`.
void ShowCursorFor(TCursor own);

}  // namespace ui::win32
