// The front end of this system's programs: the toolkit's windows and dialogs where the user can
// see them, the console front end where nobody can. One implementation per toolkit (ui/qt/ on
// Linux, ui/win32/ on Windows); CMake links the one of the system being built, so the program
// itself never names a toolkit.
#pragma once

#include <memory>

#include "ui/UI.h"

namespace ui {

// Creates the front end for this process. Creating it initialises the toolkit (the application
// object); call once, at start, and keep it for the life of the program.
std::unique_ptr<IUserInterface> CreateFrontEnd();

}  // namespace ui
