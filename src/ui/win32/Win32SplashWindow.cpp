/*
 * Shows a borderless splash window whose background, picture and labels are composed into an
 * off-screen 32-bit bitmap; painting just copies from it, and the progress bar is a child control
 * on top. LoadDesign creates the window, and ApplyDpi builds what depends on the density: fonts,
 * label bounds, bitmap and the bar's place. A changed text goes through Layout and then Compose,
 * which redraws the bitmap and paints the window at once. Lengths in the design are at 96 dpi and
 * pass through S before use.
 */
#include "ui/win32/Win32SplashWindow.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

#include "ui/BoxBlur.h"
#include "ui/win32/Win32Convert.h"
#include "ui/win32/Win32Cursor.h"

namespace ui::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"QuillonSplashWindow";
// Has to agree with Layout, which measures a caption as one line and counts "&" as an ordinary
// character.
constexpr UINT kTextFormat = DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX;

void RegisterWindowClass(WNDPROC proc) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  // The class outlives the window, so a second LoadDesign finds it registered and leaves it alone.
  if (GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClass, &cls)) return;
  cls.lpfnWndProc = proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = kWindowClass;
  // No background brush and no class cursor: the window paints every pixel and answers
  // WM_SETCURSOR itself.
  RegisterClassExW(&cls);
}

// The text's coverage (0..255 per pixel) in a w x h box, drawn at (x, y) of the box.
std::vector<uint8_t> TextCoverage(HFONT font, const std::wstring& text, int w, int h, int x,
                                  int y) {
  std::vector<uint8_t> coverage(size_t(w) * h, 0);
  // All zeros, here or when the bitmap cannot be created, means no coverage: the blend then leaves
  // the picture as it is.
  if (w <= 0 || h <= 0) return coverage;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  // A negative height puts the top row first, so pixel (x, y) is at y * w + x, the order in which
  // the coverage is read and blended. Rows of 32-bit pixels have no padding.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib) {
    std::memset(bits, 0, size_t(w) * h * 4);
    HGDIOBJ oldBitmap = SelectObject(dc, dib);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));  // white on black: any channel is the coverage
    RECT box{x, y, x + w, y + h};
    DrawTextW(dc, text.c_str(), int(text.size()), &box, kTextFormat);
    // GDI may still hold the drawing back in its batch; it must be finished before the pixels are
    // read directly.
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < coverage.size(); ++i) {
      const uint32_t p = pixels[i];
      coverage[i] = uint8_t(std::max({p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF}));
    }
    SelectObject(dc, oldFont);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, oldBitmap);
    DeleteObject(dib);
  }
  DeleteDC(dc);
  return coverage;
}

// The margins place the shadow's box: its left and top edges at the text's moved by (-Left,
// -Top), its right and bottom ones by (Right, Bottom). The text shape moved by the mean of both
// and blurred by half their spread covers exactly that box.
int ShadowOffsetX(const TLabelDesign& d) { return (d.ShadowRight - d.ShadowLeft) / 2; }
int ShadowOffsetY(const TLabelDesign& d) { return (d.ShadowBottom - d.ShadowTop) / 2; }
// With Left 2 and Right 6 the offset is 2 and the blur 4, so the shadow reaches from 2 - 4 = -2 to
// 2 + 4 = 6 around the text. The blur comes from the horizontal margins; the vertical ones just
// move the shadow.
int ShadowBlur(const TLabelDesign& d) { return std::max(0, (d.ShadowRight + d.ShadowLeft) / 2); }

}  // namespace

TWin32SplashWindow::TWin32SplashWindow(std::function<void()> onClose)
    : FOnClose(std::move(onClose)) {}

TWin32SplashWindow::~TWin32SplashWindow() { Destroy(); }

// At 144 dpi a design length of 10 becomes 15 pixels.
int TWin32SplashWindow::S(int length) const { return Scaled(length, FDpi); }

