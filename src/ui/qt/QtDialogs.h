// Modal dialogs in Qt: the standard message dialog and the text prompt.
#pragma once

#include <optional>

#include "ui/UI.h"

namespace ui::qt {

// Shows the message dialog modally. Buttons keep the request's order and labels ("&" marks the
// access key); Enter answers the default button, Esc the Esc result, the close box the close
// result. With `closeAtOnce` the dialog is shown, closed again at once and answers the Esc
// result (the application is terminating).
TModalResult ExecMessageDialog(const TDialogRequest& request, bool closeAtOnce);

// A text prompt; nullopt when cancelled or when `closeAtOnce`.
std::optional<String> ExecInputDialog(const TInputRequest& request, bool closeAtOnce);

}  // namespace ui::qt
