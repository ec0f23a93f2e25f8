#include "util/RolloutTurn.h"

#include "core/Format.h"
#include "core/Text.h"
#include "server/PackageComment.h"
#include "update/Rollout.h"
#include "util/ServerSettings.h"
#include "util/UUtils.h"

namespace liberacao {

String Identificador() {
  const String ini = servidor::OwnIni();
  const String stored = Trim(TUtil::GetIni(u"Atualizacao", u"Identificador", u"", ini));
  if (update::IsIdentifier(stored)) return stored;
  try {
    const String made = update::NewIdentifier();
    TUtil::SetIni(u"Atualizacao", u"Identificador", made, ini);
    return made;
  } catch (const Exception&) {
    return String();
  }
}

void VerificaVez(std::string_view trustedComment) {
  TPackageComment comment;
  if (!ParsePackageComment(trustedComment, comment)) {
    if (comment.Invalid.empty()) return;
    throw Exception(
        u"Erro: Pacote de atualização recusado: o comentário assinado traz um "
        u"valor inválido: " +
        FromUtf8(comment.Invalid));
  }
  if (comment.Critical || comment.Rollout >= 100) return;
  const String version = FromUtf8(comment.Version);
  const String id = Identificador();
  if (!id.empty() && update::InRollout(id, version, comment.Rollout, false)) return;
  throw EAguardaVez(
      Format(u"A versão %s está sendo liberada aos poucos (%d%% dos "
             u"computadores); este computador aguarda a sua vez.",
             {version, comment.Rollout}));
}

}  // namespace liberacao
