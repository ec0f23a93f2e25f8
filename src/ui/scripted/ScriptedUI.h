// A user interface for tests: records every dialog and window change, and answers dialogs
// from a queue of scripted answers. Its message loop (Run) fires the timers on the platform's
// clock, so a test that fakes Env's time and sleeping runs a whole cycle without waiting.
// After Terminate() a dialog is recorded, consumes no reply and answers its Esc result.
#pragma once

#include <deque>
#include <vector>

#include "ui/UI.h"

namespace ui {

// How a scripted dialog is closed.
enum class TScriptedAnswer { Enter, Esc, CloseBox, Button };

struct TScriptedReply {
  TScriptedAnswer How = TScriptedAnswer::Enter;
  int ButtonIndex = 0;  // for TScriptedAnswer::Button
};

class TScriptedUI : public IUserInterface {
 public:
  struct TShown {
    TDialogRequest Request;
    TModalResult Result;
  };
  // Every dialog shown, in order, with its answer.
  std::vector<TShown> Dialogs;
  std::vector<TInputRequest> Inputs;
  // Window, tray and application changes as lines ("status: ...", "tray: shown", ...);
  // progress positions go to Window.ProgressValues.
  std::vector<String> Events;

  // Answers for the next dialogs; when empty a dialog answers Enter (its default button).
  std::deque<TScriptedReply> Replies;
  // Answers for AskText; when empty it answers "cancelled".
  std::deque<std::optional<String>> TextReplies;

  // The window's and tray's current state.
  struct TWindowState : ISplashWindow {
    explicit TWindowState(TScriptedUI& owner) : Owner(owner) {}
    void SetCaption(const String& c) override;
    void SetTitle(const String& t) override;
    void SetDescription(const String& t) override;
    void SetStatus(const String& t) override;
    void SetProgress(int p) override;
    void SetVisible(bool v) override;
    void SetMinimized(bool m) override;
    void BringToFront() override;
    void LoadDesign(const TSplashDesign& design) override;
    void SetTitleFontSize(int points) override;
    void SetTitleEnabled(bool enabled) override;
    TScriptedUI& Owner;
    String Caption, Title, Description, Status;
    int Progress = 0;
    std::vector<int> ProgressValues;
    bool Visible = false, Minimized = false;
    // The design loaded last, and lblTitulo's font size (points) and Enabled.
    TSplashDesign Design;
    int TitleFontSize = 0;
    bool TitleEnabled = true;
  } Window{*this};

  struct TTrayState : ITrayIcon {
    explicit TTrayState(TScriptedUI& owner) : Owner(owner) {}
    void SetHint(const String& h) override;
    void SetVisible(bool v) override;
    TScriptedUI& Owner;
    String Hint;
    bool Visible = false;
  } TrayIcon{*this};

  TModalResult ShowDialog(const TDialogRequest& request) override;
  std::optional<String> AskText(const TInputRequest& request) override;
  void SetTitle(const String& title) override { FTitle = title; }
  String Title() const override { return FTitle; }
  void Terminate() override;
  bool Terminated() const override { return FTerminateRequested; }
  void ProcessMessages() override;
  void SetCursor(TCursor cursor) override;
  ISplashWindow& Splash() override { return Window; }
  ITrayIcon& Tray() override { return TrayIcon; }
  void SetIcon(const std::vector<TBitmap>& images) override { Icon = images; }
  void SetMainFormOnTaskBar(bool value) override { MainFormOnTaskBar = value; }

  int ProcessMessagesCalls = 0;
  TCursor Cursor = TCursor::crDefault;
  std::vector<TBitmap> Icon;
  bool MainFormOnTaskBar = false;

 private:
  String FTitle;
  bool FTerminateRequested = false;
  bool FTerminatedSeen = false;
};

}  // namespace ui
