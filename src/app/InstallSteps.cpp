/*
 * Supports an install with a package identity taken from its signature text, a count of attempts
 * stored in the updater's INI, and a write probe of velmo.ini. The count lives on disk under that
 * identity, so it survives restarts and begins again when the identity changes.
 */
#include "app/InstallSteps.h"

#include <memory>

#include "core/Exception.h"
#include "core/Format.h"
#include "platform/Env.h"
#include "platform/Path.h"
#include "ui/UI.h"
#include "util/ServerSettings.h"
#include "util/UUtils.h"

namespace steps {

String ConfigFile() { return platform::ProgramFolder() + u"velmo.ini"; }

String PackageId(const std::string& sigText) {
  const size_t first = sigText.find('\n');
  if (first == std::string::npos) return String();
  const size_t second = sigText.find('\n', first + 1);
  String id;
  // Dropping blanks, control characters and non-ASCII makes LF and CRLF files give the same
  // identity: "x\nRW Q\r\ny" yields "RWQ".
  for (char c :
       sigText.substr(first + 1, second == std::string::npos ? second : second - first - 1))
    if (c > ' ' && c < 127) id += char16_t(c);
  return id;
}

int CountAttempt(const String& id) {
  const String ini = servidor::OwnIni();
  // With 2 stored for A, another A gives 3, while B gives 1; an unreadable number counts as 0.
  int n = TUtil::GetIni(kAttemptsSection, u"Pacote", u"", ini) == id
              ? StrToIntDef(TUtil::GetIni(kAttemptsSection, u"Tentativas", u"0", ini), 0)
              : 0;
  ++n;
  try {
    TUtil::SetIni(kAttemptsSection, u"Pacote", id, ini);
    TUtil::SetIni(kAttemptsSection, u"Tentativas", IntToStr(n), ini);
  } catch (const Exception&) {
    // Without a writable INI of its own the updater cannot count; it still installs.
  }
  return n;
}

bool ConfigWritable() {
  platform::Env& env = platform::Env::Default();
  const String path = ConfigFile();
  // A missing file passes without a trial creation, unless a folder occupies its name.
  if (!env.FileExists(path)) return !env.DirectoryExists(path);
  uint32_t attributes = 0;
  if (env.GetAttributes(path, attributes) == 0 && (attributes & platform::faReadOnly)) return false;
  std::unique_ptr<platform::TFileHandle> probe;
  // OpenExisting keeps the contents intact, and the probe handle closes on return.
  return env.OpenFile(path, platform::TAccess::ReadWrite, platform::TShare::DenyNone,
                      platform::TCreate::OpenExisting, probe) == 0;
}

const char16_t kUndone[] =
    u"Erro: A atualização não foi instalada; a versão anterior continua instalada e a "
    u"instalação será tentada de novo na próxima execução.\n";

const char16_t kAttemptsSection[] = u"Atualizacao";

void ShowInvalidSignature(const String& reason) {
  ui::UI().SetCursor(ui::TCursor::crDefault);
  TUtil::Erro(
      u"Erro: A assinatura do pacote de atualização é inválida; o pacote não foi "
      u"instalado.\n" +
      reason);
}

}  // namespace steps
