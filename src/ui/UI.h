// The user-interface layer: what the system shows, independent of the toolkit.
// Implementations: qt/ (Qt 6 Widgets), console/ (headless), scripted/ (tests).
//
// Contract shared by all implementations: a termination request (Terminate(), or closing the
// main window) takes effect when control is back in a message loop. Every message processing
// sees it: ProcessMessages() and the own loop of a dialog. So once Terminate() has been called,
// every dialog opened afterwards is closed as soon as it has been shown and answers its Esc
// result (TDialogRequest::EscResult), as the platform's dialogs do once the quit message of the
// application has been posted; AskText answers "cancelled".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/String.h"

namespace ui {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The standard modal results.
enum class TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrClose = 8,
  mrHelp = 9,
  mrTryAgain = 10,
  mrContinue = 11,
  mrAll = 12,
  mrNoToAll = 13,
  mrYesToAll = 14,
};

struct TDialogButton {
  String Name;     // the toolkit's component name: "OK", "Yes", "No", "Cancel", ...
  String Caption;  // the label shown; "&" marks the access key
  TModalResult Result = TModalResult::mrNone;
};

// One modal message dialog.
struct TDialogRequest {
  TMsgDlgType Kind = TMsgDlgType::mtInformation;
  String Caption;
  String Text;
  std::vector<TDialogButton> Buttons;                 // left to right
  int DefaultButton = 0;                              // index answered by Enter; -1 for none
  TModalResult EscResult = TModalResult::mrCancel;    // what Esc answers
  TModalResult CloseResult = TModalResult::mrCancel;  // what the close box answers
};

// A password or text prompt (the archive component's password dialog).
struct TInputRequest {
  String Caption;
  String Prompt;
  bool Masked = true;
};

enum class TCursor { crDefault, crHourGlass, crHandPoint };

// A colour as the window toolkit stores it: 0x00BBGGRR, or a system colour (high byte 0xFF,
// low byte the system colour's index).
using TColor = int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);

// A picture: 32-bit 0xAARRGGBB pixels, row by row from the top.
struct TBitmap {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;
};

// A font as a form stores it. Height is in pixels at 96 pixels per inch; negative, as the
// toolkit stores it, it is the character height without internal leading (-11 = 8 points).
// Families are tried in order; the first one installed is used, then the toolkit's sans-serif.
struct TFontSpec {
  std::vector<String> Families;
  int Height = -11;
  bool Bold = false;
  TColor Color = clWindowText;
};

// Points at 96 pixels per inch -> the stored (negative) height, rounded as the toolkit does.
int FontHeightForPoints(int points);

// One label of a window: position and design size at 96 pixels per inch. A label keeps its
// design rectangle and grows to the right and down when its text does not fit (a fallback font
// may be wider than the designed one); it never clips its text.
struct TLabelDesign {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  String Caption;
  TFontSpec Font;
  // A drop shadow behind the text. The margins place the shadow's box relative to the text's
  // box: a negative margin moves that edge inwards, a positive one outwards. The shadow is the
  // text shape moved by the margins' mean offset and blurred by their spread, so it covers
  // exactly that box.
  bool Shadow = false;
  int ShadowLeft = 0, ShadowTop = 0, ShadowRight = 0, ShadowBottom = 0;
  TColor ShadowColor = 0x404040;
};

struct TProgressDesign {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int Min = 0, Max = 100, Position = 0;
};

// The design of the updater's splash window (what the form's resource holds): a borderless
// client area whose pixels of TransparentColorValue are see-through when TransparentColor is on
// (pictures and controls alike), a picture stretched over the client area, three labels (from
// back to front: status, title, description) and a progress bar.
struct TSplashDesign {
  String Name;
  String Caption;
  int ClientWidth = 0, ClientHeight = 0;
  TColor Color = clBlack;
  bool TransparentColor = false;
  TColor TransparentColorValue = clBlack;
  bool ScreenCenter = true;
  bool StartMinimized = false;
  TFontSpec Font;
  TBitmap Picture;
  TCursor PictureCursor = TCursor::crDefault;
  TLabelDesign Status, Title, Description;
  TProgressDesign Progress;
};

