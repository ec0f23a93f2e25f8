// The default message loop (console and scripted front ends), the default error box, and the
// console front end's dialogs.
#include <gtest/gtest.h>

#include <sstream>

#include "core/Exception.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "ui/console/ConsoleUI.h"
#include "ui/scripted/ScriptedUI.h"

namespace {

using ui::TModalResult;

// A clock that only moves when the program sleeps.
class TFakeClock : public platform::EnvWrapper {
 public:
  TFakeClock() : EnvWrapper(platform::Env::Default()) {}
  uint64_t TickCountMs() override { return Now; }
  void Sleep(unsigned ms) override { Now += ms; }
  uint64_t Now = 1000;
};

TEST(MessageLoop, FiresTimersOnTimeAndEndsOnTermination) {
  TFakeClock clock;
  platform::ScopedEnv env(clock);
  ui::TScriptedUI script;
  ui::ScopedUI installed(script);

  std::vector<uint64_t> fired;
  auto once = script.CreateTimer();
  once->SetInterval(50);
  once->SetOnTimer([&] {
    once->SetEnabled(false);
    fired.push_back(clock.Now);
  });
  once->SetEnabled(true);
  auto every = script.CreateTimer();
  every->SetInterval(30);
  every->SetOnTimer([&] {
    fired.push_back(clock.Now);
    if (fired.size() == 4) script.Terminate();
  });
  every->SetEnabled(true);

  script.Run();
  EXPECT_EQ(fired, (std::vector<uint64_t>{1030, 1050, 1060, 1090}));
  EXPECT_TRUE(script.Terminated());
}

TEST(MessageLoop, EndsWhenNoTimerCanFire) {
  TFakeClock clock;
  platform::ScopedEnv env(clock);
  ui::TScriptedUI script;
  auto timer = script.CreateTimer();
  timer->SetInterval(0);  // an interval of 0 never fires
  timer->SetEnabled(true);
  script.Run();
  EXPECT_FALSE(script.Terminated());
  EXPECT_EQ(clock.Now, 1000u);
}

TEST(MessageLoop, AFailureInAHandlerGoesToTheDefaultErrorBox) {
  TFakeClock clock;
  platform::ScopedEnv env(clock);
  ui::TScriptedUI script;
  ui::ScopedUI installed(script);
  script.SetTitle(u"Acme");
  auto timer = script.CreateTimer();
  timer->SetInterval(50);
  timer->SetOnTimer([&] {
    timer->SetEnabled(false);
    throw Exception(u"Erro: Could not resolve host");
  });
  timer->SetEnabled(true);
  script.Run();
  ASSERT_EQ(script.Dialogs.size(), 1u);
  const ui::TDialogRequest& box = script.Dialogs[0].Request;
  EXPECT_EQ(box.Kind, ui::TMsgDlgType::mtError);
  EXPECT_EQ(box.Caption, u"Acme");
  EXPECT_EQ(box.Text, u"Erro: Could not resolve host.");
  ASSERT_EQ(box.Buttons.size(), 1u);
  EXPECT_EQ(box.Buttons[0].Caption, u"OK");
}

TEST(MessageLoop, ErrorBoxAppendsAPeriodOnlyAfterCharactersAboveIt) {
  struct {
    const char16_t* message;
    const char16_t* shown;
  } cases[] = {
      {u"Falhou", u"Falhou."},
      {u"Falhou.", u"Falhou."},
      {u"Falhou!", u"Falhou!"},
      {u"Falhou -", u"Falhou -"},
      {u"Falhou ", u"Falhou "},
      {u"Arquivo: a/b", u"Arquivo: a/b."},
      {u"", u""},
      {u"Versão 2)", u"Versão 2)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ui::ExceptionBoxText(Exception(c.message)), c.shown) << ToUtf8(c.message);
  // EAbort is silent.
  ui::TScriptedUI script;
  ui::ScopedUI installed(script);
  ui::ShowException(EAbort(u"Operation aborted"));
  EXPECT_TRUE(script.Dialogs.empty());
}

ui::TDialogRequest Question() {
  ui::TDialogRequest q;
  q.Kind = ui::TMsgDlgType::mtConfirmation;
  q.Caption = u"Confirmação";
  q.Text = u"Continuar?";
  q.Buttons = {{u"Yes", u"Sim", TModalResult::mrYes}, {u"No", u"Não", TModalResult::mrNo}};
  q.DefaultButton = 0;
  q.EscResult = TModalResult::mrNo;
  q.CloseResult = TModalResult::mrCancel;
  return q;
}

TEST(ConsoleUI, WithoutATerminalPrintsTheDialogAndAnswersTheDefaultButton) {
  std::ostringstream out;
  std::istringstream in("2\n");  // not read: nobody is there to answer
  auto console = ui::CreateConsoleUI(out, in, false);
  EXPECT_EQ(console->ShowDialog(Question()), TModalResult::mrYes);
  EXPECT_EQ(out.str(), "[dialog] Confirmação (question)\nContinuar?\n[buttons] 1) Sim  2) Não\n");
}

TEST(ConsoleUI, OnATerminalTheUserChooses) {
  struct {
    const char* typed;
    TModalResult result;
  } cases[] = {
      {"2\n", TModalResult::mrNo},        {"1\n", TModalResult::mrYes},
      {"9\nx\n1\n", TModalResult::mrYes}, {"\n", TModalResult::mrNo},  // empty line: Esc
      {"", TModalResult::mrCancel},                                    // end of input: close
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    std::istringstream in(c.typed);
    auto console = ui::CreateConsoleUI(out, in, true);
    EXPECT_EQ(console->ShowDialog(Question()), c.result) << c.typed;
  }
}

TEST(ConsoleUI, AfterATerminationRequestADialogReturnsAtOnce) {
  std::ostringstream out;
  std::istringstream in("1\n");
  auto console = ui::CreateConsoleUI(out, in, true);
  console->Terminate();
  EXPECT_EQ(console->ShowDialog(Question()), TModalResult::mrNo);  // its Esc result
  EXPECT_NE(out.str().find("[dialog] closed: application terminating"), std::string::npos);
  std::string left;
  EXPECT_TRUE(std::getline(in, left));  // the answer was never read
  EXPECT_FALSE(console->AskText({u"Senha", u"Senha do arquivo", true}).has_value());
}

TEST(ConsoleUI, PrintsStatusAndProgressChangesAsLines) {
  std::ostringstream out;
  std::istringstream in;
  auto console = ui::CreateConsoleUI(out, in, false);
  console->Splash().SetStatus(u"Instalando atualização . . .");
  console->Splash().SetProgress(20);
  console->Splash().SetProgress(20);
  console->Splash().SetProgress(97);
  console->Tray().SetHint(u"Fazendo atualizações do emissor Quillon");
  EXPECT_EQ(out.str(),
            "[status] Instalando atualização . . .\n[progress] 20\n[progress] 97\n"
            "[tray] hint: Fazendo atualizações do emissor Quillon\n");
}

}  // namespace
