// The headless front end: dialogs and status changes as text lines on stderr.
#pragma once

#include <memory>

#include "ui/UI.h"

namespace ui {

// Prints each dialog (caption, kind, text, buttons) to stderr and answers the default button,
// unless stdin is a terminal, where the user types the number of a button.
std::unique_ptr<IUserInterface> CreateConsoleUI();

}  // namespace ui