// The splash window of the updater (labels, picture, progress bar, window state).
class ISplashWindow {
 public:
  virtual ~ISplashWindow() = default;
  virtual void SetCaption(const String& caption) = 0;
  virtual void SetTitle(const String& title) = 0;       // lblTitulo
  virtual void SetDescription(const String& text) = 0;  // lblDescricao
  virtual void SetStatus(const String& text) = 0;       // lblStatus
  virtual void SetProgress(int position) = 0;           // ProgressBar1, 0..100
  virtual void SetVisible(bool visible) = 0;
  virtual void SetMinimized(bool minimized) = 0;
  virtual void BringToFront() = 0;

  // Builds the window from its design (the form's creation); setters above act on it after.
  virtual void LoadDesign(const TSplashDesign& design);
  // lblTitulo's font size in points (its height becomes FontHeightForPoints(points)).
  virtual void SetTitleFontSize(int points);
  // lblTitulo's Enabled; a change repaints the label.
  virtual void SetTitleEnabled(bool enabled);
};

// The notification-area icon.
class ITrayIcon {
 public:
  virtual ~ITrayIcon() = default;
  virtual void SetHint(const String& hint) = 0;
  virtual void SetVisible(bool visible) = 0;
};

// A timer of the message loop. Fires its handler on the GUI thread every Interval ms while
// enabled; a handler that wants one shot disables the timer first.
class ITimer {
 public:
  virtual ~ITimer() = default;
  virtual void SetInterval(unsigned milliseconds) = 0;
  virtual unsigned Interval() const = 0;
  // Enabling (re)starts the interval from now.
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetOnTimer(std::function<void()> handler) = 0;
};

class IUserInterface {
 public:
  virtual ~IUserInterface() = default;

  // Shows a modal dialog and answers how it was closed.
  virtual TModalResult ShowDialog(const TDialogRequest& request) = 0;
  // Asks for a text; nullopt when cancelled.
  virtual std::optional<String> AskText(const TInputRequest& request) = 0;

  // The application object.
  virtual void SetTitle(const String& title) = 0;
  virtual String Title() const = 0;
  virtual void Terminate() = 0;
  virtual bool Terminated() const = 0;
  // Handles pending window messages; sees a termination request.
  virtual void ProcessMessages() = 0;
  virtual void SetCursor(TCursor cursor) = 0;

  virtual ISplashWindow& Splash() = 0;
  virtual ITrayIcon& Tray() = 0;

  // The application icon (the executable's icon resource, one image per size); the tray icon
  // and the window show it.
  virtual void SetIcon(const std::vector<TBitmap>& images);
  // Whether the main window owns the taskbar button (and shows its caption there).
  virtual void SetMainFormOnTaskBar(bool value);
  // A timer of this message loop, disabled, interval 1000 ms.
  virtual std::unique_ptr<ITimer> CreateTimer();
  // The message loop: handles messages and fires timers until Terminate(); an exception that
  // leaves a timer's handler goes to ShowException. The loop also ends when no timer is
  // enabled, because nothing could then wake it (the windowed front end waits for the user).
  virtual void Run();

  IUserInterface();
  IUserInterface(const IUserInterface&) = delete;
  IUserInterface& operator=(const IUserInterface&) = delete;

 private:
  std::shared_ptr<class TTimerQueue> FTimers;  // the timers of the default loop
};

// The toolkit's default error handling for a failure that no step handled: an error box with
// the message, an OK button and the application title as caption. A period is appended unless
// the message is empty or its last character's code is that of the period (46) or lower.
// EAbort is silent.
void ShowException(const std::exception& failure);
// The text ShowException shows.
String ExceptionBoxText(const std::exception& failure);

// The interface the program uses; installed at start (or by a test).
IUserInterface& UI();
void SetUI(IUserInterface* ui);

// Installs a UI for the lifetime of this object, restoring the previous one after.
class ScopedUI {
 public:
  explicit ScopedUI(IUserInterface& ui);
  ~ScopedUI();
  ScopedUI(const ScopedUI&) = delete;
  ScopedUI& operator=(const ScopedUI&) = delete;

 private:
  IUserInterface* FPrevious;
};

}  // namespace ui
