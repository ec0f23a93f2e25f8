// Modal dialogs on Win32: the message dialog and the text prompt. They are windows of our own
// (not MessageBoxW, whose button labels follow the language of Windows), so the captions and
// labels are the request's on every Windows.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "ui/UI.h"

namespace ui::win32 {

struct TModalContext {
  // The window the dialog belongs to, or nullptr. Every window of the thread is disabled while
  // the dialog is open, as for any modal window.
  HWND Owner = nullptr;
  // True once the application is terminating. A dialog opened then is shown and closed at once;
  // one that is open when it happens closes when its loop sees it. Both answer the Esc result.
  std::function<bool()> Terminated;
};

// Shows the message dialog: the icon of its kind, the text (no access-key marks: "&" is shown
// as it is), the buttons left to right with their labels ("&" marks the access key). Enter
// answers the button that has the focus, at first the default one; Esc the Esc result; the
// close box (and Alt+F4) the close result. A WM_QUIT seen by the dialog's loop ends it with the
// Esc result and is posted again for the caller's loop.
TModalResult ExecMessageDialog(const TDialogRequest& request, const TModalContext& context);

// A text prompt with "OK" and "Cancelar"; nullopt when cancelled or closed.
std::optional<String> ExecInputDialog(const TInputRequest& request, const TModalContext& context);

}  // namespace ui::win32
