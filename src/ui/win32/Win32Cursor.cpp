#include "ui/win32/Win32Cursor.h"

namespace ui::win32 {

namespace {
TCursor gScreenCursor = TCursor::crDefault;  // the GUI thread's; the program has one thread
}

HCURSOR CursorHandle(TCursor cursor) {
  switch (cursor) {
    case TCursor::crHourGlass: return LoadCursorW(nullptr, IDC_WAIT);
    case TCursor::crHandPoint: return LoadCursorW(nullptr, IDC_HAND);
    default: return LoadCursorW(nullptr, IDC_ARROW);
  }
}

void SetScreenCursor(TCursor cursor) {
  gScreenCursor = cursor;
  if (cursor != TCursor::crDefault) {
    SetCursor(CursorHandle(cursor));
    return;
  }
  // Let the window under the mouse choose its cursor again, as a mouse move would.
  POINT at{};
  if (!GetCursorPos(&at)) return;
  HWND under = WindowFromPoint(at);
  if (!under || GetWindowThreadProcessId(under, nullptr) != GetCurrentThreadId()) return;
  const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
  SendMessageW(under, WM_SETCURSOR, WPARAM(under), MAKELPARAM(LOWORD(hit), WM_MOUSEMOVE));
}

TCursor ScreenCursor() { return gScreenCursor; }

void ShowCursorFor(TCursor own) {
  SetCursor(CursorHandle(gScreenCursor != TCursor::crDefault ? gScreenCursor : own));
}

}  // namespace ui::win32
