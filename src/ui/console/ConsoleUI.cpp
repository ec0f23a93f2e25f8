#include "ui/console/ConsoleUI.h"

#include <iostream>
#include <string>

#include "core/Text.h"
#include "platform/Env.h"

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

class TConsoleLines {
 public:
  explicit TConsoleLines(std::ostream& out) : FOut(out) {}
  void Line(const std::string& text) { FOut << text << '\n' << std::flush; }
  void Prompt() { FOut << "> " << std::flush; }

 private:
  std::ostream& FOut;
};

class TConsoleSplash : public ISplashWindow {
 public:
  explicit TConsoleSplash(TConsoleLines& out) : FOut(out) {}
  void SetCaption(const String& c) override { FOut.Line("[window] caption: " + ToUtf8(c)); }
  void SetTitle(const String& t) override { FOut.Line("[window] title: " + ToUtf8(t)); }
  void SetDescription(const String& t) override { FOut.Line("[window] description: " + ToUtf8(t)); }
  void SetStatus(const String& t) override { FOut.Line("[status] " + ToUtf8(t)); }
  void SetProgress(int p) override {
    if (p != FProgress) FOut.Line("[progress] " + std::to_string(p));
    FProgress = p;
  }
  void SetVisible(bool v) override { FOut.Line(v ? "[window] shown" : "[window] hidden"); }
  void SetMinimized(bool m) override { FOut.Line(m ? "[window] minimised" : "[window] restored"); }
  void BringToFront() override {}
  void LoadDesign(const TSplashDesign& design) override { FProgress = design.Progress.Position; }
  void SetTitleFontSize(int points) override {
    FOut.Line("[window] title font: " + std::to_string(points) + " pt");
  }

 private:
  TConsoleLines& FOut;
  int FProgress = -1;
};

class TConsoleTray : public ITrayIcon {
 public:
  explicit TConsoleTray(TConsoleLines& out) : FOut(out) {}
  void SetHint(const String& h) override { FOut.Line("[tray] hint: " + ToUtf8(h)); }
  void SetVisible(bool v) override { FOut.Line(v ? "[tray] shown" : "[tray] hidden"); }

 private:
  TConsoleLines& FOut;
};

class TConsoleUI : public IUserInterface {
 public:
  TConsoleUI(std::ostream& out, std::istream& in, bool interactive)
      : FOut(out), FIn(in), FInteractive(interactive), FSplash(FOut), FTray(FOut) {}

  TModalResult ShowDialog(const TDialogRequest& r) override {
    FOut.Line("[dialog] " + ToUtf8(r.Caption) + " (" + KindName(r.Kind) + ")");
    FOut.Line(ToUtf8(r.Text));
    std::string buttons;
    for (size_t i = 0; i < r.Buttons.size(); ++i)
      buttons += (i ? "  " : "") + std::to_string(i + 1) + ") " + ToUtf8(r.Buttons[i].Caption);
    FOut.Line("[buttons] " + buttons);
    FTerminatedSeen = FTerminateRequested;  // the dialog's own loop sees a pending request
    if (FTerminatedSeen) {
      FOut.Line("[dialog] closed: application terminating");
      return r.EscResult;
    }
    if (FInteractive) {
      std::string answer;
      while (FOut.Prompt(), std::getline(FIn, answer)) {
        if (answer.empty()) return r.EscResult;
        if (answer.find_first_not_of("0123456789") == std::string::npos && answer.size() < 4) {
          const size_t n = std::stoul(answer);
          if (n >= 1 && n <= r.Buttons.size()) return r.Buttons[n - 1].Result;
        }
      }
      return r.CloseResult;
    }
    if (r.DefaultButton >= 0 && size_t(r.DefaultButton) < r.Buttons.size())
      return r.Buttons[size_t(r.DefaultButton)].Result;
    return r.EscResult;
  }

  std::optional<String> AskText(const TInputRequest& r) override {
    FOut.Line("[input] " + ToUtf8(r.Caption) + ": " + ToUtf8(r.Prompt));
    FTerminatedSeen = FTerminateRequested;
    if (FTerminatedSeen || !FInteractive) return std::nullopt;
    std::string answer;
    FOut.Prompt();
    if (!std::getline(FIn, answer)) return std::nullopt;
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
  TConsoleLines FOut;
  std::istream& FIn;
  bool FInteractive;
  String FTitle;
  bool FTerminateRequested = false;
  bool FTerminatedSeen = false;
  TConsoleSplash FSplash;
  TConsoleTray FTray;
};

}  // namespace

std::unique_ptr<IUserInterface> CreateConsoleUI() {
  return CreateConsoleUI(std::cerr, std::cin, platform::Env::Default().InputIsTerminal());
}

std::unique_ptr<IUserInterface> CreateConsoleUI(std::ostream& out, std::istream& in,
                                                bool interactive) {
  return std::make_unique<TConsoleUI>(out, in, interactive);
}

}  // namespace ui
