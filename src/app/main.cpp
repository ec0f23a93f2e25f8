// The updater's program: the application object, the window, the message loop. The operating
// system's entry point (main_posix.cpp, main_win32.cpp) calls UpdaterMain with the program's
// arguments and ends the process with its result.
#include <memory>
#include <optional>
#include <vector>

#include "app/Artwork.h"
#include "app/Elevation.h"
#include "app/UFrmAtual.h"
#include "platform/Path.h"
#include "ui/FrontEnd.h"
#include "ui/UI.h"

// `arguments`: none for the updater as everyone starts it; the elevated copy's one argument
// when the updater starts itself with the administrator's rights (Elevation.h).
int UpdaterMain(const std::vector<String>& arguments) {
  const bool elevatedCopy = elevation::IsElevatedCopy(arguments);
  std::optional<elevation::TUnwritableForTests> unwritable;
  std::optional<platform::ScopedEnv> unwritableScope;
  if (!elevatedCopy && elevation::TUnwritableForTests::Requested(platform::Env::Default(),
                                                                 platform::ProgramFolder()))
    unwritableScope.emplace(unwritable.emplace(platform::Env::Default()));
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
  form.ElevatedCopy = elevatedCopy;
  // 5. The message loop, until the application is terminated.
  application->Run();
  if (elevatedCopy)
    return int(elevation::ElevatedCopyExitCode(form.ExitCode, form.MainApplicationDue));
  return form.ExitCode;
}
