// The updater's program: the application object, the window, the message loop. The operating
// system's entry point (main_posix.cpp, main_win32.cpp) calls UpdaterMain and ends the process
// with its result.
#include <memory>

#include "app/Artwork.h"
#include "app/UFrmAtual.h"
#include "ui/FrontEnd.h"
#include "ui/UI.h"

int UpdaterMain() {
  // 1. The application object, with the executable's icon.
  std::unique_ptr<ui::IUserInterface> application = ui::CreateFrontEnd();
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
