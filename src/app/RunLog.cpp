/*
 * Builds the log line of one start around a scope object. Its constructor notes the installed
 * version and puts a recorder in front of the current user interface; its destructor fills in what
 * is still empty and writes the entry. The duration counts from the construction of Entry, which
 * also clears the process-wide traffic tally, so a second TRunLog made during the run would wipe
 * the first one's byte count and route.
 */
#include "app/RunLog.h"

#include <exception>
#include <string>

#include "app/ExitStatus.h"
#include "core/Format.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"
#include "platform/Path.h"
#include "server/Minisign.h"
#include "server/Traffic.h"
#include "update/DeltaStore.h"
#include "util/PackageVersion.h"
#include "util/UUtils.h"

namespace {

// A CR LF pair counts as one break, and a break at the very start or end adds no separator:
// "a\r\nb\n" becomes "a / b".
String Field(const String& value) {
  String out;
  for (size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') ++i;
      if (!out.empty() && i + 1 < value.size()) out += u" / ";
    } else {
      out += c;
    }
  }
  return out.empty() ? String(u"-") : out;
}

}  // namespace

TRunLog::TRunLog() : FStartMs(platform::Env::Default().TickCountMs()) { Traffic() = {}; }

String TRunLog::Text() const {
  const uint64_t ms = platform::Env::Default().TickCountMs() - FStartMs;
  const TTraffic& traffic = Traffic();
  std::string millis = std::to_string(ms % 1000);
  // The remainder has one to three digits, so the subtraction cannot wrap; 2045 ms is written
  // "2,045".
  millis.insert(0, 3 - millis.size(), '0');
  return Format(
      u"Fase: %s; Versão: %s -> %s; Recebidos: %s bytes; Duração: %s,%s s; Rota: %s; "
      u"Status: %d; Erro: %s; Origem dos bytes: %s",
      {Field(Phase), Field(VersionBefore), Field(VersionAfter),
       FromUtf8(std::to_string(traffic.BodyBytes)), FromUtf8(std::to_string(ms / 1000)),
       FromUtf8(millis), Field(traffic.Route), ExitStatus, Field(Error), Field(ByteOrigins)});
}

void TRunLog::Write() const {
  try {
    platform::Env& env = platform::Env::Default();
    const String path = platform::ChangeFileExt(env.ExecutablePath(), u".log");
    int64_t size = 0;
    // A log that does not exist yet fails the size query and skips the rotation. A failed rename
    // is ignored, and the entry is still written.
    if (env.GetFileSize(path, size) == 0 && size > kRotateBytes)
      (void)env.RenameFile(path, path + u".1", true);
    TUtil::GravaLog(Text());
  } catch (const std::exception&) {
    // The log is a record, not a step of the update: the outcome stands as it is.
  }
}

ui::TModalResult TErrorRecorder::ShowDialog(const ui::TDialogRequest& request) {
  // Stored before forwarding, so the text is kept even if showing the dialog throws.
  if (request.Kind == ui::TMsgDlgType::mtError && FFirstError.empty()) FFirstError = request.Text;
  return FTarget.ShowDialog(request);
}

namespace {

// The version of the release waiting in the program folder, by the signed comment of the
// package's signature or, for a release prepared file by file, of its manifest's (checked when
// it was downloaded); empty when there is none.
String WaitingPackageVersion() {
  const String folder = platform::ProgramFolder();
  std::string text;
  // The manifest's signature is tried only when the package's cannot be read; one that is read but
  // does not parse gives an empty version at once.
  if (platform::ReadWholeFile(folder + u"quillon.zip.minisig", text, kMaxMinisigSize) != 0 &&
      platform::ReadWholeFile(update::StoredManifestSignature(update::DeltaStoreFolder(folder)),
                              text, kMaxMinisigSize) != 0)
    return String();
  TMinisignSignature signature;
  String reason, version;
  if (!ParseMinisignSignature(text, signature, reason) ||
      !pacote::VersionOfComment(signature.TrustedComment, version))
    return String();
  return version;
}

String PhaseOfEarlyEnd(int exitStatus) {
  switch (exitStatus) {
    case kExitAlreadyRunning: return u"nenhuma (outro atualizador em execução)";
    case kExitRecoveryFailed: return u"recuperação de instalação interrompida";
    default: return u"conclusão de instalação interrompida";
  }
}

}  // namespace

// FRecorder has to be declared before FRecording, which takes it by reference.
TRunLogScope::TRunLogScope(const int& exitStatus)
    : FExitStatus(exitStatus), FRecorder(ui::UI()), FRecording(FRecorder) {
  try {
    Entry.VersionBefore = pacote::InstalledVersion();
  } catch (const std::exception&) {
  }
}

// An exception leaving a destructor would end the process, hence the catch here and in Write.
TRunLogScope::~TRunLogScope() {
  Entry.ExitStatus = FExitStatus;
  if (Entry.Error.empty()) Entry.Error = FRecorder.FirstError();
  if (Entry.Phase.empty()) Entry.Phase = PhaseOfEarlyEnd(FExitStatus);
  try {
    // Only a download that ended with kExitDone reports the waiting package; a failed one reports
    // the installed version.
    Entry.VersionAfter = Entry.Phase == u"download" && FExitStatus == kExitDone
                             ? WaitingPackageVersion()
                             : pacote::InstalledVersion();
  } catch (const std::exception&) {
  }
  Entry.Write();
}
