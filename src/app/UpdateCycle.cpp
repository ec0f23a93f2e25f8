// The update cycle: Timer1's handler runs one phase of the update per start of the updater.
// The phases meet only through key Update of velmo.ini and the package file quillon.zip.
//
// The install is one transaction (InstallTransaction.h): the package is extracted into a
// staging folder, swapped in with a journal, and committed; any failure before the commit puts
// the old version back, keeps the package and leaves Update at "UNPACK" for the next start.
#include <exception>
#include <vector>

#include "app/InstallSteps.h"
#include "app/PackageStream.h"
#include "app/RunLog.h"
#include "app/UFrmAtual.h"
#include "archive/ZMProgress.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"
#include "platform/OsError.h"
#include "platform/Path.h"
#include "platform/PrivateFile.h"
#include "server/Minisign.h"
#include "server/ProxyLogin.h"
#include "update/DeltaStore.h"
#include "update/TrustedKeys.h"
#include "util/DeltaDownload.h"
#include "util/PackageVersion.h"
#include "util/RolloutTurn.h"
#include "util/ServerSettings.h"
#include "util/UUtils.h"

using namespace steps;

namespace {

// Every path is built afresh from the running executable's folder; the current folder plays
// no part.
String PackageFile() { return platform::ProgramFolder() + u"quillon.zip"; }
String SignatureFile() { return PackageFile() + u".minisig"; }
String MainApplication() { return platform::ProgramFolder() + u"velmo.exe"; }
String PackageAddress() { return servidor::Download() + u"/download/quillon.zip"; }

constexpr unsigned kInstallWaitMs = 3000;
constexpr int kShowMaximized = 3;
constexpr int kProgressDone = 97;
int AttemptsSoFar() {
  return StrToIntDef(TUtil::GetIni(kAttemptsSection, u"Tentativas", u"0", servidor::OwnIni()), 0);
}

void ForgetAttempts() {
  try {
    TUtil::SetIni(kAttemptsSection, u"Pacote", u"", servidor::OwnIni());
    TUtil::SetIni(kAttemptsSection, u"Tentativas", u"0", servidor::OwnIni());
  } catch (const Exception&) {
  }
}

void RemovePackage() {
  platform::Env& env = platform::Env::Default();
  (void)env.DeleteFile(PackageFile());
  (void)env.DeleteFile(SignatureFile());
  delta::RemoveDeltaStore();
}

// True for a temporary name made by platform::TemporarySibling for `file`:
// "~" + file + "." + digits + ".tmp".
bool IsTemporaryOf(const String& name, const String& file) {
  const String head = u"~" + file + u".";
  const String tail = u".tmp";
  if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  for (size_t i = head.size(); i < name.size() - tail.size(); ++i)
    if (name[i] < u'0' || name[i] > u'9') return false;
  return true;
}

// Removes the temporary files an interrupted run of ours left in the program folder: only the
// temporary names of the files this updater writes there.
void RemoveStaleFiles() {
  platform::Env& env = platform::Env::Default();
  const String folder = platform::ProgramFolder();
  const String ours[] = {u"quillon.zip", u"quillon.zip.minisig", u"quillon.zip.part.info",
                         u"velmo.ini", platform::ExtractFileName(servidor::OwnIni())};
  std::vector<platform::TDirEntry> entries;
  if (env.ListDirectory(folder, entries) != 0) return;
  for (const platform::TDirEntry& e : entries) {
    if (e.IsDirectory) continue;
    for (const String& file : ours)
      if (IsTemporaryOf(e.Name, file)) (void)env.DeleteFile(folder + e.Name);
  }
  // An interrupted download is kept only with the validator that lets it be continued.
  if (!env.FileExists(folder + u"quillon.zip.part.info"))
    (void)env.DeleteFile(folder + u"quillon.zip.part");
}

// Copies the whole of `from` (from its start) into `to`, and puts `to` back at its start.
int CopyOpenFile(platform::TFileHandle& from, platform::TFileHandle& to) {
  int64_t position = 0;
  if (int err = from.Seek(0, platform::TSeekOrigin::Begin, position)) return err;
  std::vector<char> buffer(1 << 20);
  for (size_t got = buffer.size(); got == buffer.size();) {
    if (int err = from.Read(buffer.data(), buffer.size(), got)) return err;
    if (int err = to.Write(buffer.data(), got)) return err;
  }
  return to.Seek(0, platform::TSeekOrigin::Begin, position);
}

}  // namespace

