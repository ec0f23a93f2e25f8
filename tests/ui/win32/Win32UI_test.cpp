// The Win32 front end under a real window system (Windows, or Wine on a virtual display): the
// splash window as Windows sees it, the dialogs answering keys the user would press, termination,
// timers and the notification-area icon. Keys are posted to the dialog from a timer of the GUI
// thread, which the dialog's own loop dispatches, as a user's key presses reach it.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/win32/Win32UI.h"

namespace {

using ui::TModalResult;

std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The visible dialog of this thread, if one is open.
HWND OpenDialog() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM param) -> BOOL {
        if (IsWindowVisible(window) && ClassOf(window) == L"#32770") {
          *reinterpret_cast<HWND*>(param) = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// What a dialog showed: caption, the static texts, the buttons left to right, the focused one.
struct TShown {
  std::wstring Caption;
  std::vector<std::wstring> Texts;
  std::vector<std::wstring> Buttons;
  std::wstring Focused;
};

TShown Inspect(HWND dialog) {
  TShown shown;
  shown.Caption = TextOf(dialog);
  std::vector<std::pair<LONG, std::wstring>> buttons;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) == L"Button") {
      RECT r;
      GetWindowRect(child, &r);
      buttons.push_back({r.left, TextOf(child)});
    } else if (ClassOf(child) == L"Static" && !TextOf(child).empty()) {
      shown.Texts.push_back(TextOf(child));
    }
  }
  std::sort(buttons.begin(), buttons.end());
  for (auto& b : buttons) shown.Buttons.push_back(b.second);
  if (HWND focus = GetFocus(); focus && IsChild(dialog, focus)) shown.Focused = TextOf(focus);
  return shown;
}

// Acts on the next dialog of this thread once it is open: a timer of the thread looks for it.
// With `after` > 0 the timer first waits that long (a dialog that should be gone by then).
class TDialogProbe {
 public:
  explicit TDialogProbe(std::function<void(HWND)> act, unsigned after = 20) {
    gProbe = this;
    FAct = std::move(act);
    FTimer = SetTimer(nullptr, 0, after, Tick);
  }
  ~TDialogProbe() {
    if (FTimer) KillTimer(nullptr, FTimer);
    gProbe = nullptr;
  }
  bool Acted() const { return FActed; }
  const TShown& Shown() const { return FShown; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    TDialogProbe* self = gProbe;
    if (!self || self->FActed) return;
    HWND dialog = OpenDialog();
    if (!dialog) return;
    KillTimer(nullptr, self->FTimer);
    self->FTimer = 0;
    self->FActed = true;
    self->FShown = Inspect(dialog);
    self->FAct(dialog);
  }
  static inline TDialogProbe* gProbe = nullptr;
  std::function<void(HWND)> FAct;
  UINT_PTR FTimer = 0;
  bool FActed = false;
  TShown FShown;
};

// Keys as the user presses them: posted to the control that has the focus.
void Press(WPARAM key) { PostMessageW(GetFocus(), WM_KEYDOWN, key, 0); }
void Type(wchar_t c) { PostMessageW(GetFocus(), WM_CHAR, c, 0); }

// The questions of the user messages, and one whose Esc and close box differ.
ui::TDialogRequest Confirma() {
  return {ui::TMsgDlgType::mtConfirmation,
          u"Sistema informa:",
          u"Continuar?",
          {{u"Yes", u"&Sim", TModalResult::mrYes}, {u"No", u"&Não", TModalResult::mrNo}},
          1,
          TModalResult::mrNo,
          TModalResult::mrNo};
}
ui::TDialogRequest MensagemDlg() {
  return {ui::TMsgDlgType::mtConfirmation,
          u"Confirmação",
          u"Gravar?",
          {{u"Yes", u"Sim", TModalResult::mrYes}, {u"No", u"Não", TModalResult::mrNo}},
          0,
          TModalResult::mrNo,
          TModalResult::mrNo};
}
ui::TDialogRequest ThreeWays() {
  return {ui::TMsgDlgType::mtWarning,
          u"Sistema informa:",
          u"Substituir o arquivo?",
          {{u"Yes", u"&Sim", TModalResult::mrYes},
           {u"No", u"&Não", TModalResult::mrNo},
           {u"Cancel", u"Cancelar", TModalResult::mrCancel}},
          0,
          TModalResult::mrCancel,
          TModalResult::mrAbort};
}

