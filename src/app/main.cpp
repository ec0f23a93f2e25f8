// The updater's entry point: the application object, the window, the message loop.
#include <memory>

#include "app/Artwork.h"
#include "app/UFrmAtual.h"
#include "ui/UI.h"
#include "ui/console/ConsoleUI.h"
#include "ui/qt/QtUI.h"

namespace {

// The windowed front end when a display is available (or Qt is told which platform to use),
// the console otherwise, also when DISPLAY names a server that cannot be reached.
std::unique_ptr<ui::IUserInterface> CreateFrontEnd() {
  return ui::qt::DisplayReachable() ? ui::qt::CreateQtUI() : ui::CreateConsoleUI();
}

}  // namespace

int main() {
  // 1. The application object, with the executable's icon.
  std::unique_ptr<ui::IUserInterface> application = CreateFrontEnd();
  ui::ScopedUI installed(*application);
  application->SetIcon(ApplicationIcon());
  // 2. The main window owns the taskbar button.
  application->SetMainFormOnTaskBar(true);
  // 3. The title.
  application->SetTitle(u"Quillon");
  // 4. The main window; FormCreate runs here.
  TFrmAtual form;
  // 5. The message loop, until the application is terminated.
  application->Run();
  return form.ExitCode;
}
