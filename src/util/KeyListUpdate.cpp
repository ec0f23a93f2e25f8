/*
 * Fetches the key list and its signature from the package's folder, has them evaluated against the
 * public keys and sequence number in the program's INI, and stores the new pair there when the
 * verdict is to adopt. An error status from the server ends the update silently, while exceptions
 * from the requests reach the caller. A refused list or a failed store is only logged.
 */
#include "util/KeyListUpdate.h"

#include <string>

#include "core/Exception.h"
#include "core/Format.h"
#include "platform/FileUtil.h"
#include "server/Minisign.h"
#include "server/UDMServerOrvand.h"
#include "update/KeyList.h"
#include "util/DownloadRequest.h"
#include "util/IniFile.h"
#include "util/ServerSettings.h"
#include "util/UUtils.h"

namespace chaves {

namespace {

const char16_t kSection[] = u"Servidor";

// Fetches `url` into `sink`; false when the server answers an error status.
bool Fetch(TDMServerOrvand& module, const String& url, download::TBoundedBody& sink) {
  return download::Fetch(module, url, sink) < 400;
}

void Log(const String& text) {
  try {
    TUtil::GravaLog(text);
  } catch (const Exception&) {
    // A log that cannot be written does not stop the download.
  }
}

// Replaces ChavePublica and SequenciaChaves in one write of the INI: no start ever sees the
// new number with the old keys.
void Store(const update::TKeyListVerdict& verdict) {
  const String ini = servidor::OwnIni();
  std::string bytes;
  TIniImage image;
  // Code 2 is the system's "file not found": the image stays empty and a new INI is written. Any
  // other read error must stop here, because writing would replace existing settings with just
  // these two keys.
  const int readError = platform::ReadWholeFile(ini, bytes);
  if (readError == 0)
    image = TIniImage::FromBytes(bytes);
  else if (readError != 2)
    throw Exception(Format(u"Unable to write to %s", {ini}));
  image.Write(kSection, u"ChavePublica", verdict.Keys);
  image.Write(kSection, u"SequenciaChaves", IntToStr(int64_t(verdict.Sequence)));
  if (platform::WriteFileAtomically(ini, image.ToBytes()) != 0)
    throw Exception(Format(u"Unable to write to %s", {ini}));
}

}  // namespace

void AtualizaChaves(TDMServerOrvand& module, const String& packageUrl) {
  // Keeps everything up to the last slash: "rel/quillon.zip" gives "rel/". Without a slash,
  // rfind's npos plus 1 wraps to 0 and the folder is empty.
  const String folder = packageUrl.substr(0, packageUrl.rfind(u'/') + 1);
  const String tooLarge = u"Erro: Lista de chaves recusada: arquivo grande demais";
  download::TBoundedBody signature(kMaxMinisigSize, tooLarge),
      list(update::kMaxKeyListSize, tooLarge);
  // The signature goes first; if it gets an error status, the list is not requested.
  if (!Fetch(module, folder + u"chaves.txt.minisig", signature) ||
      !Fetch(module, folder + u"chaves.txt", list))
    return;

  update::TTrustedKeys trusted;
  String error;
  if (!trusted.Parse(servidor::ChavePublica(), error)) return;  // the package check reports it
  const String stored = TUtil::GetIni(kSection, u"SequenciaChaves", u"0", servidor::OwnIni());
  int64_t sequence = 0;
  if (!TryStrToInt64(stored, sequence)) sequence = 0;
  // A negative stored number counts as 0, since the unsigned cast would turn -1 into the largest
  // possible sequence.
  const update::TKeyListVerdict verdict = update::EvaluateKeyList(
      trusted, uint64_t(sequence < 0 ? 0 : sequence), list.Body, signature.Body);
  switch (verdict.Outcome) {
    case update::TKeyListVerdict::TOutcome::Current: return;
    case update::TKeyListVerdict::TOutcome::Refused:
      Log(u"Lista de chaves chaves.txt não adotada: " + verdict.Reason);
      return;
    case update::TKeyListVerdict::TOutcome::Adopt: try { Store(verdict);
      } catch (const Exception& e) {
        Log(u"Lista de chaves chaves.txt não adotada: " + e.Message());
        return;
      }
      Log(Format(u"Lista de chaves %d adotada: chaves confiáveis %s",
                 {int64_t(verdict.Sequence), verdict.Keys}));
      return;
  }
}

}  // namespace chaves