class Win32UI : public ::testing::Test {
 protected:
  void TearDown() override {
    // A termination leaves WM_QUIT in the thread's queue; the next test starts without it.
    MSG m;
    while (PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
  std::unique_ptr<ui::IUserInterface> FUI = ui::win32::CreateWin32UI();
  ui::ScopedUI FInstalled{*FUI};
};

TEST_F(Win32UI, DialogShowsTheRequestsCaptionTextsAndLabelsWithFocusOnTheDefault) {
  TDialogProbe probe([](HWND) { Press(VK_ESCAPE); });
  FUI->ShowDialog(Confirma());
  ASSERT_TRUE(probe.Acted());
  EXPECT_EQ(probe.Shown().Caption, L"Sistema informa:");
  EXPECT_EQ(probe.Shown().Texts, std::vector<std::wstring>{L"Continuar?"});
  EXPECT_EQ(probe.Shown().Buttons, (std::vector<std::wstring>{L"&Sim", L"&Não"}));
  EXPECT_EQ(probe.Shown().Focused, L"&Não");
  EXPECT_EQ(OpenDialog(), nullptr);
}

TEST_F(Win32UI, DialogAnswersTheKeysTheUserPresses) {
  enum class TKey { Enter, Esc, TabEnter, AccessKeyN, CloseBox };
  struct TCase {
    const char* Name;
    ui::TDialogRequest Request;
    TKey Key;
    TModalResult Expected;
  };
  const TCase cases[] = {
      {"Confirma: Enter answers the default, Não", Confirma(), TKey::Enter, TModalResult::mrNo},
      {"Confirma: Esc answers Não", Confirma(), TKey::Esc, TModalResult::mrNo},
      {"MensagemDlg: Enter answers the default, Sim", MensagemDlg(), TKey::Enter,
       TModalResult::mrYes},
      {"MensagemDlg: Esc answers Não", MensagemDlg(), TKey::Esc, TModalResult::mrNo},
      {"MensagemDlg: the close box answers Não", MensagemDlg(), TKey::CloseBox, TModalResult::mrNo},
      {"Tab moves the focus and Enter answers that button", ThreeWays(), TKey::TabEnter,
       TModalResult::mrNo},
      {"the access key of &Não answers it", ThreeWays(), TKey::AccessKeyN, TModalResult::mrNo},
      {"Esc answers the Esc result", ThreeWays(), TKey::Esc, TModalResult::mrCancel},
      {"the close box answers the close result, not Esc's", ThreeWays(), TKey::CloseBox,
       TModalResult::mrAbort},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDialogProbe probe([&](HWND dialog) {
      switch (c.Key) {
        case TKey::Enter: Press(VK_RETURN); break;
        case TKey::Esc: Press(VK_ESCAPE); break;
        case TKey::TabEnter:
          Press(VK_TAB);
          Press(VK_RETURN);
          break;
        case TKey::AccessKeyN: Type(L'n'); break;
        case TKey::CloseBox: PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); break;
      }
    });
    EXPECT_EQ(FUI->ShowDialog(c.Request), c.Expected);
    EXPECT_TRUE(probe.Acted());
    EXPECT_EQ(OpenDialog(), nullptr);
  }
}

TEST_F(Win32UI, TextPromptAnswersTheTypedTextOrNothing) {
  const ui::TInputRequest request{u"Senha", u"Informe a senha do arquivo:", true};
  {
    TDialogProbe probe([](HWND) {
      for (wchar_t c : std::wstring(L"s3gr3d0")) Type(c);
      Press(VK_RETURN);
    });
    EXPECT_EQ(FUI->AskText(request), std::optional<String>(u"s3gr3d0"));
    EXPECT_EQ(probe.Shown().Buttons, (std::vector<std::wstring>{L"OK", L"Cancelar"}));
  }
  {
    TDialogProbe probe([](HWND) {
      Type(L'x');
      Press(VK_ESCAPE);
    });
    EXPECT_EQ(FUI->AskText(request), std::nullopt);
  }
}

TEST_F(Win32UI, DialogOpenedAfterTerminationClosesAtOnceWithTheEscResult) {
  FUI->Terminate();
  // Were the dialog still open after a while, Enter would answer Sim.
  TDialogProbe late([](HWND) { Press(VK_RETURN); }, 1500);
  EXPECT_EQ(FUI->ShowDialog(MensagemDlg()), TModalResult::mrNo);
  EXPECT_EQ(FUI->AskText({u"Senha", u"Senha:", true}), std::nullopt);
  EXPECT_FALSE(late.Acted());
  EXPECT_EQ(OpenDialog(), nullptr);
  // The quit message is still there for the caller's loop.
  MSG m;
  EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(Win32UI, OpenDialogClosesWhenTheApplicationTerminatesAndLeavesTheQuitMessage) {
  TDialogProbe probe([&](HWND) { FUI->Terminate(); });
  EXPECT_EQ(FUI->ShowDialog(MensagemDlg()), TModalResult::mrNo);
  EXPECT_TRUE(probe.Acted());
  EXPECT_EQ(OpenDialog(), nullptr);
  MSG m;
  EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

ui::TSplashDesign Design(bool transparent) {
  ui::TSplashDesign d;
  d.Caption = u"Acme - Atualização automática";
  d.ClientWidth = 682, d.ClientHeight = 333;
  d.TransparentColor = transparent;
  d.TransparentColorValue = ui::clBlack;
  d.StartMinimized = true;
  // A black picture with a white card in the middle.
  d.Picture.Width = 682, d.Picture.Height = 333;
  d.Picture.Pixels.assign(size_t(682) * 333, 0xFF000000u);
  for (int y = 80; y < 320; ++y)
    for (int x = 60; x < 620; ++x) d.Picture.Pixels[size_t(y) * 682 + x] = 0xFFFFFFFFu;
  d.Title = {215,  119, 209, 66, u"Quillon", {{u"Tahoma"}, -48, true, ui::clWindowText},
             true, -3,  -3,  5,  5};
  d.Progress = {98, 302, 513, 17, 0, 100, 0};
  return d;
}

TEST_F(Win32UI, SplashIsABorderlessLayeredWindowWhoseBlackIsSeeThrough) {
  FUI->Splash().LoadDesign(Design(true));
  const ui::win32::TWin32Handles h = ui::win32::Handles(*FUI);
  ASSERT_NE(h.Splash, nullptr);
  EXPECT_TRUE(GetWindowLongW(h.Splash, GWL_EXSTYLE) & WS_EX_LAYERED);
  COLORREF key = 0xFFFFFFFF;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(h.Splash, &key, &alpha, &flags));
  EXPECT_EQ(flags & LWA_COLORKEY, DWORD(LWA_COLORKEY));
  EXPECT_EQ(key, RGB(0, 0, 0));
  const LONG style = GetWindowLongW(h.Splash, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME));
  RECT client{};
  GetClientRect(h.Splash, &client);
  EXPECT_EQ(client.right - client.left, 682);
  EXPECT_EQ(client.bottom - client.top, 333);
  EXPECT_EQ(TextOf(h.Splash), L"Acme - Atualização automática");

  // The progress bar is the common control, at its design place, and follows the program.
  ASSERT_NE(h.Progress, nullptr);
  EXPECT_EQ(ClassOf(h.Progress), std::wstring(PROGRESS_CLASSW));
  RECT bar{};
  GetWindowRect(h.Progress, &bar);
  MapWindowPoints(nullptr, h.Splash, reinterpret_cast<POINT*>(&bar), 2);
  EXPECT_EQ(bar.left, 98);
  EXPECT_EQ(bar.top, 302);
  EXPECT_EQ(bar.right - bar.left, 513);
  FUI->Splash().SetProgress(20);
  EXPECT_EQ(SendMessageW(h.Progress, PBM_GETPOS, 0, 0), 20);

  // Hidden until the loop starts or the program shows it; then in its state (minimised).
  EXPECT_FALSE(IsWindowVisible(h.Splash));
  FUI->Splash().SetVisible(true);
  EXPECT_TRUE(IsWindowVisible(h.Splash));
  EXPECT_TRUE(IsIconic(h.Splash));
  FUI->Splash().SetMinimized(false);
  EXPECT_FALSE(IsIconic(h.Splash));
}

TEST_F(Win32UI, SplashWithoutTheTransparentColourIsNotLayered) {
  FUI->Splash().LoadDesign(Design(false));
  EXPECT_FALSE(GetWindowLongW(ui::win32::Handles(*FUI).Splash, GWL_EXSTYLE) & WS_EX_LAYERED);
}

TEST_F(Win32UI, ClosingTheSplashEndsTheApplication) {
  FUI->Splash().LoadDesign(Design(true));
  SendMessageW(ui::win32::Handles(*FUI).Splash, WM_CLOSE, 0, 0);
  EXPECT_TRUE(FUI->Terminated());
  FUI->Run();  // returns at once
}

TEST_F(Win32UI, LoopRunsTimersShowsTheirFailuresAndEndsOnTermination) {
  // The failure of the first run goes to the default error box; OK closes it.
  TDialogProbe probe([](HWND) { Press(VK_RETURN); });
  bool failed = false;
  auto timer = FUI->CreateTimer();
  timer->SetInterval(10);
  timer->SetOnTimer([&] {
    if (!failed) {
      failed = true;
      throw std::runtime_error("Falha no passo");
    }
    // The timer keeps firing, also inside the box's loop; once the box is answered, the end.
    if (probe.Acted() && !OpenDialog()) {
      timer->SetEnabled(false);
      FUI->Terminate();
    }
  });
  timer->SetEnabled(true);
  FUI->Run();
  EXPECT_TRUE(probe.Acted());
  EXPECT_EQ(probe.Shown().Texts, std::vector<std::wstring>{L"Falha no passo."});
  EXPECT_EQ(probe.Shown().Buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_TRUE(FUI->Terminated());
  EXPECT_FALSE(timer->Enabled());
}

// Whether the shell holds the icon: only an icon it knows can be changed.
bool ShellHasIcon(const ui::win32::TWin32Handles& h) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = h.TrayOwner;
  data.uID = h.TrayId;
  data.uFlags = NIF_TIP;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST_F(Win32UI, TrayIconIsAddedWithItsHintAndRemoved) {
  if (!FindWindowW(L"Shell_TrayWnd", nullptr))
    GTEST_SKIP() << "no notification area (the shell's taskbar window) in this session";
  FUI->Tray().SetHint(u"Fazendo atualizações do emissor Acme");
  EXPECT_FALSE(ShellHasIcon(ui::win32::Handles(*FUI)));
  FUI->Tray().SetVisible(true);
  EXPECT_TRUE(ui::win32::Handles(*FUI).TrayAdded);
  EXPECT_TRUE(ShellHasIcon(ui::win32::Handles(*FUI)));
  FUI->Tray().SetVisible(false);
  EXPECT_FALSE(ui::win32::Handles(*FUI).TrayAdded);
  EXPECT_FALSE(ShellHasIcon(ui::win32::Handles(*FUI)));
}

}  // namespace
