// The install as one transaction over the program folder: the new files are first extracted
// into a staging folder inside the program folder (same volume, so every later move is a
// rename), forced to disk, then swapped in file by file, each old file moved aside into a
// backup folder. The whole plan of the swap (each folder to create, each file to replace or
// add) is written to a journal and forced to disk once, before the first move; after a crash the
// next start tells from where each file stands (program folder, backup, staging) how far the
// swap got, and puts the folder back to the old version (before the commit point) or finishes
// the new one (after it).
//
// Our own names in the program folder (nothing else is ever removed by the clean-up, and no
// swap ever moves them):
//   .quillon-staging/   the extracted package, before the swap
//   .quillon-backup/    the old files moved aside during the swap
//   .quillon-journal    the plan of the swap, then the commit mark
//   .quillon-lock       held while an updater runs (single instance)
//   .quillon-trash/     the old version after an install, and old files that were still in
//                       use (on Windows a running program or a loaded library can be renamed
//                       but not deleted); emptied at the next start, or by the system at its
//                       next restart
//   .quillon-package    the private copy of the package being installed (Windows; on Linux
//                       the copy has no name)
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/String.h"
#include "platform/Env.h"

namespace install {

extern const char16_t kStagingName[];
extern const char16_t kBackupName[];
extern const char16_t kJournalName[];
extern const char16_t kLockName[];
extern const char16_t kTrashName[];
extern const char16_t kPrivateCopyName[];

// True when the first component of the relative path `relative` (either separator; blanks and
// dots at its end ignored, as Windows ignores them; letter case ignored) is one of the
// updater's own names in the program folder: ".quillon-" followed by anything, "quillon.zip",
// "quillon.zip.minisig" or "quillon.zip.part" followed by anything. A package naming one of
// them is refused: it could take the place of the journal or the lock.
bool IsOwnName(StringView relative);

// The single-instance lock of the updater in one program folder: a file held open without
// sharing for the life of the process (the system releases it when the process dies, also
// when it is killed).
class TInstanceLock {
 public:
  // Takes the lock of `folder`; answers 0, or the system error code that kept it from being
  // taken (32 when another updater holds it; anything else when the lock file cannot be made
  // or opened, e.g. a folder of that name). Without the lock the updater must not run.
  int Acquire(const String& folder);

 private:
  std::unique_ptr<platform::TFileHandle> FFile;
};

// What an interrupted transaction left and what recovery did with it.
struct TRecovery {
  enum class TOutcome { Nothing, RolledBack, Committed, Failed };
  TOutcome Outcome = TOutcome::Nothing;
  String Version;  // the version being installed (from the journal)
  String Error;    // why recovery failed (the journal is kept for the next start)
};

class TInstallTransaction {
 public:
  // `folder`: the program folder, with its trailing separator.
  explicit TInstallTransaction(String folder);
  ~TInstallTransaction();
  TInstallTransaction(const TInstallTransaction&) = delete;
  TInstallTransaction& operator=(const TInstallTransaction&) = delete;

  const String& Folder() const { return FFolder; }
  // The staging folder, with its trailing separator.
  String StagingFolder() const;
  String BackupFolder() const;
  String TrashFolder() const;
  String JournalFile() const;

  // Removes what an earlier run left of staging and backup (a backup file still in use is moved
  // into the trash folder), and makes an empty staging folder. Answers a system error code.
  int PrepareStaging();

  // Renames each staged file at the top of the staging folder whose name is one of `names`
  // (letter case ignored) to that name + ".novo", so that the swap leaves the user's own file of
  // that name alone and puts the package's copy beside it. Answers a system error code.
  int SetAside(const std::vector<String>& names);

  // Forces the staged files to disk, journals the plan (once), then moves every file of the
  // staging folder into the program folder, the old one (if any) into the backup folder first,
  // creating missing folders; `progress` gets (files done, files in all) after each file.
  // `version` is recorded in the journal. Throws Exception on a failure, leaving the folder
  // for Rollback. A staged name that is one of ours (IsOwnName) fails before anything moves.
  void Swap(const String& version, const std::function<void(size_t, size_t)>& progress);

  // The commit point: from now on the new version stands; recovery after a crash finishes it.
  // Throws Exception when the journal cannot be written (the caller rolls back).
  void Commit();

  // Closes the journal and keeps it, with staging and backup, for the next start: after the
  // commit, when the final steps could not be completed (the next start's recovery runs them).
  void Keep();

  // Puts every old file back and removes what the swap added, from the journal; then removes
  // staging, backup and journal. False with the reason when a step fails (the journal is then
  // kept so that the next start tries again).
  bool Rollback(String& error);

  // After the commit and the final steps: moves backup and staging into the trash folder (the
  // next start deletes them) and removes the journal. Where the backup folder cannot be moved,
  // its files are deleted, one still in use (an old program still running) moved into the
  // trash, or failing that left where it is; nothing of this fails the install.
  void Finish();

  // At every start, before anything else: finishes an interrupted transaction from its journal
  // (rolled back before the commit point; after it, Outcome Committed tells the caller to run
  // the final steps and then Finish), and removes our stale staging and backup folders. First
  // empties the trash folder; a file there still in use is left for a later start and, where
  // the user may ask it, scheduled for deletion at the system's next restart.
  TRecovery Recover();

 private:
  struct TStep {
    char Kind;    // 'D' folder created, 'R' file replaced, 'A' file added, 'C' commit, 'V' version
    String Path;  // relative to the program folder, with the platform's separator
  };
  // Appends the steps to the journal (created on the first call) and forces it to disk.
  void Journal(const std::vector<TStep>& steps);
  bool ReadJournal(std::vector<TStep>& steps);
  bool UndoSteps(const std::vector<TStep>& steps, String& error);
  void CloseJournal();

  String FFolder;
  std::unique_ptr<platform::TFileHandle> FJournal;
  std::vector<TStep> FSteps;  // what this run's swap has journalled
};

// Removes a folder and everything in it; links are removed, never followed. Answers the first
// system error met (0 when the folder is gone or never existed).
int RemoveTree(const String& folder);

}  // namespace install
