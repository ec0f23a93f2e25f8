/*
 * Runs modal dialogs on a message loop of their own: a base class creates an empty dialog window,
 * measures its font, lets a subclass add the controls, then pumps messages until there is an
 * answer. The path is Run, WM_INITDIALOG in DialogProc, Build, Loop, and back in Run the
 * destruction of the window. Build relies on FDialog, FFont and FMetrics, which DialogProc fills
 * just before calling it. Clicks and keys reach the subclass as Command, which stores the answer
 * and calls Finish. The two Exec functions at the end keep the dialog object on their stack and
 * read the answer once Run has returned.
 */
#include "ui/win32/Win32Dialogs.h"

#include <algorithm>
#include <vector>

#include "ui/win32/Win32Convert.h"
#include "ui/win32/Win32Cursor.h"

namespace ui::win32 {

namespace {

// Button i of a message dialog has the id 100 + i, so the third one is 102. Starting at 100 keeps
// the buttons apart from IDOK (1) and IDCANCEL (2), which Windows itself sends for Enter and Esc.
constexpr int kFirstButtonId = 100;
constexpr int kEditId = 90;
// The template in Run and the frame calculation in SizeAndPlace both use these styles; if the two
// differed, the client area would not get the size Build asked for.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME;

// The dialog's metrics in pixels at its density, from the layout of the toolkit's message
// dialog in dialog units (a quarter of the font's mean character width, an eighth of its height).
struct TMetrics {
  int Dpi = 96;
  int UnitX = 6, UnitY = 13;  // the font's mean character width and height
  // MulDiv rounds to the nearest pixel: with UnitX 6, 8 units are 12 pixels and 50 units are 75.
  int X(int units) const { return MulDiv(units, UnitX, 4); }
  // With UnitY 13, 14 units are 22.75 and so 23 pixels.
  int Y(int units) const { return MulDiv(units, UnitY, 8); }
};

// A modal dialog built on an empty in-memory template; subclasses add the controls.
class TModalDialog {
 public:
  virtual ~TModalDialog() {
    // Run has destroyed the window and its controls by now, so no control still draws with the
    // font.
    if (FFont) DeleteObject(FFont);
  }

  // Shows the dialog and runs its loop until it is closed; false when it could not be created.
  bool Run(const TModalContext& context, const String& caption);

 protected:
  // Creates the controls and sizes the client area (SizeAndPlace); focus goes to the answer.
  virtual HWND Build() = 0;
  // A button or key command; `Finish` ends the dialog.
  virtual void Command(int id) = 0;
  // The close box or Alt+F4.
  virtual void CloseBox() = 0;
  // The answer when termination closes the dialog.
  virtual void Terminating() = 0;

