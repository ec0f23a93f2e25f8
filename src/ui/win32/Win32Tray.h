// The notification-area icon through Shell_NotifyIconW.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "ui/UI.h"

namespace ui::win32 {

// The icon belongs to `owner`, a hidden top-level window of the front end that forwards the
// shell's "TaskbarCreated" message to TaskbarCreated(): when Explorer restarts, a shown icon is
// added again. The hint is cut to the 127 characters the shell keeps.
class TWin32Tray : public ITrayIcon {
 public:
  static constexpr UINT kId = 1;
  static constexpr UINT kCallbackMessage = WM_APP + 1;

  explicit TWin32Tray(HWND owner) : FOwner(owner) {}
  ~TWin32Tray() override;
  TWin32Tray(const TWin32Tray&) = delete;
  TWin32Tray& operator=(const TWin32Tray&) = delete;

  void SetHint(const String& hint) override;
  void SetVisible(bool visible) override;
  // The icon shown (not owned).
  void SetIcon(HICON icon);
  void TaskbarCreated();

  // Whether the shell holds the icon now (it was added and not yet removed).
  bool Added() const { return FAdded; }
  HWND Owner() const { return FOwner; }

 private:
  NOTIFYICONDATAW Data(UINT flags) const;
  void Add();
  void Remove();

  HWND FOwner;
  HICON FIcon = nullptr;
  std::wstring FHint;
  bool FVisible = false;
  bool FAdded = false;
};

}  // namespace ui::win32
