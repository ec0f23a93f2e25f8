// State registration (inscrição estadual): checked by the state-registration library that is
// installed beside the programs, loaded for each call.
#include <memory>
#include <string>

#include "core/Text.h"
#include "platform/Env.h"
#include "ui/UI.h"
#include "util/UUtils.h"
#include "util/ielib/ConsisteInscricaoEstadual.h"

namespace {

void ShowWarning(const String& caption, const String& text) {
  ui::TDialogRequest request;
  request.Kind = ui::TMsgDlgType::mtWarning;
  request.Caption = caption;
  request.Text = text;
  request.Buttons = {{u"OK", u"OK", ui::TModalResult::mrOk}};
  request.DefaultButton = 0;
  request.EscResult = ui::TModalResult::mrOk;
  ui::UI().ShowDialog(request);
}

// Asks the library; false, after telling the user, when it or its function is missing. The
// library is loaded for this call only and unloaded when `library` goes out of scope.
bool AskLibrary(const String& IE, const String& uf) {
  std::unique_ptr<platform::TDynamicLibrary> library =
      platform::Env::Default().LoadLibrary(u"DllInscE32.Dll");
  if (!library) {
    ShowWarning(u"IE", u"Não foi encontrada a dll !");
    return false;
  }
  auto consiste =
      reinterpret_cast<TConsisteInscricaoEstadual>(library->Symbol("ConsisteInscricaoEstadual"));
  if (consiste == nullptr) {
    ShowWarning(u"IE", u"Dll não carregada !");
    return false;
  }
  const std::string number = ToAnsi(TUtil::TiraMascara(IE));
  const std::string state = ToAnsi(uf);
  return consiste(number.c_str(), state.c_str()) == 0;
}

}  // namespace

bool TUtil::ValidarIE(String IE, String uf) {
  const bool valid = AskLibrary(IE, uf);
  if (!valid)
    ShowWarning(u"Sistema informa:", u"Inscrição Estadual é inválida (" + IE + u"/" + uf + u")");
  return valid;
}