void TFrmAtual::Timer1Timer() {
  Timer1->SetEnabled(false);   // the cycle runs once per start
  TRunLogScope log(ExitCode);  // one entry in the updater's log when this start ends
  try {
    // The marker is compared exactly: "unpack" in lower case runs the download phase.
    const bool install = TUtil::GetIni(u"Sistema", u"Update", u"UPDATE", ConfigFile()) == u"UNPACK";
    // A protected program folder is decided on before the lock (Elevation.cpp).
    if (!RunPhaseElevatedWhenNeeded(install) || !StartUp()) {
      ui::UI().Terminate();
      return;
    }
    if (install) {
      log.Entry.Phase = u"instalação";
      InstalarAtualizacao();
    } else {
      log.Entry.Phase = u"download";
      BaixarAtualizacao();
      log.Entry.ByteOrigins = delta::Origins().Text();
      if (!FWaitingTurn.empty()) log.Entry.Phase += u" (" + FWaitingTurn + u")";
    }
  } catch (const std::exception& failure) {
    if (log.Entry.Error.empty()) log.Entry.Error = ui::ExceptionBoxText(failure);
    throw;
  }
}

bool TFrmAtual::StartUp() {
  const String folder = platform::ProgramFolder();
  if (int err = FLock.Acquire(folder)) {
    // Another updater is at work here (leave it alone), or the lock cannot be taken at all:
    // without it nothing keeps a second updater out, so this one does not run either.
    if (err != platform::kErrorSharingViolation)
      TUtil::Erro(
          Format(u"Erro: Não foi possível obter a trava %s (erro de sistema %d); a "
                 u"atualização não foi feita.",
                 {folder + install::kLockName, err}));
    ExitCode = kExitAlreadyRunning;
    return false;
  }
  install::TInstallTransaction transaction(folder);
  const install::TRecovery recovery = transaction.Recover();
  if (recovery.Outcome == install::TRecovery::TOutcome::Failed) {
    TUtil::Erro(u"Erro: Uma atualização interrompida não pôde ser desfeita: " + recovery.Error);
    ExitCode = kExitRecoveryFailed;
    return false;
  }
  RemoveStaleFiles();
  if (recovery.Outcome == install::TRecovery::TOutcome::Committed) {
    // The new version was in place when the run stopped: only the final steps were missing.
    try {
      FinishInstall(recovery.Version);
    } catch (const std::exception& failure) {
      // The journal stays: the next start runs the final steps again.
      ui::ShowException(failure);
      ExitCode = kExitConfigUnwritable;
      transaction.Keep();
      return false;
    }
    transaction.Finish();
    // The install is done: the run ends as an install ends, with the main application.
    StartMainApplication();
    ExitCode = kExitDone;
    return false;
  }
  return true;
}

void TFrmAtual::StartMainApplication() {
  if (ElevatedCopy)
    MainApplicationDue = true;
  else
    (void)platform::Env::Default().ShellOpen(MainApplication(), String(), String(), kShowMaximized);
}

void TFrmAtual::BaixarAtualizacao() {
  TrayIcon1().SetHint(u"Fazendo atualizações do emissor " + ui::UI().Title());
  TrayIcon1().SetVisible(true);
  Window().SetVisible(false);
  try {
    TUtil::ServerResponseToFile(PackageAddress());
    TUtil::SetIni(u"Sistema", u"Update", u"UNPACK", ConfigFile());
  } catch (const liberacao::EAguardaVez& wait) {
    // A release rolled out in phases, not yet for this computer: nothing stored, no failure.
    Window().SetStatus(wait.Message());
    FWaitingTurn = wait.Message();
  } catch (const std::exception& failure) {
    // Shown as the default error handling shows it; then the updater ends with a failure
    // status instead of staying hidden with its timer stopped and nothing left to do.
    ui::ShowException(failure);
    ExitCode = dynamic_cast<const proxy::EProxyAuthentication*>(&failure) ? kExitProxyAuthentication
                                                                          : kExitDownloadFailed;
  }
  ui::UI().Terminate();
}

