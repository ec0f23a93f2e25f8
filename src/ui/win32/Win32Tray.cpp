/*
 * Keeps the wanted state of the notification-area icon (hint, icon, visibility) apart from FAdded,
 * which records whether the shell accepted it. Setters store their value first and call the shell
 * only when FAdded calls for it, so values set while the icon is hidden go out with the next Add.
 */
#include "ui/win32/Win32Tray.h"

#include <algorithm>

#include "ui/win32/Win32Convert.h"

namespace ui::win32 {

TWin32Tray::~TWin32Tray() { Remove(); }

NOTIFYICONDATAW TWin32Tray::Data(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = FOwner;
  data.uID = kId;
  data.uFlags = flags;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = FIcon;
  // `data` starts zeroed, so copying at most 127 of the 128 characters leaves szTip terminated.
  const size_t length = std::min(FHint.size(), std::size(data.szTip) - 1);
  FHint.copy(data.szTip, length);
  return data;
}

void TWin32Tray::Add() {
  NOTIFYICONDATAW data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  FAdded = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  if (!FAdded) return;
  // NIM_SETVERSION acts on an icon already present, so it has to follow NIM_ADD.
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
}

void TWin32Tray::Remove() {
  if (!FAdded) return;
  NOTIFYICONDATAW data = Data(0);
  Shell_NotifyIconW(NIM_DELETE, &data);
  FAdded = false;
}

void TWin32Tray::SetHint(const String& hint) {
  FHint = ToWide(hint);
  if (!FAdded) return;
  NOTIFYICONDATAW data = Data(NIF_TIP | NIF_SHOWTIP);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TWin32Tray::SetVisible(bool visible) {
  FVisible = visible;
  if (visible && !FAdded) Add();
  if (!visible) Remove();
}

void TWin32Tray::SetIcon(HICON icon) {
  FIcon = icon;
  if (!FAdded) return;
  NOTIFYICONDATAW data = Data(NIF_ICON);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TWin32Tray::TaskbarCreated() {
  // The new shell knows no icon of ours.
  FAdded = false;
  if (FVisible) Add();
}

}  // namespace ui::win32
