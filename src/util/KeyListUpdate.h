// The trusted keys of this updater and their rotation through the published key list (see
// update/KeyList.h). The keys are key ChavePublica of section Servidor of the updater's own INI;
// the number of the list adopted last is key SequenciaChaves of the same section.
#pragma once

#include "core/String.h"

class TDMServerOrvand;

namespace chaves {

// Fetches the key list "chaves.txt" and its signature from the folder of the package address
// `packageUrl` and adopts it when it qualifies, writing both keys in one replacement of the INI.
// A list the server does not have (an error status) is no list; a list that does not qualify is
// left and logged, and the stored keys stay. Throws Exception "Erro: ..." when the server cannot
// be reached, like the package download that follows would.
void AtualizaChaves(TDMServerOrvand& module, const String& packageUrl);

}  // namespace chaves
