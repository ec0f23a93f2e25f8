// The updater's splash window on Win32: a borderless top-level window built from a TSplashDesign.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "ui/UI.h"

namespace ui::win32 {

// The window is composed in memory (the picture stretched over the client area, then the labels
// from back to front: status, title, description) and copied to the screen when painted; the
// progress bar is a common-controls child window on top. Every change is painted before the
// call returns: the program changes the window and then works or waits without handling
// messages. With the design's transparent colour
// on, the window is layered with that colour as its colour key, so every pixel of it on screen
// (picture, labels and progress bar alike) is see-through, which needs no desktop composition.
//
// The design is laid out at 96 pixels per inch; on a monitor of another density every position,
// size and font is scaled, and the window follows when it moves to another monitor.
class TWin32SplashWindow : public ISplashWindow {
 public:
  // `onClose` runs when the window is closed (Alt+F4, the taskbar's Close): as the program's
  // main window, closing it ends the application.
  explicit TWin32SplashWindow(std::function<void()> onClose);
  ~TWin32SplashWindow() override;
  TWin32SplashWindow(const TWin32SplashWindow&) = delete;
  TWin32SplashWindow& operator=(const TWin32SplashWindow&) = delete;

  void LoadDesign(const TSplashDesign& design) override;
  void SetCaption(const String& caption) override;
  void SetTitle(const String& title) override;
  void SetDescription(const String& text) override;
  void SetStatus(const String& text) override;
  void SetProgress(int position) override;
  void SetVisible(bool visible) override;
  void SetMinimized(bool minimized) override;
  void BringToFront() override;
  void SetTitleFontSize(int points) override;
  void SetTitleEnabled(bool enabled) override;

  // The window (nullptr before LoadDesign) and its progress bar.
  HWND Handle() const { return FWindow; }
  HWND ProgressHandle() const { return FProgress; }
  // Shows the window in its current state (the message loop's start), unless the program has
  // already shown or hidden it.
  void ShowOnRun();
  // The icons of the window's caption and taskbar button (not owned; kept for a window that
  // the design creates later).
  void SetIcons(HICON big, HICON small);

 private:
  struct TLabel {
    TLabelDesign Design;
    bool Enabled = true;
    HFONT Font = nullptr;
    RECT Bounds{};  // in client pixels, after layout
  };

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

  void Destroy();
  void ApplyDpi(int dpi);  // fonts, label layout, progress bar and back buffer at `dpi`
  void Layout(TLabel& label);
  void Compose();   // redraws the back buffer and paints the window with it
  void PaintNow();  // the window and its progress bar, before returning
  void DrawLabel(const TLabel& label);
  int S(int length) const;  // a design length at the window's density

  TSplashDesign FDesign;
  std::function<void()> FOnClose;
  HWND FWindow = nullptr;
  HWND FProgress = nullptr;
  int FDpi = 96;
  TLabel FStatus, FTitle, FDescription;
  HDC FBackDC = nullptr;
  HBITMAP FBack = nullptr, FBackOld = nullptr;
  uint32_t* FBackBits = nullptr;  // 0x00RRGGBB, top-down
  int FWidth = 0, FHeight = 0;
  HICON FBigIcon = nullptr, FSmallIcon = nullptr;
  bool FMinimized = false;
  bool FVisibilitySet = false;
};

}  // namespace ui::win32
