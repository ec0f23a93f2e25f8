// User messages: the standard message dialog with Portuguese captions and labels, and modal
// forms. Each call blocks until the user has closed the window.
#include <memory>

#include "core/Exception.h"
#include "data/Forms.h"
#include "ui/UI.h"
#include "util/UUtils.h"

namespace {

using ui::TDialogButton;
using ui::TDialogRequest;
using ui::TModalResult;
using ui::TMsgDlgType;

// The toolkit's standard message dialog: the kind's icon, the text and the buttons with the
// toolkit's own (English) labels. The OK button, or else No, is the one Esc answers.
TDialogRequest CreateMessageDialog(const String& text, TMsgDlgType kind,
                                   std::vector<TModalResult> buttons, TModalResult defaultButton) {
  TDialogRequest dialog;
  dialog.Kind = kind;
  dialog.Text = text;
  dialog.EscResult = TModalResult::mrCancel;
  for (TModalResult result : buttons) {
    switch (result) {
      case TModalResult::mrYes: dialog.Buttons.push_back({u"Yes", u"&Yes", result}); break;
      case TModalResult::mrNo: dialog.Buttons.push_back({u"No", u"&No", result}); break;
      default: dialog.Buttons.push_back({u"OK", u"OK", TModalResult::mrOk}); break;
    }
    if (result == defaultButton) dialog.DefaultButton = int(dialog.Buttons.size()) - 1;
    if (result == TModalResult::mrNo || result == TModalResult::mrOk) dialog.EscResult = result;
  }
  dialog.CloseResult = TModalResult::mrCancel;
  return dialog;
}

void ShowOk(const String& text, TMsgDlgType kind) {
  TDialogRequest dialog = CreateMessageDialog(text, kind, {TModalResult::mrOk}, TModalResult::mrOk);
  dialog.Caption = u"Sistema informa:";
  ui::UI().ShowDialog(dialog);
}

}  // namespace

void TUtil::Aviso(String Msg) { ShowOk(Msg, TMsgDlgType::mtWarning); }
void TUtil::Erro(String Msg) { ShowOk(Msg, TMsgDlgType::mtError); }
void TUtil::Info(String Msg) { ShowOk(Msg, TMsgDlgType::mtInformation); }

bool TUtil::Confirma(String Msg) {
  TDialogRequest dialog =
      CreateMessageDialog(Msg, TMsgDlgType::mtConfirmation,
                          {TModalResult::mrYes, TModalResult::mrNo}, TModalResult::mrNo);
  for (TDialogButton& button : dialog.Buttons) {
    if (button.Result == TModalResult::mrYes) button.Caption = u"&Sim";
    if (button.Result == TModalResult::mrNo) button.Caption = u"&Não";
  }
  dialog.Caption = u"Sistema informa:";
  return ui::UI().ShowDialog(dialog) == TModalResult::mrYes;
}

bool TUtil::MensagemDlg(String txtMsg) {
  TDialogRequest dialog =
      CreateMessageDialog(txtMsg, TMsgDlgType::mtConfirmation,
                          {TModalResult::mrYes, TModalResult::mrNo}, TModalResult::mrYes);
  dialog.Caption = u"Confirmação";
  for (TDialogButton& button : dialog.Buttons) {
    if (button.Name == u"Yes") button.Caption = u"Sim";
    if (button.Name == u"No") button.Caption = u"Não";
  }
  return ui::UI().ShowDialog(dialog) == TModalResult::mrYes;
}

void TUtil::AbreForm(TFormClass aClasseForm, TForm* aForm) {
  // aForm is this call's own copy: the caller's variable is neither set nor cleared.
  if (!aClasseForm) throw Exception(u"Invalid pointer operation");
  std::unique_ptr<TForm> instance = aClasseForm();
  if (!instance) throw Exception(u"Invalid pointer operation");
  aForm = instance.get();
  aForm->ShowModal();
  instance.reset();  // released on every path, a failure of ShowModal included
  aForm = nullptr;
}
