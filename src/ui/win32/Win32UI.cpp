#include "ui/win32/Win32UI.h"

#include <commctrl.h>

#include <map>
#include <vector>

#include "ui/win32/Win32Convert.h"
#include "ui/win32/Win32Cursor.h"
#include "ui/win32/Win32Dialogs.h"
#include "ui/win32/Win32SplashWindow.h"
#include "ui/win32/Win32Tray.h"

namespace ui::win32 {

namespace {

constexpr wchar_t kUtilityClass[] = L"QuillonApplicationWindow";

// The timers of one front end: each a SetTimer of the utility window under its own id.
class TTimerSet {
 public:
  explicit TTimerSet(HWND window) : FWindow(window) {}
  UINT_PTR Register(class TWin32Timer* timer) {
    FTimers[++FLastId] = timer;
    return FLastId;
  }
  void Unregister(UINT_PTR id) {
    FTimers.erase(id);
    KillTimer(FWindow, id);
  }
  class TWin32Timer* Find(UINT_PTR id) const {
    auto found = FTimers.find(id);
    return found == FTimers.end() ? nullptr : found->second;
  }
  HWND Window() const { return FWindow; }

 private:
  HWND FWindow;
  UINT_PTR FLastId = 0;
  std::map<UINT_PTR, class TWin32Timer*> FTimers;
};

class TWin32Timer : public ITimer {
 public:
  explicit TWin32Timer(std::shared_ptr<TTimerSet> set) : FSet(std::move(set)) {
    FId = FSet->Register(this);
  }
  ~TWin32Timer() override { FSet->Unregister(FId); }

  void SetInterval(unsigned ms) override {
    FInterval = ms;
    Restart();
  }
  unsigned Interval() const override { return FInterval; }
  void SetEnabled(bool enabled) override {
    FEnabled = enabled;
    Restart();
  }
  bool Enabled() const override { return FEnabled; }
  void SetOnTimer(std::function<void()> handler) override { FHandler = std::move(handler); }

  // WM_TIMER. A failure that leaves the handler goes to the default error handling, as one
  // reaching the message loop does.
  void Fire() {
    const std::function<void()> handler = FHandler;  // the handler may free its own timer
    try {
      if (handler) handler();
    } catch (const std::exception& failure) {
      ShowException(failure);
    }
  }

 private:
  // SetTimer on an existing id restarts its interval; an interval of 0 never fires.
  void Restart() {
    if (FEnabled && FInterval > 0)
      SetTimer(FSet->Window(), FId, FInterval, nullptr);
    else
      KillTimer(FSet->Window(), FId);
  }

  std::shared_ptr<TTimerSet> FSet;
  UINT_PTR FId = 0;
  unsigned FInterval = 1000;
  bool FEnabled = false;
  std::function<void()> FHandler;
};

class TWin32UI : public IUserInterface {
 public:
  TWin32UI() {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    if (!GetClassInfoExW(GetModuleHandleW(nullptr), kUtilityClass, &cls)) {
      cls.lpfnWndProc = UtilityProc;
      cls.hInstance = GetModuleHandleW(nullptr);
      cls.lpszClassName = kUtilityClass;
      RegisterClassExW(&cls);
    }
    // A hidden top-level window (not message-only: the shell's "TaskbarCreated" is broadcast to
    // top-level windows) for the timers and the notification-area icon.
    FUtility = CreateWindowExW(WS_EX_TOOLWINDOW, kUtilityClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                               nullptr, GetModuleHandleW(nullptr), this);
    FTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    FTimers = std::make_shared<TTimerSet>(FUtility);
    FTray = std::make_unique<TWin32Tray>(FUtility);
    FSplash = std::make_unique<TWin32SplashWindow>([this] { Terminate(); });
  }

