// The user messages on the Qt front end, offscreen: what the real message box shows and what
// Enter, Esc and the close box answer; and the closing of dialogs once termination is requested.
#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "ui/qt/QtUI.h"
#include "util/UUtils.h"

namespace {

class QtDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gUI = ui::qt::CreateQtUI().release();
  }
  static void TearDownTestSuite() {
    delete gUI;
    gUI = nullptr;
  }
  void SetUp() override { FInstalled = std::make_unique<ui::ScopedUI>(*gUI); }

  static ui::IUserInterface* gUI;
  std::unique_ptr<ui::ScopedUI> FInstalled;
};
ui::IUserInterface* QtDialogs::gUI = nullptr;

// What the shown box looked like.
struct TSeen {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList labels;  // left to right on the screen
  QString defaultLabel;
};

enum class THow { Enter, Esc, CloseBox };

// Runs `show` and, once its box is up, records it and closes it the given way.
TSeen Interact(THow how, const std::function<void()>& show) {
  TSeen seen;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    QList<QAbstractButton*> buttons = box->buttons();
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) {
      return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    for (auto* b : buttons) seen.labels << b->text();
    if (box->defaultButton()) seen.defaultLabel = box->defaultButton()->text();
    if (how == THow::CloseBox) {
      box->close();
    } else {
      QKeyEvent press(QEvent::KeyPress, how == THow::Enter ? Qt::Key_Return : Qt::Key_Escape,
                      Qt::NoModifier);
      QApplication::sendEvent(box, &press);
    }
  });
  show();
  return seen;
}

TEST_F(QtDialogs, QuestionsShowTheirLabelsAndAnswerEnterEscAndClose) {
  struct {
    const char* name;
    bool (*ask)(String);
    const char* caption;
    QStringList labels;
    const char* defaultLabel;
    bool enter;
  } cases[] = {
      {"Confirma", TUtil::Confirma, "Sistema informa:", {"&Sim", "&Não"}, "&Não", false},
      {"MensagemDlg", TUtil::MensagemDlg, "Confirmação", {"Sim", "Não"}, "Sim", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool answer = !c.enter;
    const TSeen seen = Interact(THow::Enter, [&] { answer = c.ask(u"Deseja continuar?"); });
    EXPECT_EQ(answer, c.enter);
    EXPECT_EQ(seen.title, c.caption);
    EXPECT_EQ(seen.text, "Deseja continuar?");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.labels, c.labels);
    EXPECT_EQ(seen.defaultLabel, c.defaultLabel);
    for (THow how : {THow::Esc, THow::CloseBox}) {
      answer = true;
      Interact(how, [&] { answer = c.ask(u"Deseja continuar?"); });
      EXPECT_FALSE(answer);
    }
  }
}

TEST_F(QtDialogs, MessagesShowTheirIconCaptionAndOk) {
  struct {
    void (*show)(String);
    QMessageBox::Icon icon;
  } cases[] = {{TUtil::Aviso, QMessageBox::Warning},
               {TUtil::Erro, QMessageBox::Critical},
               {TUtil::Info, QMessageBox::Information}};
  for (const auto& c : cases) {
    for (THow how : {THow::Enter, THow::Esc}) {
      const TSeen seen = Interact(how, [&] { c.show(u"Não foi possível localizar o arquivo."); });
      EXPECT_EQ(seen.icon, c.icon);
      EXPECT_EQ(seen.title, "Sistema informa:");
      EXPECT_EQ(seen.text, "Não foi possível localizar o arquivo.");
      EXPECT_EQ(seen.labels, QStringList{"OK"});
    }
  }
}

TEST_F(QtDialogs, AfterTerminationADialogIsClosedAsSoonAsShown) {
  // Nobody answers: a dialog that waited would hang the test.
  gUI->Terminate();
  EXPECT_FALSE(TUtil::MensagemDlg(u"Continuar?"));
  TUtil::Erro(u"Erro: Não tem arquivos para descompactar");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  gUI->Run();  // returns at once: the loop is not started after a termination request
}

}  // namespace
