#include "ui/console/ConsoleUI.h"

#include <unistd.h>
#include <cstdio>
#include <iostream>
#include <string>

#include "core/Text.h"

namespace ui {

namespace {

const char* KindName(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::mtWarning: return "warning";
    case TMsgDlgType::mtError: return "error";
    case TMsgDlgType::mtInformation: return "information";
    case TMsgDlgType::mtConfirmation: return "question";
    default: return "message";
  }
}

void Line(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

class TConsoleSplash : public ISplashWindow {
 public:
  void SetCaption(const String& c) override { Line("[window] caption: " + ToUtf8(c)); }
  void SetTitle(const String& t) override { Line("[window] title: " + ToUtf8(t)); }
  void SetDescription(const String& t) override { Line("[window] description: " + ToUtf8(t)); }
  void SetStatus(const String& t) override { Line("[status] " + ToUtf8(t)); }
  void SetProgress(int p) override {
    if (p != FProgress) Line("[progress] " + std::to_string(p));
    FProgress = p;
  }
  void SetVisible(bool v) override { Line(v ? "[window] shown" : "[window] hidden"); }
  void SetMinimized(bool m) override { Line(m ? "[window] minimised" : "[window] restored"); }
  void BringToFront() override {}

 private:
  int FProgress = -1;
};

class TConsoleTray : public ITrayIcon {
 public:
  void SetHint(const String& h) override { Line("[tray] hint: " + ToUtf8(h)); }
  void SetVisible(bool v) override { Line(v ? "[tray] shown" : "[tray] hidden"); }
};

class TConsoleUI : public IUserInterface {
 public:
  TModalResult ShowDialog(const TDialogRequest& r) override {
    Line("[dialog] " + ToUtf8(r.Caption) + " (" + KindName(r.Kind) + ")");
    Line(ToUtf8(r.Text));
    std::string buttons;
    for (size_t i = 0; i < r.Buttons.size(); ++i)
      buttons += (i ? "  " : "") + std::to_string(i + 1) + ") " + ToUtf8(r.Buttons[i].Caption);
    Line("[buttons] " + buttons);
    if (FTerminatedSeen) {
      Line("[dialog] closed: application terminating");
      return r.EscResult;
    }
    if (::isatty(STDIN_FILENO)) {
      std::string answer;
      while (std::fprintf(stderr, "> "), std::getline(std::cin, answer)) {
        try {
          const size_t n = std::stoul(answer);
          if (n >= 1 && n <= r.Buttons.size()) return r.Buttons[n - 1].Result;
        } catch (...) {
        }
      }
      return r.CloseResult;
    }
    if (r.DefaultButton >= 0 && size_t(r.DefaultButton) < r.Buttons.size())
      return r.Buttons[size_t(r.DefaultButton)].Result;
    return r.EscResult;
  }

  std::optional<String> AskText(const TInputRequest& r) override {
    Line("[input] " + ToUtf8(r.Caption) + ": " + ToUtf8(r.Prompt));
    if (FTerminatedSeen || !::isatty(STDIN_FILENO)) return std::nullopt;
    std::string answer;
    if (!std::getline(std::cin, answer)) return std::nullopt;
    return FromUtf8(answer);
  }

  void SetTitle(const String& t) override { FTitle = t; }
  String Title() const override { return FTitle; }
  void Terminate() override { FTerminateRequested = true; }
  bool Terminated() const override { return FTerminateRequested; }
  void ProcessMessages() override { FTerminatedSeen = FTerminateRequested; }
  void SetCursor(TCursor) override {}
  ISplashWindow& Splash() override { return FSplash; }
  ITrayIcon& Tray() override { return FTray; }

 private:
  String FTitle;
  bool FTerminateRequested = false;
  bool FTerminatedSeen = false;
  TConsoleSplash FSplash;
  TConsoleTray FTray;
};

}  // namespace

std::unique_ptr<IUserInterface> CreateConsoleUI() { return std::make_unique<TConsoleUI>(); }

}  // namespace ui