// Releases the window and the drawing objects, and clears each handle so that it can run again:
// LoadDesign calls it before building, the destructor at the end. The icons are left alone, as
// they belong to whoever passed them to SetIcons.
void TWin32SplashWindow::Destroy() {
  if (FWindow) {
    // Cuts the link to this object first, so the messages sent while the window is destroyed go to
    // the default handler and not to HandleMessage.
    SetWindowLongPtrW(FWindow, GWLP_USERDATA, 0);
    DestroyWindow(FWindow);
  }
  // The progress bar, a child, has gone with its parent.
  FWindow = FProgress = nullptr;
  for (TLabel* label : {&FStatus, &FTitle, &FDescription}) {
    if (label->Font) DeleteObject(label->Font);
    label->Font = nullptr;
  }
  if (FBackDC) {
    SelectObject(FBackDC, FBackOld);
    DeleteDC(FBackDC);
  }
  if (FBack) DeleteObject(FBack);
  FBackDC = nullptr;
  FBack = FBackOld = nullptr;
  // These pixels belonged to the bitmap just deleted; null makes Compose do nothing until there is
  // a new one.
  FBackBits = nullptr;
}

// Replaces whatever was loaded before. The new window stays hidden until SetVisible or ShowOnRun.
void TWin32SplashWindow::LoadDesign(const TSplashDesign& design) {
  Destroy();
  FDesign = design;
  // Assigning a fresh label also resets its font and its other state; Destroy has already deleted
  // the old font, so no handle is lost.
  FStatus = {design.Status};
  FTitle = {design.Title};
  FDescription = {design.Description};
  FMinimized = design.StartMinimized;
  // The new window has had no explicit show or hide yet, so ShowOnRun may show it.
  FVisibilitySet = false;

  // Registers the progress bar's window class, without which creating the bar below would fail.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  RegisterWindowClass(WindowProc);
  DWORD exStyle = WS_EX_APPWINDOW;
  // A layered window can have a colour key: pixels of exactly that colour are not drawn, which
  // gives the splash its shape.
  if (design.TransparentColor) exStyle |= WS_EX_LAYERED;
  // A popup without border or caption; the system menu and minimise box only let the taskbar
  // button minimise, restore and close it.
  FWindow = CreateWindowExW(exStyle, kWindowClass, ToWide(design.Caption).c_str(),
                            WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, 0, 0,
                            design.ClientWidth, design.ClientHeight, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (!FWindow) return;
  if (design.TransparentColor)
    SetLayeredWindowAttributes(FWindow, ToColorRef(design.TransparentColorValue), 0, LWA_COLORKEY);
  FProgress = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                              FWindow, nullptr, GetModuleHandleW(nullptr), nullptr);
  // The range goes first, because the bar forces a position into the range it has at that moment.
  SendMessageW(FProgress, PBM_SETRANGE32, WPARAM(design.Progress.Min), LPARAM(design.Progress.Max));
  SendMessageW(FProgress, PBM_SETPOS, WPARAM(design.Progress.Position), 0);

  // Icons set before this window existed are applied to it now.
  SetIcons(FBigIcon, FSmallIcon);
  // Needs both the window and the bar, so it comes after their creation; it also sets FWidth and
  // FHeight, used below to centre the window.
  ApplyDpi(int(GetDpiForWindow(FWindow)));
  RECT window{};
  GetWindowRect(FWindow, &window);
  int x = window.left, y = window.top;
  if (design.ScreenCenter) {
    // The centre of the primary monitor, as the toolkit's screen centre is.
    x = (GetSystemMetrics(SM_CXSCREEN) - FWidth) / 2;
    // On a screen 1080 high, a window 400 high starts at (1080 - 400) / 2 = 340.
    y = (GetSystemMetrics(SM_CYSCREEN) - FHeight) / 2;
  }
  SetWindowPos(FWindow, nullptr, x, y, FWidth, FHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Rebuilds everything that depends on the density, in a fixed order: the font before Layout, which
// measures with it, and the bitmap before Compose, which draws into it.
void TWin32SplashWindow::ApplyDpi(int dpi) {
  // GetDpiForWindow answers 0 on failure; the design density is used then.
  FDpi = dpi > 0 ? dpi : 96;
  FWidth = S(FDesign.ClientWidth);
  FHeight = S(FDesign.ClientHeight);
  for (TLabel* label : {&FStatus, &FTitle, &FDescription}) {
    if (label->Font) DeleteObject(label->Font);
    label->Font = CreateFontFor(label->Design.Font, FDpi);
    Layout(*label);
  }
  const TProgressDesign& p = FDesign.Progress;
  SetWindowPos(FProgress, nullptr, S(p.Left), S(p.Top), S(p.Width), S(p.Height),
               SWP_NOZORDER | SWP_NOACTIVATE);

  if (FBackDC) {
    // The old bitmap must be out of the device context before it can be deleted.
    SelectObject(FBackDC, FBackOld);
    DeleteDC(FBackDC);
    DeleteObject(FBack);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  // The window has no frame, so the bitmap has the size of the whole window and painting can use
  // the same coordinates in both.
  info.bmiHeader.biWidth = FWidth;
  info.bmiHeader.biHeight = -FHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  FBackDC = CreateCompatibleDC(nullptr);
  FBack = CreateDIBSection(FBackDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  FBackBits = static_cast<uint32_t*>(bits);
  // The context's first bitmap is kept, to be selected back before FBack is deleted.
  FBackOld = HBITMAP(SelectObject(FBackDC, FBack));
  Compose();
}

// Measures the caption in label.Font, which must exist already, and sets the Bounds that DrawLabel
// uses. It must run after each change of text, font or density.
void TWin32SplashWindow::Layout(TLabel& label) {
  const TLabelDesign& d = label.Design;
  const std::wstring text = ToWide(d.Caption);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, label.Font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  int width = size.cx, height = size.cy;
  if (d.Shadow) {
    // Room for the shadow beyond the text: offset 2 and blur 4 add 6 pixels at 96 dpi. A shadow
    // that ends before the text's right edge adds nothing.
    width += std::max(0, S(ShadowOffsetX(d) + ShadowBlur(d)));
    height += std::max(0, S(ShadowOffsetY(d) + ShadowBlur(d)));
  }
  // The design rectangle, grown to the right and down when the text does not fit.
  label.Bounds = {S(d.Left), S(d.Top), S(d.Left) + std::max(S(d.Width), width),
                  S(d.Top) + std::max(S(d.Height), height)};
}

void TWin32SplashWindow::Compose() {
  if (!FBackBits) return;
  const COLORREF background = ToColorRef(FDesign.Color);
  // A COLORREF keeps red in its lowest byte, a pixel of the bitmap in its third: pure red,
  // 0x000000FF, becomes 0x00FF0000.
  const uint32_t fill = uint32_t(GetRValue(background)) << 16 |
                        uint32_t(GetGValue(background)) << 8 | GetBValue(background);
  std::fill(FBackBits, FBackBits + size_t(FWidth) * FHeight, fill);
  const TBitmap& picture = FDesign.Picture;
  // StretchDIBits trusts the header's size, so a pixel count that does not match it would make it
  // read past the vector. Such a picture is left out and the plain background stays.
  if (picture.Width > 0 && picture.Height > 0 &&
      picture.Pixels.size() == size_t(picture.Width) * picture.Height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.Width;
    info.bmiHeader.biHeight = -picture.Height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Stretched over the client area; at the design density that is a plain copy.
    SetStretchBltMode(FBackDC, HALFTONE);
    // Windows asks for the brush origin to be set again after choosing HALFTONE, or its brushes
    // may be misaligned.
    SetBrushOrgEx(FBackDC, 0, 0, nullptr);
    // SRCCOPY does not blend by alpha: the picture covers the background colour completely.
    StretchDIBits(FBackDC, 0, 0, FWidth, FHeight, 0, 0, picture.Width, picture.Height,
                  picture.Pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    // DrawLabel reads and writes the same pixels directly, so the stretched picture must have
    // arrived first.
    GdiFlush();
  }
  // Where labels overlap, the later one in this list lies on top.
  for (const TLabel* label : {&FStatus, &FTitle, &FDescription}) DrawLabel(*label);
  if (!FWindow) return;
  // Painted now, not when the program next handles messages: the update cycle changes the
  // window and then works (or waits) for seconds without handling any.
  InvalidateRect(FWindow, nullptr, FALSE);
  // Sends WM_PAINT straight to the window procedure instead of waiting for the message queue.
  UpdateWindow(FWindow);
}

void TWin32SplashWindow::DrawLabel(const TLabel& label) {
  const TLabelDesign& d = label.Design;
  const RECT& r = label.Bounds;
  const int w = r.right - r.left, h = r.bottom - r.top;
  const std::wstring text = ToWide(d.Caption);
  // Lays one colour over the bitmap, weighted by the coverage at each pixel; used first for the
  // shadow and then for the text.
  auto blend = [&](const std::vector<uint8_t>& coverage, COLORREF color) {
    const uint32_t cr = GetRValue(color), cg = GetGValue(color), cb = GetBValue(color);
    for (int y = 0; y < h; ++y) {
      const int sy = r.top + y;
      // The bounds may reach beyond the window, since a label grows with its text; those pixels
      // have no place in the bitmap.
      if (sy < 0 || sy >= FHeight) continue;
      for (int x = 0; x < w; ++x) {
        const int sx = r.left + x;
        const uint32_t a = coverage[size_t(y) * w + x];
        if (sx < 0 || sx >= FWidth || a == 0) continue;
        uint32_t& p = FBackBits[size_t(sy) * FWidth + sx];
        auto mix = [a](uint32_t under, uint32_t over) {
          // Adding 127 rounds the division. Coverage 255 gives exactly the new colour; coverage 64
          // of 200 over 100 gives (19100 + 12800 + 127) / 255 = 125.
          return (under * (255 - a) + over * a + 127) / 255;
        };
        p = mix((p >> 16) & 0xFF, cr) << 16 | mix((p >> 8) & 0xFF, cg) << 8 | mix(p & 0xFF, cb);
      }
    }
  };
  if (d.Shadow) {
    // Drawn in a box of the same size as the text's, so shadow and text share coordinates and the
    // offset alone separates them.
    std::vector<uint8_t> shadow =
        TextCoverage(label.Font, text, w, h, S(ShadowOffsetX(d)), S(ShadowOffsetY(d)));
    BoxBlur(shadow, w, h, S(ShadowBlur(d)));
    blend(shadow, ToColorRef(d.ShadowColor));
  }
  // A disabled label changes just its text colour; its shadow keeps the design's.
  const COLORREF color = label.Enabled ? ToColorRef(d.Font.Color) : GetSysColor(COLOR_GRAYTEXT);
  blend(TextCoverage(label.Font, text, w, h, 0, 0), color);
}

LRESULT CALLBACK TWin32SplashWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  // The object passed to CreateWindowExW arrives here and is stored with the window for the
  // messages that follow.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TWin32SplashWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // FWindow is assigned when CreateWindowExW returns, so the messages sent during creation take
  // the default path and do not meet a half-built object.
  if (self && self->FWindow == window) return self->HandleMessage(message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT TWin32SplashWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: return 1;  // WM_PAINT covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(FWindow, &paint);
      const RECT& r = paint.rcPaint;
      // Copies just the part that needs painting. WS_CLIPCHILDREN keeps the copy off the progress
      // bar.
      BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, FBackDC, r.left, r.top,
             SRCCOPY);
      EndPaint(FWindow, &paint);
      return 0;
    }
    case WM_SETCURSOR:
      if (LOWORD(lParam) != HTCLIENT) break;
      // The picture has the design's cursor; the progress bar on it the default one.
      ShowCursorFor(HWND(wParam) == FProgress ? TCursor::crDefault : FDesign.PictureCursor);
      return TRUE;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      ApplyDpi(HIWORD(wParam));
      // Takes the suggested position but its own size, so that the window matches the bitmap
      // ApplyDpi has just made.
      SetWindowPos(FWindow, nullptr, suggested->left, suggested->top, FWidth, FHeight,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
      // Windows sends these to top-level windows, so the bar has to be told by its parent.
      SendMessageW(FProgress, message, wParam, lParam);
      // System colours in the design are looked up during drawing, so drawing again picks up the
      // new ones.
      Compose();
      break;
    case WM_CLOSE:
      // The main window: closing it ends the application; it is not destroyed before that.
      ShowWindow(FWindow, SW_HIDE);
      if (FOnClose) FOnClose();
      return 0;
    default: break;
  }
  return DefWindowProcW(FWindow, message, wParam, lParam);
}

void TWin32SplashWindow::SetCaption(const String& caption) {
  FDesign.Caption = caption;
  if (FWindow) SetWindowTextW(FWindow, ToWide(caption).c_str());
}

void TWin32SplashWindow::SetTitle(const String& title) {
  FTitle.Design.Caption = title;
  // The bounds follow from the text, so they are renewed before Compose draws with them.
  Layout(FTitle);
  Compose();
}

void TWin32SplashWindow::SetDescription(const String& text) {
  FDescription.Design.Caption = text;
  Layout(FDescription);
  Compose();
}

void TWin32SplashWindow::SetStatus(const String& text) {
  FStatus.Design.Caption = text;
  Layout(FStatus);
  Compose();
}

void TWin32SplashWindow::SetProgress(int position) {
  FDesign.Progress.Position = position;
  if (!FProgress) return;
  SendMessageW(FProgress, PBM_SETPOS, WPARAM(position), 0);
  UpdateWindow(FProgress);  // painted now, as the labels are
}

void TWin32SplashWindow::SetTitleFontSize(int points) {
  FTitle.Design.Font.Height = FontHeightForPoints(points);
  if (!FWindow) return;
  // A GDI font has a fixed size, so a new size needs a new font, and the text then has to be
  // measured again.
  if (FTitle.Font) DeleteObject(FTitle.Font);
  FTitle.Font = CreateFontFor(FTitle.Design.Font, FDpi);
  Layout(FTitle);
  Compose();
}

void TWin32SplashWindow::SetTitleEnabled(bool enabled) {
  FTitle.Enabled = enabled;
  // No Layout here: the colour changes, the size of the text does not.
  Compose();
}

void TWin32SplashWindow::PaintNow() {
  // Includes the progress bar and paints before returning. FWindow must exist, as both callers
  // here check: RedrawWindow takes a null window for the desktop.
  RedrawWindow(FWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void TWin32SplashWindow::SetVisible(bool visible) {
  if (!FWindow) return;
  // Records that the program has decided, even when it hides the window, so that ShowOnRun does
  // not override it.
  FVisibilitySet = true;
  if (!visible) {
    ShowWindow(FWindow, SW_HIDE);
    return;
  }
  ShowWindow(FWindow, FMinimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
  PaintNow();
}

void TWin32SplashWindow::SetMinimized(bool minimized) {
  FMinimized = minimized;
  // While the window is hidden the state is just remembered; SetVisible applies it when the window
  // is shown.
  if (!FWindow || !IsWindowVisible(FWindow)) return;
  ShowWindow(FWindow, minimized ? SW_MINIMIZE : SW_RESTORE);
  if (!minimized) PaintNow();
}

void TWin32SplashWindow::BringToFront() {
  if (!FWindow) return;
  SetWindowPos(FWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // Windows may refuse the foreground to a program the user is not working with; the call above
  // still raises the window among the program's own.
  SetForegroundWindow(FWindow);
}

void TWin32SplashWindow::ShowOnRun() {
  // Shows the window at start unless SetVisible has already been called for it.
  if (!FWindow || FVisibilitySet) return;
  SetVisible(true);
}

void TWin32SplashWindow::SetIcons(HICON big, HICON small) {
  // The handles are kept but not owned: the caller must keep them valid while the window uses
  // them, and across a later LoadDesign, which applies them again.
  FBigIcon = big;
  FSmallIcon = small;
  if (!FWindow) return;
  SendMessageW(FWindow, WM_SETICON, ICON_BIG, LPARAM(big));
  SendMessageW(FWindow, WM_SETICON, ICON_SMALL, LPARAM(small));
}

}  // namespace ui::win32
