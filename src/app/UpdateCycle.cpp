// The update cycle: Timer1's handler runs one phase of the update per start of the updater.
// The phases meet only through key Update of velmo.ini and the package file quillon.zip.
#include <exception>

#include "app/UFrmAtual.h"
#include "archive/ZMProgress.h"
#include "platform/Env.h"
#include "platform/Path.h"
#include "server/Minisign.h"
#include "util/ServerSettings.h"
#include "util/UUtils.h"

namespace {

// Every path is built afresh from the running executable's folder; the current folder plays
// no part.
String ConfigFile() { return platform::ProgramFolder() + u"velmo.ini"; }
String PackageFile() { return platform::ProgramFolder() + u"quillon.zip"; }
String MainApplication() { return platform::ProgramFolder() + u"velmo.exe"; }
String PackageAddress() { return servidor::Download() + u"/download/quillon.zip"; }

constexpr unsigned kInstallWaitMs = 3000;
constexpr int kShowMaximized = 3;
constexpr int kProgressInstalling = 20;
constexpr int kProgressDone = 97;

}  // namespace

void TFrmAtual::Timer1Timer() {
  Timer1->SetEnabled(false);  // the cycle runs once per start
  // The marker is compared exactly: "unpack" in lower case runs the download phase.
  if (TUtil::GetIni(u"Sistema", u"Update", u"UPDATE", ConfigFile()) == u"UNPACK")
    InstalarAtualizacao();
  else
    BaixarAtualizacao();
}

void TFrmAtual::BaixarAtualizacao() {
  TrayIcon1().SetHint(u"Fazendo atualizações do emissor " + ui::UI().Title());
  TrayIcon1().SetVisible(true);
  Window().SetVisible(false);
  try {
    TUtil::ServerResponseToFile(PackageAddress());
    TUtil::SetIni(u"Sistema", u"Update", u"UNPACK", ConfigFile());
  } catch (const std::exception& failure) {
    // Shown as the default error handling shows it; then the updater ends with a failure
    // status instead of staying hidden with its timer stopped and nothing left to do.
    ui::ShowException(failure);
    ExitCode = 1;
  }
  ui::UI().Terminate();
}

void TFrmAtual::InstalarAtualizacao() {
  platform::Env& env = platform::Env::Default();
  env.Sleep(kInstallWaitMs);
  std::exception_ptr failure;
  try {
    Window().SetVisible(true);
    Window().SetMinimized(false);
    env.Sleep(kInstallWaitMs);
    Window().SetProgress(kProgressInstalling);
    Window().SetTitleEnabled(false);
    Window().SetStatus(u"Instalando atualização . . .");
    Window().SetTitleEnabled(true);
    Descompactar(PackageFile());
  } catch (...) {
    failure = std::current_exception();
  }
  // The final steps run whatever happened above. A key that cannot be written stops them
  // here: the main application is not started and the application is not terminated.
  Window().SetProgress(kProgressDone);
  TUtil::SetIni(u"Sistema", u"AtualDataBase", u"1", ConfigFile());
  TUtil::SetIni(u"Sistema", u"Update", u"UPDATE", ConfigFile());
  ui::UI().SetCursor(ui::TCursor::crDefault);
  (void)env.ShellOpen(MainApplication(), String(), String(), kShowMaximized);
  ui::UI().Terminate();
  if (failure) std::rethrow_exception(failure);
}

void TFrmAtual::Descompactar(const String& Arquivo) {
  platform::Env& env = platform::Env::Default();
  const bool found = env.FileExists(Arquivo);
  if (!found) {
    TUtil::Aviso(u"Não foi possível localizar o arquivo.");
    ui::UI().Terminate();  // closing the main window ends the application
  }
  Window().SetStatus(u"Atualizando Sistema . . .");
  ui::UI().ProcessMessages();

  const String package = PackageFile();
  // A package is installed only when it carries the maker's signature: the download checked
  // it, and it is checked again here because the file may have been replaced or damaged since.
  String reason;
  if (found && !VerificaAssinatura(package, servidor::ChavePublica(), reason)) {
    ui::UI().SetCursor(ui::TCursor::crDefault);
    TUtil::Erro(
        u"Erro: A assinatura do pacote de atualização é inválida; o pacote não foi "
        u"instalado.\n" +
        reason);
    return;
  }

  ZipManager1->SetZipFileName(package);
  if (ZipManager1->Count() == 0) {
    ui::UI().SetCursor(ui::TCursor::crDefault);
    TUtil::Erro(u"Erro: Não tem arquivos para descompactar");
    return;
  }
  ZipManager1->FSpecArgs().Clear();
  ZipManager1->SetExtrOptions(ZipManager1->ExtrOptions() +
                              TZMExtrOpts{ExtrDirNames, ExtrOverWrite, ExtrForceDirs});
  ZipManager1->SetExtrBaseDir(platform::ProgramFolder());
  ZipManager1->SetRootDir(platform::ProgramFolder());
  ZipManager1->FSpecArgs().Add(u"*.*");
  (void)ZipManager1->Extract();
  (void)env.DeleteFile(package);
  (void)env.DeleteFile(package + u".minisig");
}

void TFrmAtual::ExtractProgress(TZMProgressDetails& details) {
  const int64_t total = details.TotalSize();
  if (total <= 0) return;
  const int64_t done = std::min(details.TotalPosition(), total);
  Window().SetProgress(kProgressInstalling +
                       int((kProgressDone - kProgressInstalling) * done / total));
}