void TFrmAtual::FinishInstall(const String& version) {
  // The version record belongs to the install: without it an older package would be taken.
  pacote::RecordInstalledVersion(version);
  TUtil::SetIni(u"Sistema", u"AtualDataBase", u"1", ConfigFile());
  TUtil::SetIni(u"Sistema", u"Update", u"UPDATE", ConfigFile());
  ForgetAttempts();
  RemovePackage();
}

void TFrmAtual::InstalarAtualizacao() {
  platform::Env& env = platform::Env::Default();
  env.Sleep(kInstallWaitMs);
  std::exception_ptr failure;
  TInstallOutcome outcome = TInstallOutcome::Failed;
  String version;
  try {
    Window().SetVisible(true);
    Window().SetMinimized(false);
    env.Sleep(kInstallWaitMs);
    Window().SetProgress(kProgressInstalling);
    Window().SetTitleEnabled(false);
    Window().SetStatus(u"Instalando atualização . . .");
    Window().SetTitleEnabled(true);
    outcome = Descompactar(PackageFile(), version);
  } catch (...) {
    failure = std::current_exception();
    String error;
    outcome = !FTransaction || FTransaction->Rollback(error) ? TInstallOutcome::Failed
                                                             : TInstallOutcome::RollbackFailed;
  }
  Window().SetProgress(kProgressDone);
  ui::UI().SetCursor(ui::TCursor::crDefault);
  if (outcome == TInstallOutcome::RollbackFailed) {
    // Part of the new version is in place and the old one could not be put back: nothing is
    // started on a folder in that state. The journal stays; the next start puts it back.
    FTransaction.reset();
    ExitCode = kExitRecoveryFailed;
    ui::UI().Terminate();
    if (failure) std::rethrow_exception(failure);
    return;
  }
  try {
    switch (outcome) {
      case TInstallOutcome::Installed:
        FinishInstall(version);
        FTransaction->Finish();
        ExitCode = kExitDone;
        break;
      case TInstallOutcome::RollbackFailed: break;  // handled above
      case TInstallOutcome::OwnNames:
        RemovePackage();
        TUtil::SetIni(u"Sistema", u"Update", u"UPDATE", ConfigFile());
        ExitCode = kExitOwnNames;
        break;
      case TInstallOutcome::Missing:
        // Nothing to retry: the next start downloads the package again.
        TUtil::SetIni(u"Sistema", u"Update", u"UPDATE", ConfigFile());
        ExitCode = kExitPackageMissing;
        break;
      case TInstallOutcome::Older:
        RemovePackage();
        TUtil::SetIni(u"Sistema", u"Update", u"UPDATE", ConfigFile());
        ExitCode = kExitPackageRefused;
        break;
      case TInstallOutcome::ConfigUnwritable: ExitCode = kExitConfigUnwritable; break;
      case TInstallOutcome::Failed:
      case TInstallOutcome::Refused:
      case TInstallOutcome::GaveUp:
        ExitCode = outcome == TInstallOutcome::Refused ? kExitPackageRefused : kExitInstallFailed;
        if (outcome == TInstallOutcome::GaveUp || AttemptsSoFar() >= kMaxAttempts) {
          // No endless loop between the main application and the updater: the package is
          // dropped and the next start downloads a new one.
          RemovePackage();
          ForgetAttempts();
          TUtil::SetIni(u"Sistema", u"Update", u"UPDATE", ConfigFile());
          ExitCode = kExitGaveUp;
        }
        break;
    }
  } catch (const std::exception& e) {
    // velmo.ini or the updater's INI cannot be written: the remaining steps are skipped and the
    // application ends. After the commit the journal stays, so that the next start finishes
    // the final steps (the new version stands).
    if (FTransaction) FTransaction->Keep();
    ui::ShowException(e);
    ExitCode = kExitConfigUnwritable;
    ui::UI().Terminate();
    return;
  }
  FTransaction.reset();
  // Whichever version now stands, the user goes on working with it.
  StartMainApplication();
  ui::UI().Terminate();
  if (failure) std::rethrow_exception(failure);
}

