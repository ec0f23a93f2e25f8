// The front end on Linux: the Qt window when a display can be used, the console otherwise (also
// when DISPLAY names a server that cannot be reached, where Qt would end the process).
#include "ui/FrontEnd.h"
#include "ui/console/ConsoleUI.h"
#include "ui/qt/QtUI.h"

namespace ui {

std::unique_ptr<IUserInterface> CreateFrontEnd() {
  return qt::DisplayReachable() ? qt::CreateQtUI() : CreateConsoleUI();
}

}  // namespace ui
