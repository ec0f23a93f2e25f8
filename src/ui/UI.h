// The user-interface layer: what the system shows, independent of the toolkit.
// Implementations: qt/ (Qt 6 Widgets), console/ (headless), scripted/ (tests).
//
// Contract shared by all implementations: once Terminate() has been called and a later
// ProcessMessages() has seen it, every dialog opened afterwards closes as soon as it is shown
// and answers its Esc result (TDialogRequest::EscResult), as the platform's dialogs do when the
// application's message loop has ended.
#pragma once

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

enum class TCursor { crDefault, crHourGlass };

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
};

// The notification-area icon.
class ITrayIcon {
 public:
  virtual ~ITrayIcon() = default;
  virtual void SetHint(const String& hint) = 0;
  virtual void SetVisible(bool visible) = 0;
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
};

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