TFrmAtual::TInstallOutcome TFrmAtual::Descompactar(const String& Arquivo, String& Version) {
  platform::Env& env = platform::Env::Default();
  // A release prepared file by file (the delta download) is installed from the delta folder.
  if (!env.FileExists(Arquivo) &&
      env.FileExists(update::StoredManifest(update::DeltaStoreFolder(platform::ProgramFolder()))))
    return InstalarDelta(Version);
  const bool found = env.FileExists(Arquivo);
  if (!found) {
    TUtil::Aviso(u"Não foi possível localizar o arquivo.");
    ui::UI().Terminate();  // closing the main window ends the application
  }
  Window().SetStatus(u"Atualizando Sistema . . .");
  ui::UI().ProcessMessages();
  if (!found) {
    ui::UI().SetCursor(ui::TCursor::crDefault);
    TUtil::Erro(u"Erro: Não tem arquivos para descompactar");
    return TInstallOutcome::Missing;
  }

  // The package is read once, into a private copy that no other program can write: its
  // signature is checked on that copy and the component extracts from it, so what was checked
  // is what is installed, whatever happens to the package file meanwhile.
  const String package = PackageFile();
  const String folder = platform::ProgramFolder();
  std::string sigText;
  (void)platform::ReadWholeFile(SignatureFile(), sigText, kMaxMinisigSize);
  const String id = PackageId(sigText);
  if (CountAttempt(id) > kMaxAttempts) return TInstallOutcome::GaveUp;

  std::unique_ptr<platform::TFileHandle> copy;
  {
    std::unique_ptr<platform::TFileHandle> file;
    int err = env.OpenFile(package, platform::TAccess::Read, platform::TShare::DenyWrite,
                           platform::TCreate::OpenExisting, file);
    if (err) {
      TUtil::Erro(Format(u"%sNão foi possível abrir o pacote %s (erro de sistema %d).",
                         {String(kUndone), package, err}));
      return TInstallOutcome::Failed;
    }
    err = platform::CreatePrivateFile(folder, install::kPrivateCopyName, copy);
    if (!err) err = CopyOpenFile(*file, *copy);
    if (err) {
      copy.reset();
      TUtil::Erro(Format(u"%sNão foi possível copiar o pacote %s (erro de sistema %d).",
                         {String(kUndone), package, err}));
      return TInstallOutcome::Failed;
    }
  }
  TMinisignSignature signature;
  String reason;
  if (sigText.empty()) reason = Format(u"Assinatura não encontrada: %s", {SignatureFile()});
  if (!reason.empty() ||
      !update::VerifyOpenFile(*copy, sigText, servidor::ChavePublica(), signature, reason)) {
    ShowInvalidSignature(reason);
    return TInstallOutcome::Refused;
  }
  const bool named = pacote::VersionOfComment(signature.TrustedComment, Version);
  reason = pacote::RefusalReason(Version, named);
  if (!reason.empty()) {
    ui::UI().SetCursor(ui::TCursor::crDefault);
    TUtil::Erro(u"Erro: Pacote de atualização recusado: " + reason);
    return named ? TInstallOutcome::Older : TInstallOutcome::Refused;
  }
  if (!ConfigWritable()) {
    TUtil::Erro(Format(u"%sUnable to write to %s", {String(kUndone), ConfigFile()}));
    return TInstallOutcome::ConfigUnwritable;
  }

  TPackageStream stream(*copy);
  struct TForgetStream {
    TZipManager& Zip;
    ~TForgetStream() { Zip.Clear(); }
  } forget{*ZipManager1};
  ZipManager1->SetZipStream(&stream);
  const int count = ZipManager1->Count();
  if (count == 0) {
    ui::UI().SetCursor(ui::TCursor::crDefault);
    TUtil::Erro(u"Erro: Não tem arquivos para descompactar");
    return TInstallOutcome::Failed;
  }
  // A package may not name the updater's own files (its journal, its lock, the package): one
  // that does is refused before anything is staged.
  for (int i = 0; i < count; ++i) {
    TZMDirEntry* entry = ZipManager1->DirEntry(i);
    if (!entry || !install::IsOwnName(entry->FileName())) continue;
    ui::UI().SetCursor(ui::TCursor::crDefault);
    TUtil::Erro(
        Format(u"Erro: Pacote de atualização recusado: o pacote contém %s, um nome "
               u"reservado do atualizador; nada foi instalado e o pacote foi removido.",
               {entry->FileName()}));
    return TInstallOutcome::OwnNames;
  }

  // Stage: the whole package must fit beside the old version until the swap.
  int64_t needed = kSlack;
  for (int i = 0; i < count; ++i)
    if (TZMDirEntry* entry = ZipManager1->DirEntry(i))
      needed += entry->UncompressedSize() + kSlackPerFile;
  if (!StartStaging(needed)) return TInstallOutcome::Failed;
  int skipped = 0;
  ZipManager1->OnSkipped = [&skipped](TCustomZipManager*, const String&, TZMSkipTypes, int&) {
    ++skipped;
  };
  ZipManager1->FSpecArgs().Clear();
  ZipManager1->SetExtrOptions(ZipManager1->ExtrOptions() +
                              TZMExtrOpts{ExtrDirNames, ExtrOverWrite, ExtrForceDirs});
  ZipManager1->SetExtrBaseDir(FTransaction->StagingFolder());
  ZipManager1->SetRootDir(folder);
  ZipManager1->FSpecArgs().Add(u"*.*");
  const int result = ZipManager1->Extract();
  ZipManager1->OnSkipped = nullptr;
  const int errCode = ZipManager1->ErrCode(), extracted = ZipManager1->SuccessCnt();
  const String errMessage = errCode != 0 ? ZipManager1->ErrMessage() : String();
  // The copy is not needed any more: released before the staged files are forced to disk.
  ZipManager1->Clear();
  copy.reset();
  if (result != 0 || errCode != 0 || skipped > 0 || extracted < count) {
    const String detail =
        errCode != 0 ? errMessage : Format(u"%d de %d arquivos extraídos.", {extracted, count});
    FTransaction->Rollback(reason);
    ui::UI().SetCursor(ui::TCursor::crDefault);
    TUtil::Erro(String(kUndone) + detail);
    return TInstallOutcome::Failed;
  }

  return SwapStaged(Version);
}

