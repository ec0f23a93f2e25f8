// The windowed front end, on Qt 6 Widgets.
#pragma once

#include <memory>

#include "ui/UI.h"

class QWidget;

namespace ui::qt {

// Creates the application object (one QApplication for the process; an existing one is reused)
// and the front end. Qt reads no command-line argument of the program's. The platform plugin is
// Qt's choice (QT_QPA_PLATFORM, else the desktop's).
std::unique_ptr<IUserInterface> CreateQtUI();

// True when a display can be used: QT_QPA_PLATFORM or WAYLAND_DISPLAY is set, or the X server
// that DISPLAY names accepts a connection.
bool DisplayReachable();

// The splash window's top-level widget of a front end made by CreateQtUI, or nullptr before
// its design was loaded (for tests and screenshots).
QWidget* SplashWidget(IUserInterface& ui);

}  // namespace ui::qt
