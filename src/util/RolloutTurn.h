// Whether this computer takes a release now (see update/Rollout.h). Its identifier is key
// Identificador of section Atualizacao of the updater's own INI, made at the first start that
// needs it and kept.
#pragma once

#include <string_view>

#include "core/Exception.h"
#include "core/String.h"

namespace liberacao {

// The release is being rolled out and this computer's turn has not come: the download phase
// ends without storing anything and tries again at a later start.
class EAguardaVez : public Exception {
 public:
  using Exception::Exception;
};

// This computer's identifier; made and stored when missing or not one. Empty when it cannot be
// stored: such a computer takes only releases rolled out to all, or critical ones, so that it
// does not draw anew at every start.
String Identificador();

// Decides on the verified trusted comment of a package's signature. Throws EAguardaVez when the
// turn has not come, and Exception "Erro: Pacote de atualização recusado: ..." when the comment
// gives a rollout or critical word a value it cannot take. A comment without a version is left
// to the version check.
void VerificaVez(std::string_view trustedComment);

}  // namespace liberacao