bool TFrmAtual::StartStaging(int64_t needed) {
  platform::Env& env = platform::Env::Default();
  const String folder = platform::ProgramFolder();
  int64_t freeBytes = 0;
  if (env.DiskFree(folder, freeBytes) == 0 && freeBytes < needed) {
    TUtil::Erro(
        Format(u"%sEspaço insuficiente no disco: a atualização precisa de %d KiB e há "
               u"%d KiB livres em %s.",
               {String(kUndone), needed >> 10, freeBytes >> 10, folder}));
    return false;
  }
  FTransaction = std::make_unique<install::TInstallTransaction>(folder);
  if (int err = FTransaction->PrepareStaging()) {
    TUtil::Erro(Format(u"%sNão foi possível criar a pasta %s (erro de sistema %d).",
                       {String(kUndone), FTransaction->StagingFolder(), err}));
    String reason;
    FTransaction->Rollback(reason);
    return false;
  }
  return true;
}

TFrmAtual::TInstallOutcome TFrmAtual::SwapStaged(const String& Version) {
  String reason;
  // The user's configuration stays: a velmo.ini or an updater's INI in the package is put
  // beside it as "<name>.novo".
  if (int err =
          FTransaction->SetAside({u"velmo.ini", platform::ExtractFileName(servidor::OwnIni())})) {
    FTransaction->Rollback(reason);
    TUtil::Erro(Format(u"%sNão foi possível renomear um arquivo em %s (erro de sistema %d).",
                       {String(kUndone), FTransaction->StagingFolder(), err}));
    return TInstallOutcome::Failed;
  }

  // Swap and commit.
  try {
    FTransaction->Swap(Version, [this](size_t done, size_t all) {
      Window().SetProgress(kProgressStaged +
                           int((kProgressDone - kProgressStaged) * done / (all ? all : 1)));
    });
    FTransaction->Commit();
  } catch (const Exception& e) {
    ui::UI().SetCursor(ui::TCursor::crDefault);
    if (!FTransaction->Rollback(reason)) {
      TUtil::Erro(u"Erro: A atualização falhou e a versão anterior não pôde ser restaurada: " +
                  e.Message() + u"\n" + reason +
                  u"\nA versão anterior será restaurada na próxima execução do atualizador.");
      return TInstallOutcome::RollbackFailed;
    }
    TUtil::Erro(String(kUndone) + e.Message());
    return TInstallOutcome::Failed;
  }
  return TInstallOutcome::Installed;
}

void TFrmAtual::ExtractProgress(TZMProgressDetails& details) {
  const int64_t total = details.TotalSize();
  if (total <= 0) return;
  const int64_t done = std::min(details.TotalPosition(), total);
  Window().SetProgress(kProgressInstalling +
                       int((kProgressStaged - kProgressInstalling) * done / total));
}