  ~TWin32UI() override {
    FTray.reset();
    FSplash.reset();
    if (FUtility) {
      SetWindowLongPtrW(FUtility, GWLP_USERDATA, 0);
      DestroyWindow(FUtility);
    }
    for (HICON icon : FIcons) DestroyIcon(icon);
    SetScreenCursor(TCursor::crDefault);
  }

  TModalResult ShowDialog(const TDialogRequest& request) override {
    return ExecMessageDialog(request, Context());
  }
  std::optional<String> AskText(const TInputRequest& request) override {
    return ExecInputDialog(request, Context());
  }

  void SetTitle(const String& title) override { FTitle = title; }
  String Title() const override { return FTitle; }

  void Terminate() override {
    FTerminateRequested = true;
    PostQuitMessage(0);  // ends a running loop; Run() starts none after this
  }
  bool Terminated() const override { return FTerminateRequested; }

  void ProcessMessages() override {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        FTerminateRequested = true;  // the quit message is the termination request
        break;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  void SetCursor(TCursor cursor) override { SetScreenCursor(cursor); }

  ISplashWindow& Splash() override { return *FSplash; }
  ITrayIcon& Tray() override { return *FTray; }

  void SetIcon(const std::vector<TBitmap>& images) override {
    // The caption and taskbar size, the small size for the notification area.
    const int dpi = int(GetDpiForSystem());
    HICON big = Icon(images, GetSystemMetricsForDpi(SM_CXICON, UINT(dpi)));
    HICON small = Icon(images, GetSystemMetricsForDpi(SM_CXSMICON, UINT(dpi)));
    FSplash->SetIcons(big, small);
    FTray->SetIcon(small);
  }
  // The splash window is a top-level window of its own and so owns its taskbar button; there is
  // no hidden application window to own it instead.
  void SetMainFormOnTaskBar(bool) override {}

  std::unique_ptr<ITimer> CreateTimer() override { return std::make_unique<TWin32Timer>(FTimers); }

  // Waits for messages and handles them until the application is terminated.
  void Run() override {
    if (FTerminateRequested) return;
    FSplash->ShowOnRun();
    MSG message;
    while (!FTerminateRequested) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got <= 0) break;  // WM_QUIT (or an invalid call, which cannot be waited out)
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    FTerminateRequested = true;
  }

  TWin32Handles Handles() const {
    return {FSplash->Handle(), FSplash->ProgressHandle(), FTray->Owner(), TWin32Tray::kId,
            FTray->Added()};
  }

 private:
  TModalContext Context() {
    HWND splash = FSplash->Handle();
    return {splash && IsWindowVisible(splash) ? splash : nullptr,
            [this] { return FTerminateRequested; }};
  }

  HICON Icon(const std::vector<TBitmap>& images, int size) {
    const TBitmap* image = ImageForSize(images, size);
    if (!image) return nullptr;
    HICON icon = ToIcon(*image);
    if (icon) FIcons.push_back(icon);
    return icon;
  }

  static LRESULT CALLBACK UtilityProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TWin32UI*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) {
      if (message == WM_TIMER) {
        if (TWin32Timer* timer = self->FTimers->Find(wParam)) timer->Fire();
        return 0;
      }
      if (message == self->FTaskbarCreated && self->FTaskbarCreated != 0) {
        self->FTray->TaskbarCreated();
        return 0;
      }
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  HWND FUtility = nullptr;
  UINT FTaskbarCreated = 0;
  std::shared_ptr<TTimerSet> FTimers;
  std::unique_ptr<TWin32Tray> FTray;
  std::unique_ptr<TWin32SplashWindow> FSplash;
  std::vector<HICON> FIcons;
  String FTitle;
  bool FTerminateRequested = false;
};

}  // namespace

std::unique_ptr<IUserInterface> CreateWin32UI() { return std::make_unique<TWin32UI>(); }

TWin32Handles Handles(IUserInterface& ui) {
  auto* own = dynamic_cast<TWin32UI*>(&ui);
  return own ? own->Handles() : TWin32Handles{};
}

}  // namespace ui::win32
