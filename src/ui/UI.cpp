#include "ui/UI.h"

#include "ui/console/ConsoleUI.h"

namespace ui {

namespace {
IUserInterface* gInstalled = nullptr;
}

IUserInterface& UI() {
  if (gInstalled) return *gInstalled;
  static std::unique_ptr<IUserInterface> fallback = CreateConsoleUI();
  return *fallback;
}

void SetUI(IUserInterface* ui) { gInstalled = ui; }

ScopedUI::ScopedUI(IUserInterface& ui) : FPrevious(gInstalled) { gInstalled = &ui; }
ScopedUI::~ScopedUI() { gInstalled = FPrevious; }

}  // namespace ui
