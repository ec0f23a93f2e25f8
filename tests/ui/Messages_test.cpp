// The user messages of TUtil as the user sees them: kind, caption, buttons and what Enter, Esc
// and the close box answer; and AbreForm's handling of the form instance.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/Exception.h"
#include "data/Forms.h"
#include "ui/scripted/ScriptedUI.h"
#include "util/UUtils.h"

namespace {

using ui::TModalResult;
using ui::TMsgDlgType;
using ui::TScriptedAnswer;

struct TMessageCase {
  const char* name;
  std::function<bool(String)> show;  // answers the result (false for the plain messages)
  TMsgDlgType kind;
  const char16_t* caption;
  std::vector<String> labels;  // left to right
  int defaultButton;
  bool enter, esc, close;  // the results
};

const TMessageCase kMessageCases[] = {
    {"Aviso",
     [](String m) { return TUtil::Aviso(m), false; },
     TMsgDlgType::mtWarning,
     u"Sistema informa:",
     {u"OK"},
     0,
     false,
     false,
     false},
    {"Erro",
     [](String m) { return TUtil::Erro(m), false; },
     TMsgDlgType::mtError,
     u"Sistema informa:",
     {u"OK"},
     0,
     false,
     false,
     false},
    {"Info",
     [](String m) { return TUtil::Info(m), false; },
     TMsgDlgType::mtInformation,
     u"Sistema informa:",
     {u"OK"},
     0,
     false,
     false,
     false},
    {"Confirma",
     TUtil::Confirma,
     TMsgDlgType::mtConfirmation,
     u"Sistema informa:",
     {u"&Sim", u"&Não"},
     1,
     false,
     false,
     false},
    {"MensagemDlg",
     TUtil::MensagemDlg,
     TMsgDlgType::mtConfirmation,
     u"Confirmação",
     {u"Sim", u"Não"},
     0,
     true,
     false,
     false},
};

TEST(Messages, EachDialogShowsItsKindCaptionButtonsAndAnswers) {
  for (const TMessageCase& c : kMessageCases) {
    SCOPED_TRACE(c.name);
    ui::TScriptedUI script;
    ui::ScopedUI installed(script);
    script.Replies = {
        {TScriptedAnswer::Enter}, {TScriptedAnswer::Esc}, {TScriptedAnswer::CloseBox}};
    EXPECT_EQ(c.show(u"Texto da mensagem"), c.enter);
    EXPECT_EQ(c.show(u"Texto da mensagem"), c.esc);
    EXPECT_EQ(c.show(u""), c.close);  // an empty text still shows the whole dialog

    ASSERT_EQ(script.Dialogs.size(), 3u);
    const ui::TDialogRequest& shown = script.Dialogs[0].Request;
    EXPECT_EQ(shown.Kind, c.kind);
    EXPECT_EQ(shown.Caption, c.caption);
    EXPECT_EQ(shown.Text, u"Texto da mensagem");
    std::vector<String> labels;
    for (const auto& b : shown.Buttons) labels.push_back(b.Caption);
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(shown.DefaultButton, c.defaultButton);
    EXPECT_EQ(script.Dialogs[2].Request.Text, u"");
    EXPECT_EQ(script.Dialogs[2].Request.Buttons.size(), c.labels.size());
  }
}

TEST(Messages, QuestionsAnswerTrueOnlyForSim) {
  for (auto* question : {TUtil::Confirma, TUtil::MensagemDlg}) {
    ui::TScriptedUI script;
    ui::ScopedUI installed(script);
    script.Replies = {{TScriptedAnswer::Button, 0}, {TScriptedAnswer::Button, 1}};
    EXPECT_TRUE(question(u"Continuar?"));
    EXPECT_FALSE(question(u"Continuar?"));
    // The Sim button carries Yes, the Não button No, whatever their labels.
    EXPECT_EQ(script.Dialogs[0].Request.Buttons[0].Name, u"Yes");
    EXPECT_EQ(script.Dialogs[0].Request.Buttons[1].Name, u"No");
  }
}

TEST(Messages, DialogsAfterATerminationRequestCloseAtOnce) {
  ui::TScriptedUI script;
  ui::ScopedUI installed(script);
  script.Replies = {{TScriptedAnswer::Enter}};
  script.Terminate();
  EXPECT_FALSE(TUtil::MensagemDlg(u"Continuar?"));  // Enter would have answered Sim
  TUtil::Erro(u"Erro: Não tem arquivos para descompactar");
  ASSERT_EQ(script.Dialogs.size(), 2u);
  EXPECT_EQ(script.Dialogs[0].Result, TModalResult::mrNo);
  EXPECT_EQ(script.Replies.size(), 1u);  // nobody got to answer
}

// A form that records its life and can fail while shown.
struct TProbeForm : TForm {
  static inline int Created = 0, Shown = 0, Released = 0;
  static inline bool FailShowing = false;
  TProbeForm() { ++Created; }
  ~TProbeForm() override { ++Released; }
  ui::TModalResult ShowModal() override {
    ++Shown;
    if (FailShowing) throw Exception(u"falhou");
    return ui::TModalResult::mrOk;
  }
};

std::unique_ptr<TForm> NewProbeForm() { return std::make_unique<TProbeForm>(); }

TEST(Messages, AbreFormShowsAFreshInstanceAndAlwaysReleasesIt) {
  TProbeForm::Created = TProbeForm::Shown = TProbeForm::Released = 0;
  TForm* callers = nullptr;
  TUtil::AbreForm(NewProbeForm, callers);
  EXPECT_EQ(callers, nullptr);  // taken by value: the caller's variable is untouched
  EXPECT_EQ(TProbeForm::Created, 1);
  EXPECT_EQ(TProbeForm::Shown, 1);
  EXPECT_EQ(TProbeForm::Released, 1);

  TProbeForm::FailShowing = true;
  EXPECT_THROW(TUtil::AbreForm(NewProbeForm, callers), Exception);
  TProbeForm::FailShowing = false;
  EXPECT_EQ(TProbeForm::Created, 2);
  EXPECT_EQ(TProbeForm::Released, 2);

  EXPECT_THROW(TUtil::AbreForm(nullptr, callers), Exception);
}

}  // namespace