  HWND Control(const wchar_t* cls, const std::wstring& text, DWORD style, int id,
               DWORD exStyle = 0);
  void Place(HWND control, int x, int y, int w, int h) {
    SetWindowPos(control, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The text's size in the dialog's font, wrapped at `maxWidth` (0: one line).
  SIZE TextSize(const std::wstring& text, int maxWidth) const;
  // Resizes the window to the client size and centres it on the owner's monitor.
  void SizeAndPlace(int clientWidth, int clientHeight);
  // Just sets the mark: Loop tests it before it waits for the next message, and Run destroys the
  // window afterwards. A handler may therefore call it while the dialog is still in use.
  void Finish() { FDone = true; }

  HWND FDialog = nullptr;
  HWND FOwner = nullptr;
  HFONT FFont = nullptr;
  TMetrics FMetrics;

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void Loop(const TModalContext& context);
  bool FDone = false;
};

// Creates a child of FDialog with no size yet; Place gives it one after the text has been
// measured. The id travels in the menu parameter, as Windows expects for child windows.
HWND TModalDialog::Control(const wchar_t* cls, const std::wstring& text, DWORD style, int id,
                           DWORD exStyle) {
  HWND control =
      CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                      FDialog, HMENU(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
  // A control made with CreateWindowExW does not take over the dialog's font; without this message
  // its text would not match what TextSize measured.
  SendMessageW(control, WM_SETFONT, WPARAM(FFont), FALSE);
  return control;
}

SIZE TModalDialog::TextSize(const std::wstring& text, int maxWidth) const {
  HDC dc = GetDC(FDialog);
  HGDIOBJ old = SelectObject(dc, FFont);
  RECT box{0, 0, maxWidth > 0 ? maxWidth : 0, 0};
  // DT_CALCRECT measures without drawing. With a width the text wraps and the box grows downwards;
  // without one the box grows to the right on a single line. DT_NOPREFIX counts "&" as a
  // character, so a button label is measured with its access-key mark.
  UINT format = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
  format |= maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE;
  DrawTextW(dc, text.c_str(), int(text.size()), &box, format);
  SelectObject(dc, old);
  ReleaseDC(FDialog, dc);
  return {box.right - box.left, box.bottom - box.top};
}

void TModalDialog::SizeAndPlace(int clientWidth, int clientHeight) {
  RECT frame{0, 0, clientWidth, clientHeight};
  // Adds the caption and borders at the dialog's own density, so that the client area comes out at
  // the requested size.
  AdjustWindowRectExForDpi(&frame, kDialogStyle, FALSE, kDialogExStyle, UINT(FMetrics.Dpi));
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  // A hidden owner has no place the user can see, so the dialog then goes to the primary monitor,
  // as it does without an owner.
  HMONITOR on = FOwner && IsWindowVisible(FOwner)
                    ? MonitorFromWindow(FOwner, MONITOR_DEFAULTTOPRIMARY)
                    : MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY);
  GetMonitorInfoW(on, &monitor);
  // The work area leaves out the taskbar. In an area from 0 to 1920, a window 400 wide starts at
  // (1920 - 400) / 2 = 760.
  const RECT& area = monitor.rcWork;
  SetWindowPos(FDialog, nullptr, area.left + (area.right - area.left - w) / 2,
               area.top + (area.bottom - area.top - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Finds the object behind the window: Run passes it as the creation parameter and WM_INITDIALOG
// stores it in DWLP_USER. Messages that come before that find null there and get the default
// handling, which is what FALSE asks for.
INT_PTR CALLBACK TModalDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<TModalDialog*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    // CreateDialogIndirectParamW has not returned yet, so the handle is taken here; Build, Control
    // and TextSize need it.
    self->FDialog = dialog;
    // The message font of Windows at the dialog's density, as the system's own dialogs use.
    self->FMetrics.Dpi = int(GetDpiForWindow(dialog));
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0,
                                    UINT(self->FMetrics.Dpi)))
      SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    self->FFont = CreateFontIndirectW(&metrics.lfMessageFont);
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, self->FFont);
    TEXTMETRICW text{};
    GetTextMetricsW(dc, &text);
    static const wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE all{};
    GetTextExtentPoint32W(dc, kAlphabet, 52, &all);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    // The mean width of the 52 letters, rounded: a total of 338 gives 338 / 26 = 13, then (13 + 1)
    // / 2 = 7 for the true 6.5. The lower limit of 1 keeps the metrics above zero if measuring
    // fails.
    self->FMetrics.UnitX = std::max(1, int((all.cx / 26 + 1) / 2));
    self->FMetrics.UnitY = std::max(1, int(text.tmHeight));
    HWND focus = self->Build();
    if (focus) SetFocus(focus);
    return FALSE;  // the focus is set
  }
  auto* self = reinterpret_cast<TModalDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!self) return FALSE;
  switch (message) {
    case WM_COMMAND:
      // BN_CLICKED is 0, and so is the code of the commands Windows sends for Enter and Esc. Other
      // notifications, such as a change of the edit's text, have another code and a control
      // handle, and are dropped.
      if (HIWORD(wParam) == BN_CLICKED || lParam == 0) self->Command(LOWORD(wParam));
      return TRUE;
    case WM_CLOSE:
      self->CloseBox();  // handled here, so it is not taken for Esc (IDCANCEL)
      return TRUE;
    case WM_SETCURSOR:
      // FALSE leaves the choice to Windows, so the edit keeps its text cursor and the buttons
      // their arrow.
      if (ScreenCursor() == TCursor::crDefault) return FALSE;
      ShowCursorFor(TCursor::crDefault);
      // A dialog procedure hands over a message's result through DWLP_MSGRESULT. TRUE here stops
      // the control under the mouse from setting its own cursor over the screen cursor.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
      return TRUE;
    default: return FALSE;
  }
}

// Every enabled visible top-level window of this thread but `except`.
std::vector<HWND> ThreadWindows(HWND except) {
  struct TFound {
    HWND Except;
    std::vector<HWND> Windows;
  } found{except, {}};
  // A lambda without captures converts to the plain callback Windows wants, so the list travels
  // through the LPARAM.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM param) -> BOOL {
        auto* f = reinterpret_cast<TFound*>(param);
        // Windows that are already disabled stay off the list, so Run will not enable them later.
        // When one dialog opens another, the main window remains disabled until the outer dialog
        // closes.
        if (window != f->Except && IsWindowVisible(window) && IsWindowEnabled(window))
          f->Windows.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.Windows;
}

bool TModalDialog::Run(const TModalContext& context, const String& caption) {
  // An empty template: style, no controls, no menu, the default class, an empty title.
  struct alignas(4) {
    // Windows reads the template as a run of words: the three zero words must directly follow the
    // header, and the whole must start on a 4-byte boundary. The zeroed header also gives a
    // control count of 0.
    DLGTEMPLATE Header;
    WORD Menu, Class, Title;
  } blank{};
  // WS_VISIBLE is left out, so the dialog stays hidden until Build has placed everything and the
  // caption is set.
  blank.Header.style = kDialogStyle;
  blank.Header.dwExtendedStyle = kDialogExStyle;
  FOwner = context.Owner;
  // WM_INITDIALOG is handled inside this call: on return the controls exist and the window has its
  // final size and place.
  HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &blank.Header, FOwner,
                                           DialogProc, reinterpret_cast<LPARAM>(this));
  // No other window has been disabled yet, so there is nothing to undo.
  if (!dialog) return false;
  SetWindowTextW(dialog, ToWide(caption).c_str());
  const std::vector<HWND> disabled = ThreadWindows(dialog);
  for (HWND window : disabled) EnableWindow(window, FALSE);
  ShowWindow(dialog, SW_SHOW);
  SetForegroundWindow(dialog);
  Loop(context);
  // The other windows are enabled before the dialog goes, so the activation returns to them.
  for (HWND window : disabled) EnableWindow(window, TRUE);
  DestroyWindow(dialog);
  FDialog = nullptr;
  return true;
}

