// The update cycle: Timer1's handler chooses and runs one phase of the update.
//
// Not built yet: the handler records that in the log and shows the window in its normal state
// (as the install phase begins), so that the branded window can be looked at.
#include "app/UFrmAtual.h"
#include "util/UUtils.h"

void TFrmAtual::Timer1Timer() {
  Timer1->SetEnabled(false);  // the cycle runs once per start
  TUtil::GravaLog(u"Atualizador: o ciclo de atualização ainda não foi construído.");
  Window().SetVisible(true);
  Window().SetMinimized(false);
}
