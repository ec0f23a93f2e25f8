#include "ui/UI.h"

#include "core/Exception.h"
#include "core/Text.h"
#include "ui/TimerQueue.h"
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

int FontHeightForPoints(int points) {
  // MulDiv(points, 96, 72): rounded half away from zero; stored negative.
  const int twice = points * 96 * 2 / 72;
  return -((twice + (twice >= 0 ? 1 : -1)) / 2);
}

void ISplashWindow::LoadDesign(const TSplashDesign&) {}
void ISplashWindow::SetTitleFontSize(int) {}
void ISplashWindow::SetTitleEnabled(bool) {}

IUserInterface::IUserInterface() : FTimers(std::make_shared<TTimerQueue>()) {}

void IUserInterface::SetIcon(const std::vector<TBitmap>&) {}
void IUserInterface::SetMainFormOnTaskBar(bool) {}

std::unique_ptr<ITimer> IUserInterface::CreateTimer() { return FTimers->Create(); }

void IUserInterface::Run() {
  for (;;) {
    ProcessMessages();
    if (Terminated()) return;
    try {
      if (!FTimers->FireNext()) return;
    } catch (const std::exception& failure) {
      ShowException(failure);
    }
  }
}

String ExceptionBoxText(const std::exception& failure) {
  const auto* own = dynamic_cast<const Exception*>(&failure);
  String text = own ? own->Message() : FromUtf8(failure.what());
  if (!text.empty() && text.back() > u'.') text += u'.';
  return text;
}

void ShowException(const std::exception& failure) {
  if (dynamic_cast<const EAbort*>(&failure)) return;
  TDialogRequest box;
  box.Kind = TMsgDlgType::mtError;
  box.Caption = UI().Title();
  box.Text = ExceptionBoxText(failure);
  box.Buttons = {{u"OK", u"OK", TModalResult::mrOk}};
  box.DefaultButton = 0;
  box.EscResult = TModalResult::mrOk;
  box.CloseResult = TModalResult::mrOk;
  UI().ShowDialog(box);
}

}  // namespace ui
