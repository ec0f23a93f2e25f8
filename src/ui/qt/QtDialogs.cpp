#include "ui/qt/QtDialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "ui/qt/QtConvert.h"

namespace ui::qt {

namespace {

QMessageBox::Icon IconFor(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

// A message box that tells Esc from the close box and answers modal results.
class TQtMessageBox : public QMessageBox {
 public:
  explicit TQtMessageBox(const TDialogRequest& request) : FRequest(request) {
    setIcon(IconFor(request.Kind));
    setWindowTitle(ToQString(request.Caption));
    setText(ToQString(request.Text));
    setTextFormat(Qt::PlainText);
    for (size_t i = 0; i < request.Buttons.size(); ++i) {
      const TDialogButton& b = request.Buttons[i];
      // ActionRole keeps the buttons in the request's order on every desktop's layout.
      QPushButton* button = addButton(ToQString(b.Caption), QMessageBox::ActionRole);
      button->setObjectName(ToQString(b.Name));
      FButtons.push_back(button);
      if (int(i) == request.DefaultButton) setDefaultButton(button);
    }
  }

  TModalResult Result() const {
    for (size_t i = 0; i < FButtons.size(); ++i)
      if (clickedButton() == FButtons[i]) return FRequest.Buttons[i].Result;
    return FAnswer;
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      FAnswer = FRequest.EscResult;
      reject();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  // The close box: QMessageBox refuses it without an escape button; a dialog of ours always
  // closes and answers the close result.
  void closeEvent(QCloseEvent* event) override {
    FAnswer = FRequest.CloseResult;
    QDialog::closeEvent(event);
  }

 public:
  void CloseAtOnce() {
    FAnswer = FRequest.EscResult;
    reject();
  }

 private:
  TDialogRequest FRequest;
  std::vector<QPushButton*> FButtons;
  TModalResult FAnswer = TModalResult::mrCancel;
};

}  // namespace

TModalResult ExecMessageDialog(const TDialogRequest& request, bool closeAtOnce) {
  TQtMessageBox box(request);
  if (closeAtOnce) {
    box.show();
    QCoreApplication::processEvents();
    box.CloseAtOnce();
    return request.EscResult;
  }
  box.exec();
  return box.Result();
}

std::optional<String> ExecInputDialog(const TInputRequest& request, bool closeAtOnce) {
  QInputDialog dialog;
  dialog.setWindowTitle(ToQString(request.Caption));
  dialog.setLabelText(ToQString(request.Prompt));
  dialog.setTextEchoMode(request.Masked ? QLineEdit::Password : QLineEdit::Normal);
  if (closeAtOnce) {
    dialog.show();
    QCoreApplication::processEvents();
    dialog.reject();
    return std::nullopt;
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return FromQString(dialog.textValue());
}

}  // namespace ui::qt
