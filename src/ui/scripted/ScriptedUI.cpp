#include "ui/scripted/ScriptedUI.h"

namespace ui {

TModalResult TScriptedUI::ShowDialog(const TDialogRequest& request) {
  // The dialog's own loop sees a pending termination request.
  FTerminatedSeen = FTerminateRequested;
  TModalResult result = request.EscResult;
  if (!FTerminatedSeen) {
    TScriptedReply reply;
    if (!Replies.empty()) {
      reply = Replies.front();
      Replies.pop_front();
    }
    switch (reply.How) {
      case TScriptedAnswer::Enter:
        result =
            request.DefaultButton >= 0 && size_t(request.DefaultButton) < request.Buttons.size()
                ? request.Buttons[size_t(request.DefaultButton)].Result
                : TModalResult::mrNone;
        break;
      case TScriptedAnswer::Esc: result = request.EscResult; break;
      case TScriptedAnswer::CloseBox: result = request.CloseResult; break;
      case TScriptedAnswer::Button:
        result = request.Buttons.at(size_t(reply.ButtonIndex)).Result;
        break;
    }
  }
  Dialogs.push_back({request, result});
  return result;
}

std::optional<String> TScriptedUI::AskText(const TInputRequest& request) {
  Inputs.push_back(request);
  FTerminatedSeen = FTerminateRequested;
  if (FTerminatedSeen || TextReplies.empty()) return std::nullopt;
  auto reply = TextReplies.front();
  TextReplies.pop_front();
  return reply;
}

void TScriptedUI::Terminate() {
  FTerminateRequested = true;
  Events.push_back(u"terminate");
}

void TScriptedUI::ProcessMessages() {
  ++ProcessMessagesCalls;
  FTerminatedSeen = FTerminateRequested;
}

void TScriptedUI::SetCursor(TCursor cursor) {
  Cursor = cursor;
  Events.push_back(cursor == TCursor::crHourGlass ? u"cursor: hourglass" : u"cursor: default");
}

void TScriptedUI::TWindowState::SetCaption(const String& c) {
  Caption = c;
  Owner.Events.push_back(u"caption: " + c);
}
void TScriptedUI::TWindowState::SetTitle(const String& t) {
  Title = t;
  Owner.Events.push_back(u"title: " + t);
}
void TScriptedUI::TWindowState::SetDescription(const String& t) {
  Description = t;
  Owner.Events.push_back(u"description: " + t);
}
void TScriptedUI::TWindowState::SetStatus(const String& t) {
  Status = t;
  Owner.Events.push_back(u"status: " + t);
}
void TScriptedUI::TWindowState::SetProgress(int p) {
  Progress = p;
  ProgressValues.push_back(p);
}
void TScriptedUI::TWindowState::SetVisible(bool v) {
  Visible = v;
  Owner.Events.push_back(v ? u"window: shown" : u"window: hidden");
}
void TScriptedUI::TWindowState::SetMinimized(bool m) {
  Minimized = m;
  Owner.Events.push_back(m ? u"window: minimised" : u"window: restored");
}
void TScriptedUI::TWindowState::BringToFront() { Owner.Events.push_back(u"window: front"); }

void TScriptedUI::TWindowState::LoadDesign(const TSplashDesign& design) {
  Design = design;
  Caption = design.Caption;
  Title = design.Title.Caption;
  Description = design.Description.Caption;
  Status = design.Status.Caption;
  Progress = design.Progress.Position;
  Minimized = design.StartMinimized;
  TitleFontSize = 0;
  TitleEnabled = true;
  Owner.Events.push_back(u"window: created " + design.Name);
}
void TScriptedUI::TWindowState::SetTitleFontSize(int points) {
  TitleFontSize = points;
  Design.Title.Font.Height = FontHeightForPoints(points);
  Owner.Events.push_back(u"title font: " + IntToStr(points));
}
void TScriptedUI::TWindowState::SetTitleEnabled(bool enabled) {
  TitleEnabled = enabled;
  Owner.Events.push_back(enabled ? u"title: enabled" : u"title: disabled");
}

void TScriptedUI::TTrayState::SetHint(const String& h) {
  Hint = h;
  Owner.Events.push_back(u"tray hint: " + h);
}
void TScriptedUI::TTrayState::SetVisible(bool v) {
  Visible = v;
  Owner.Events.push_back(v ? u"tray: shown" : u"tray: hidden");
}

}  // namespace ui