void TModalDialog::Loop(const TModalContext& context) {
  // Read once, before any message is handled, to choose between showing the dialog briefly and
  // waiting for an answer.
  const bool atOnce = context.Terminated && context.Terminated();
  bool quit = false;
  WPARAM quitCode = 0;
  MSG message;
  if (atOnce) {
    // Shown, its pending messages handled (it paints), then closed.
    UpdateWindow(FDialog);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // PeekMessageW has taken WM_QUIT off the queue, so it must be remembered and posted again
      // below, or the caller's loop would not end.
      if (message.message == WM_QUIT) {
        quit = true, quitCode = message.wParam;
        break;
      }
      if (!IsDialogMessageW(FDialog, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    // Comes after the pending messages, so it replaces an answer that one of them may have given.
    Terminating();
  } else {
    while (!FDone) {
      // Tested once for each message, before waiting: termination is noticed when the handler that
      // caused it returns. Code that sets it elsewhere must see to it that a message arrives,
      // since GetMessageW sleeps until then.
      if (context.Terminated && context.Terminated()) {
        Terminating();
        break;
      }
      // The null window takes the messages of the whole thread, so the disabled windows go on
      // painting and their timers go on running.
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) {
        quit = true, quitCode = message.wParam;
        Terminating();
        break;
      }
      if (got < 0) break;
      // Handles Tab, the arrows, Enter, Esc and access keys, and dispatches what it accepts;
      // dispatching such a message again would process it twice.
      if (!IsDialogMessageW(FDialog, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
  }
  if (quit) PostQuitMessage(int(quitCode));  // for the caller's loop
}

// Null for the other kinds; Build then leaves out both the icon and the gap beside it.
const wchar_t* IconFor(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::mtWarning: return IDI_WARNING;
    case TMsgDlgType::mtError: return IDI_ERROR;
    case TMsgDlgType::mtInformation: return IDI_INFORMATION;
    case TMsgDlgType::mtConfirmation: return IDI_QUESTION;
    default: return nullptr;
  }
}

UINT SoundFor(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::mtWarning: return MB_ICONWARNING;
    case TMsgDlgType::mtError: return MB_ICONERROR;
    case TMsgDlgType::mtInformation: return MB_ICONINFORMATION;
    case TMsgDlgType::mtConfirmation: return MB_ICONQUESTION;
    default: return MB_OK;
  }
}

class TMessageDialog : public TModalDialog {
 public:
  explicit TMessageDialog(const TDialogRequest& request) : FRequest(request) {}
  TModalResult Result() const { return FResult; }

 protected:
  HWND Build() override {
    const TMetrics& m = FMetrics;
    // The toolkit's message dialog: margins of 8 units, 10 between icon and text and above the
    // buttons, buttons 50 x 14 units (wider for a longer label) 4 units apart, the text wrapped
    // at half the screen's width.
    const int margin = m.X(8), marginY = m.Y(8), gap = m.X(10), gapY = m.Y(10);
    const int buttonHeight = m.Y(14), buttonSpacing = m.X(4);
    int iconSize = 0;
    if (const wchar_t* id = IconFor(FRequest.Kind)) {
      iconSize = GetSystemMetricsForDpi(SM_CXICON, UINT(m.Dpi));
      // A system icon loaded with LR_SHARED belongs to Windows and must not be destroyed, so the
      // handle is not kept.
      auto icon = HICON(LoadImageW(nullptr, id, IMAGE_ICON, iconSize, iconSize, LR_SHARED));
      HWND picture = Control(L"STATIC", L"", SS_ICON | SS_REALSIZECONTROL, -1);
      SendMessageW(picture, STM_SETICON, WPARAM(icon), 0);
      Place(picture, margin, marginY, iconSize, iconSize);
    }
    const std::wstring text = ToWide(FRequest.Text);
    const SIZE textSize = TextSize(text, GetSystemMetricsForDpi(SM_CXSCREEN, UINT(m.Dpi)) / 2);
    HWND label = Control(L"STATIC", text, SS_LEFT | SS_NOPREFIX, -1);
    const int textLeft = margin + (iconSize > 0 ? iconSize + gap : 0);
    Place(label, textLeft, marginY, textSize.cx, textSize.cy);

    std::vector<int> widths;
    int buttonsWidth = 0;
    for (const TDialogButton& b : FRequest.Buttons) {
      // With UnitX 6 a button is at least 75 pixels wide; a label of 70 pixels needs 70 + 12 = 82
      // and widens its own button only.
      const int w = std::max(m.X(50), int(TextSize(ToWide(b.Caption), 0).cx) + m.X(8));
      widths.push_back(w);
      buttonsWidth += w;
    }
    // The spaces lie between buttons, one fewer than there are buttons. The test also keeps the
    // unsigned size() - 1 from wrapping round when the list is empty.
    if (!widths.empty()) buttonsWidth += buttonSpacing * int(widths.size() - 1);
    const int contentWidth = std::max<int>(textLeft - margin + textSize.cx, buttonsWidth);
    const int clientWidth = contentWidth + 2 * margin;
    // The buttons go below the taller of icon and text, so a short text beside an icon does not
    // pull them up into it.
    const int buttonTop = marginY + std::max<int>(iconSize, textSize.cy) + gapY;

    // The focus starts on the default button, else on the first one.
    HWND focus = nullptr, first = nullptr;
    int x = (clientWidth - buttonsWidth) / 2;
    for (size_t i = 0; i < FRequest.Buttons.size(); ++i) {
      // An index outside the list matches no button: none is then the default, and the focus falls
      // to the first.
      const bool isDefault = int(i) == FRequest.DefaultButton;
      DWORD style = WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      // Starts a group at the first button, so the arrow keys move among the buttons.
      if (i == 0) style |= WS_GROUP;
      HWND button =
          Control(L"BUTTON", ToWide(FRequest.Buttons[i].Caption), style, kFirstButtonId + int(i));
      Place(button, x, buttonTop, widths[i], buttonHeight);
      x += widths[i] + buttonSpacing;
      if (i == 0) first = button;
      if (isDefault) {
        // Tells Windows which id to send for Enter while the focus is not on a button.
        SendMessageW(FDialog, DM_SETDEFID, WPARAM(kFirstButtonId + int(i)), 0);
        focus = button;
      }
    }
    if (!focus) focus = first;
    SizeAndPlace(clientWidth, buttonTop + buttonHeight + marginY);
    MessageBeep(SoundFor(FRequest.Kind));
    return focus;
  }

  void Command(int id) override {
    // Id 102 gives index 2, while IDCANCEL gives 2 - 100 = -98 and so falls through to the Esc
    // branch.
    const int index = id - kFirstButtonId;
    if (index >= 0 && index < int(FRequest.Buttons.size())) {
      FResult = FRequest.Buttons[size_t(index)].Result;
      Finish();
    } else if (id == IDCANCEL) {  // Esc
      FResult = FRequest.EscResult;
      Finish();
    }
    // IDOK (Enter with no button to answer) does nothing.
  }
  void CloseBox() override {
    FResult = FRequest.CloseResult;
    Finish();
  }
  // No Finish is needed: Loop leaves by itself after this call.
  void Terminating() override { FResult = FRequest.EscResult; }

 private:
  // A reference, not a copy: the request must outlive the dialog, as it does in ExecMessageDialog.
  const TDialogRequest& FRequest;
  TModalResult FResult = TModalResult::mrNone;
};

// The buttons carry the standard ids IDOK and IDCANCEL, so a click, Enter and Esc all arrive as
// the same two commands. FResult has no value until OK stores the text.
class TInputDialog : public TModalDialog {
 public:
  explicit TInputDialog(const TInputRequest& request) : FRequest(request) {}
  const std::optional<String>& Result() const { return FResult; }

 protected:
  HWND Build() override {
    const TMetrics& m = FMetrics;
    const int margin = m.X(8), marginY = m.Y(8), gap = m.Y(4), buttonHeight = m.Y(14);
    const int buttonWidth = m.X(50), buttonSpacing = m.X(4);
    const std::wstring prompt = ToWide(FRequest.Prompt);
    const int width = std::max<int>(m.X(180), TextSize(prompt, 0).cx);
    // Measured again with wrapping allowed, because the single-line measurement ignores line
    // breaks in the prompt and would give too little height.
    const SIZE promptSize = TextSize(prompt, width);
    HWND label = Control(L"STATIC", prompt, SS_LEFT | SS_NOPREFIX, -1);
    Place(label, margin, marginY, width, promptSize.cy);
    DWORD editStyle = WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL;
    if (FRequest.Masked) editStyle |= ES_PASSWORD;
    FEdit = Control(L"EDIT", L"", editStyle, kEditId, WS_EX_CLIENTEDGE);
    const int editTop = marginY + promptSize.cy + gap;
    Place(FEdit, margin, editTop, width, m.Y(12));
    const int buttonTop = editTop + m.Y(12) + m.Y(10);
    // Aligns the pair with the edit's right edge. With UnitX 6 and a width of 270: 12 + 270 - 150
    // - 6 = 126, so the second button starts at 207 and ends at 282, which is margin + width.
    int x = margin + width - 2 * buttonWidth - buttonSpacing;
    HWND ok = Control(L"BUTTON", L"OK", WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, IDOK);
    Place(ok, x, buttonTop, buttonWidth, buttonHeight);
    HWND cancel = Control(L"BUTTON", L"Cancelar", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL);
    Place(cancel, x + buttonWidth + buttonSpacing, buttonTop, buttonWidth, buttonHeight);
    SendMessageW(FDialog, DM_SETDEFID, IDOK, 0);
    SizeAndPlace(width + 2 * margin, buttonTop + buttonHeight + marginY);
    return FEdit;
  }

  void Command(int id) override {
    if (id == IDOK) {
      const int length = GetWindowTextLengthW(FEdit);
      // One more character for the terminating zero that GetWindowTextW writes; the count it
      // returns leaves the zero out and decides how much is converted.
      std::wstring text(size_t(length) + 1, L'\0');
      const int got = GetWindowTextW(FEdit, text.data(), length + 1);
      // An empty field still gives a value, an empty text, which the caller can tell from a
      // cancelled prompt.
      FResult = FromWide(text.data(), size_t(std::max(0, got)));
      Finish();
    } else if (id == IDCANCEL) {
      FResult.reset();
      Finish();
    }
  }
  // FResult is still without a value here, which is the answer for a closed prompt.
  void CloseBox() override { Finish(); }
  void Terminating() override { FResult.reset(); }

 private:
  const TInputRequest& FRequest;
  HWND FEdit = nullptr;
  std::optional<String> FResult;
};

}  // namespace

TModalResult ExecMessageDialog(const TDialogRequest& request, const TModalContext& context) {
  TMessageDialog dialog(request);
  // A dialog that could not be created answers as if Esc had been pressed, so the caller always
  // gets one of the request's own results in that case.
  if (!dialog.Run(context, request.Caption)) return request.EscResult;
  return dialog.Result();
}

std::optional<String> ExecInputDialog(const TInputRequest& request, const TModalContext& context) {
  TInputDialog dialog(request);
  if (!dialog.Run(context, request.Caption)) return std::nullopt;
  return dialog.Result();
}

}  // namespace ui::win32
