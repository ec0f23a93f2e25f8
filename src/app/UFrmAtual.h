// The updater's window TFrmAtual: a borderless splash picture with a title, a description, a
// status line and a progress bar; it owns the notification-area icon and the start timer.
// Its design (what the form's resource holds) is Design(); the toolkit builds it through the
// user-interface layer (ui/UI.h).
#pragma once

#include <memory>

#include "app/ExitStatus.h"
#include "app/FixedProgramFolder.h"
#include "app/InstallTransaction.h"
#include "archive/ZipMgr.h"
#include "ui/UI.h"

class TFrmAtual {
 public:
  // The form's creation: builds the window from Design() (hidden, minimised), creates Timer1
  // (50 ms, enabled, handler Timer1Timer), then runs FormCreate. A failure of FormCreate goes to
  // the default error handling, as the toolkit does for a form's creation handler.
  TFrmAtual();
  ~TFrmAtual();
  TFrmAtual(const TFrmAtual&) = delete;
  TFrmAtual& operator=(const TFrmAtual&) = delete;

  // Brands the window with the partner name of velmo.ini (section Parceiro, key Nome): it
  // becomes the application title and the title label's caption (at 20 points when longer
  // than 9 characters); the caption becomes the title + " - Atualização automática".
  void FormCreate();

  // Timer1's handler: runs the update cycle once (UpdateCycle.cpp). First takes the
  // single-instance lock and recovers an interrupted install (StartUp); then the install phase
  // when key Update of section Sistema in velmo.ini is exactly "UNPACK", the download phase
  // otherwise.
  void Timer1Timer();

  // The window itself (its labels lblStatus, lblTitulo, lblDescricao and ProgressBar1).
  ui::ISplashWindow& Window() { return ui::UI().Splash(); }
  // The notification-area icon; hidden until the download shows it.
  ui::ITrayIcon& TrayIcon1() { return ui::UI().Tray(); }
  // The start timer.
  std::unique_ptr<ui::ITimer> Timer1;
  // The archive component that installs the package.
  std::unique_ptr<TZipManager> ZipManager1;
  // The process's exit status, one of TExitStatus.
  int ExitCode = kExitDone;
  // Set before the message loop when this is the elevated copy of an updater that may not
  // write the program folder (Elevation.h): it then leaves the start of the main application
  // to that updater, through MainApplicationDue.
  bool ElevatedCopy = false;
  bool MainApplicationDue = false;

  // The form's design: client 682 x 333 on black with black see-through, centred, minimised,
  // Tahoma 8 points; the splash picture, the three labels and the progress bar.
  static ui::TSplashDesign Design();

 private:
  // The download phase: fetches the signed package into the program folder, marks velmo.ini
  // for unpacking and ends the application. A failure is shown and ends the updater with
  // ExitCode 1, leaving velmo.ini unchanged.
  void BaixarAtualizacao();
  // What the install phase's extraction came to.
  enum class TInstallOutcome {
    Installed,         // committed: the new version stands
    Missing,           // no package file
    Failed,            // nothing changed (undone); the package stays for the next start
    RollbackFailed,    // the undo failed too: the journal stays for the next start's recovery
    OwnNames,          // the package names one of the updater's own files; refused
    Refused,           // the package's signature does not check out; kept like Failed
    Older,             // a validly signed package older than the installed version
    ConfigUnwritable,  // velmo.ini cannot be written, so the install was not started
    GaveUp,            // the same package already failed on three starts
  };

  // Before the lock (Elevation.cpp): when the process is not elevated and the phase cannot
  // write what it must, an elevated copy runs the phase, and this process ends with its status
  // and starts the main application when the copy says it is due; when that is refused or not
  // possible, nothing changes and the install phase starts the main application. False when
  // the run ends there (ExitCode tells how).
  bool RunPhaseElevatedWhenNeeded(bool install);
  // Starts velmo.exe maximised; the elevated copy only marks it due for the updater that
  // started it.
  void StartMainApplication();
  // Before anything else at every start: the single-instance lock, the recovery of an
  // interrupted install and the removal of our stale temporary files. False when the updater
  // must end at once (ExitCode tells why).
  bool StartUp();
  // The install phase: after the two waits, installs the package as one transaction; on
  // success resets the keys and removes the package; on failure leaves everything as it was
  // (Update stays "UNPACK" so the next start retries, at most three times per package). Then
  // starts velmo.exe maximised, whichever version stands, and ends the application.
  void InstalarAtualizacao();
  // Checks the package and installs it (the file in the program folder; `Arquivo` serves the
  // existence test). Shows its own errors. `Version` receives the package's version.
  TInstallOutcome Descompactar(const String& Arquivo, String& Version);
  // Checks the release that the delta download prepared (update/DeltaStore.h) and installs it:
  // every file that differs from the installed one is copied from the delta folder into
  // staging, checked against the signed manifest on the way; then as SwapStaged. Missing when
  // a content is not there (the next start's download fetches it).
  TInstallOutcome InstalarDelta(String& Version);
  // What both installs begin their staging with: room for `needed` bytes on the program
  // folder's volume, a new transaction and its empty staging folder. Shows its own errors;
  // false when the install cannot go on (nothing changed).
  bool StartStaging(int64_t needed);
  // What both installs end with: the user's configuration files set aside, the swap, the
  // commit. Shows its own errors.
  TInstallOutcome SwapStaged(const String& Version);
  // The final steps after the commit: the keys for the main application, the version
  // installed, the package removed. Throws when velmo.ini cannot be written.
  void FinishInstall(const String& version);
  // Moves the progress bar from 20 toward 90 with the bytes the extraction has written.
  void ExtractProgress(TZMProgressDetails& details);

  // The program folder is fixed when the window is created, before anything reads it: every
  // later path of the run is built from it, also after a self-update has moved the running
  // executable into the backup folder (Linux reports the executable's new place).
  TProgramFolderFix FFixedFolder;
  install::TInstanceLock FLock;
  std::unique_ptr<install::TInstallTransaction> FTransaction;
  // Why the download phase stored nothing without failing (a release rolled out in phases, not
  // yet for this computer); empty otherwise. Goes into the start's log entry.
  String FWaitingTurn;
};

// The main window, while it exists.
extern TFrmAtual* FrmAtual;
