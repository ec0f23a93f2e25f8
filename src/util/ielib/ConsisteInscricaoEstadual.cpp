#include "ConsisteInscricaoEstadual.h"

#include "StateRules.h"

extern "C" __attribute__((visibility("default"))) int32_t IE_STDCALL
ConsisteInscricaoEstadual(const char* inscricao, const char* uf) {
  if (inscricao == nullptr || uf == nullptr) return int32_t(ielib::TVerdict::UnknownState);
  return int32_t(ielib::CheckRegistration(inscricao, uf));
}
