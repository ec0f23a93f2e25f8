// The headless front end: dialogs and status changes as text lines on stderr.
#pragma once

#include <iosfwd>
#include <memory>

#include "ui/UI.h"

namespace ui {

// Prints each dialog (caption, kind, text, buttons) and answers its default button, unless the
// input is a terminal, where the user types the number of a button (Esc is an empty line, the
// end of the input the close box). After a termination request a dialog is printed and answers
// its Esc result at once. Window, tray and progress changes are printed as lines.
//
// The first form writes to stderr and reads stdin, interactive when stdin is a terminal
// (platform::Env::InputIsTerminal); the second uses the given streams.
std::unique_ptr<IUserInterface> CreateConsoleUI();
std::unique_ptr<IUserInterface> CreateConsoleUI(std::ostream& out, std::istream& in,
                                                bool interactive);

}  // namespace ui
