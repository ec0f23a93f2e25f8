// The install as one transaction over the program folder: the new files are first extracted
// into a staging folder inside the program folder (same volume, so every later move is a
// rename), then swapped in file by file, each old file moved aside into a backup folder. Every
// step is written to a journal and forced to disk before it is taken, so that after a crash
// the next start can put the folder back to the old version (before the commit point) or
// finish the new one (after it).
//
// Our own names in the program folder (nothing else is ever removed by the clean-up):
//   .quillon-staging/   the extracted package, before the swap
//   .quillon-backup/    the old files moved aside during the swap
//   .quillon-journal    the steps taken, one a line
//   .quillon-lock       held while an updater runs (single instance)
//   .quillon-trash/     old files that were still in use when the install ended (on Windows a
//                       running program or a loaded library can be renamed but not deleted);
//                       emptied at the next start, or by the system at its next restart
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

// The single-instance lock of the updater in one program folder: a file held open without
// sharing for the life of the process (the system releases it when the process dies, also
// when it is killed).
class TInstanceLock {
 public:
  // False when another updater holds the lock of `folder` (a lock file that cannot be made
  // at all does not stop the run).
  bool Acquire(const String& folder);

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

  // Moves every file of the staging folder into the program folder, the old one (if any) into
  // the backup folder first, creating missing folders; `progress` gets (files done, files in
  // all) after each file. `version` is recorded in the journal. Throws Exception on a failure,
  // after putting every old file back (Rollback).
  void Swap(const String& version, const std::function<void(size_t, size_t)>& progress);

  // The commit point: from now on the new version stands; recovery after a crash finishes it.
  // Throws Exception when the journal cannot be written (the caller rolls back).
  void Commit();

  // Puts every old file back and removes what the swap added, from the journal; then removes
  // staging, backup and journal. False with the reason when a step fails (the journal is then
  // kept so that the next start tries again).
  bool Rollback(String& error);

  // After the commit and the final steps: removes backup, staging and journal. A backup file
  // that cannot be deleted yet (an old program still running) is moved into the trash folder,
  // or failing that left where it is; neither fails the install.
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
  void Journal(char kind, const String& relative);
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
