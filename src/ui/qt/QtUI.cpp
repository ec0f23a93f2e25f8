#include "ui/qt/QtUI.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include "ui/qt/QtConvert.h"
#include "ui/qt/QtDialogs.h"
#include "ui/qt/QtSplashWindow.h"

namespace ui::qt {

namespace {

// The process's one QApplication. Qt keeps pointers to argc and argv for its lifetime; the
// program's own command line is not handed over (the updater reads no argument).
int gArgc = 1;
char gProgramName[] = "atualizador";
char* gArgv[] = {gProgramName, nullptr};

QIcon ToQIcon(const std::vector<TBitmap>& images) {
  QIcon icon;
  for (const TBitmap& image : images) icon.addPixmap(QPixmap::fromImage(ToQImage(image)));
  return icon;
}

class TQtTimer : public ITimer {
 public:
  TQtTimer() {
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(1000);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      // A failure that leaves a handler goes to the default error handling, as a failure
      // reaching the message loop does; Qt must never see an exception.
      const std::function<void()> handler = FHandler;
      try {
        if (handler) handler();
      } catch (const std::exception& failure) {
        ShowException(failure);
      }
    });
  }
  void SetInterval(unsigned ms) override {
    FTimer.setInterval(int(ms));
    if (FTimer.isActive()) FTimer.start();
  }
  unsigned Interval() const override { return unsigned(FTimer.interval()); }
  void SetEnabled(bool enabled) override {
    FEnabled = enabled;
    if (enabled && FTimer.interval() > 0)
      FTimer.start();
    else
      FTimer.stop();
  }
  bool Enabled() const override { return FEnabled; }
  void SetOnTimer(std::function<void()> handler) override { FHandler = std::move(handler); }

 private:
  QTimer FTimer;
  bool FEnabled = false;
  std::function<void()> FHandler;
};

class TQtTray : public ITrayIcon {
 public:
  void SetHint(const String& hint) override { FIcon.setToolTip(ToQString(hint)); }
  void SetVisible(bool visible) override { FIcon.setVisible(visible); }
  void SetIcon(const QIcon& icon) { FIcon.setIcon(icon); }

 private:
  QSystemTrayIcon FIcon;
};

class TQtUI : public IUserInterface {
 public:
  TQtUI() {
    if (!QApplication::instance()) FOwnApplication = std::make_unique<QApplication>(gArgc, gArgv);
    // The updater hides its only window during a download: that must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    FTray = std::make_unique<TQtTray>();
  }
  ~TQtUI() override {
    FTray.reset();
    FSplash.reset();
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }

  TModalResult ShowDialog(const TDialogRequest& request) override {
    FTerminatedSeen = FTerminateRequested;  // the dialog's own loop sees a pending request
    return ExecMessageDialog(request, FTerminatedSeen);
  }
  std::optional<String> AskText(const TInputRequest& request) override {
    FTerminatedSeen = FTerminateRequested;
    return ExecInputDialog(request, FTerminatedSeen);
  }

  void SetTitle(const String& title) override { FTitle = title; }
  String Title() const override { return FTitle; }
  void Terminate() override {
    FTerminateRequested = true;
    QCoreApplication::exit(0);  // ends a running loop; Run() does not start one after this
  }
  bool Terminated() const override { return FTerminateRequested; }
  void ProcessMessages() override {
    QCoreApplication::processEvents();
    FTerminatedSeen = FTerminateRequested;
  }
  void SetCursor(TCursor cursor) override {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    if (cursor == TCursor::crHourGlass) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ISplashWindow& Splash() override { return *FSplash; }
  ITrayIcon& Tray() override { return *FTray; }

  void SetIcon(const std::vector<TBitmap>& images) override {
    const QIcon icon = ToQIcon(images);
    QApplication::setWindowIcon(icon);
    FTray->SetIcon(icon);
  }
  // A Qt top-level window always owns its taskbar button; there is no hidden application
  // window to own it instead.
  void SetMainFormOnTaskBar(bool) override {}

  std::unique_ptr<ITimer> CreateTimer() override { return std::make_unique<TQtTimer>(); }

  void Run() override {
    if (FTerminateRequested) return;
    FSplash->ShowOnRun();
    QApplication::exec();
    FTerminatedSeen = true;
  }

  TQtSplashWindow& SplashWindow() { return *FSplash; }

 private:
  std::unique_ptr<QApplication> FOwnApplication;  // first: destroyed after every widget
  std::unique_ptr<TQtSplashWindow> FSplash = std::make_unique<TQtSplashWindow>();
  std::unique_ptr<TQtTray> FTray;
  String FTitle;
  bool FTerminateRequested = false;
  bool FTerminatedSeen = false;
};

}  // namespace

std::unique_ptr<IUserInterface> CreateQtUI() { return std::make_unique<TQtUI>(); }

QWidget* SplashWidget(IUserInterface& ui) {
  auto* qt = dynamic_cast<TQtUI*>(&ui);
  return qt ? qt->SplashWindow().Widget() : nullptr;
}

}  // namespace ui::qt
