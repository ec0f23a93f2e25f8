#include "app/InstallTransaction.h"

#include <algorithm>
#include <set>

#include "core/Exception.h"
#include "core/Format.h"
#include "core/Text.h"
#include "platform/FileUtil.h"
#include "platform/OsError.h"
#include "platform/Path.h"
#include "platform/RebootDelete.h"
#include "platform/SyncFiles.h"

namespace install {

const char16_t kStagingName[] = u".quillon-staging";
const char16_t kBackupName[] = u".quillon-backup";
const char16_t kJournalName[] = u".quillon-journal";
const char16_t kLockName[] = u".quillon-lock";
const char16_t kTrashName[] = u".quillon-trash";
const char16_t kPrivateCopyName[] = u".quillon-package";

namespace {

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool StartsWithNoCase(StringView text, StringView prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  return true;
}

bool EqualNoCase(StringView a, StringView b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

}  // namespace

bool IsOwnName(StringView relative) {
  // The first component that names something: "./x" and "/x" name x.
  size_t start = 0;
  StringView first;
  for (size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && !platform::IsPathDelimiter(relative[i])) continue;
    first = relative.substr(start, i - start);
    start = i + 1;
    if (!first.empty() && first != u".") break;
  }
  while (!first.empty() && (first.back() == u'.' || first.back() == u' ')) first.remove_suffix(1);
  return StartsWithNoCase(first, u".quillon-") || EqualNoCase(first, u"quillon.zip") ||
         EqualNoCase(first, u"quillon.zip.minisig") || StartsWithNoCase(first, u"quillon.zip.part");
}

namespace {

platform::Env& Env() { return platform::Env::Default(); }

// True when anything (file, folder, or a link, even a dangling one) has the name.
bool Present(const String& path) {
  platform::Env& env = Env();
  return env.FileExists(path) || env.DirectoryExists(path) || env.IsSymbolicLink(path);
}

// Journal paths use "/" whatever the platform, so a journal reads the same everywhere.
std::string ToJournalPath(const String& relative) {
  String s = relative;
  std::replace(s.begin(), s.end(), platform::PathDelim, u'/');
  return ToUtf8(s);
}
String FromJournalPath(std::string_view text) {
  String s = FromUtf8(text);
  std::replace(s.begin(), s.end(), u'/', platform::PathDelim);
  return s;
}

// The one move of a file the transaction makes, from one name to another on the same volume.
// A file that is in use on Windows cannot be replaced but can be renamed: the swap therefore
// always moves the old file aside first and the new file into a free name, and an
// implementation that must rename a busy file aside does it here.
int MoveEntry(const String& from, const String& to) { return Env().RenameFile(from, to, true); }

// Every folder (each before what it holds) and every file below `folder`, relative to it.
int Walk(const String& folder, const String& relative, std::vector<String>& folders,
         std::vector<String>& files) {
  std::vector<platform::TDirEntry> entries;
  if (int err = Env().ListDirectory(folder + relative, entries)) return err;
  std::sort(
      entries.begin(), entries.end(),
      [](const platform::TDirEntry& a, const platform::TDirEntry& b) { return a.Name < b.Name; });
  for (const platform::TDirEntry& e : entries) {
    const String name = relative + e.Name;
    if (e.IsDirectory && !Env().IsSymbolicLink(folder + name)) {
      folders.push_back(name);
      if (int err = Walk(folder, name + platform::PathDelim, folders, files)) return err;
    } else {
      files.push_back(name);
    }
  }
  return 0;
}

// True for a relative path that stays inside the folder it is relative to.
bool InsideFolder(const String& relative) {
  if (!relative.empty() &&
      (platform::IsPathDelimiter(relative[0]) || relative.find(u':') != String::npos))
    return false;
  size_t start = 0;
  for (size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && !platform::IsPathDelimiter(relative[i])) continue;
    if (relative.compare(start, i - start, u"..") == 0 && i - start == 2) return false;
    start = i + 1;
  }
  return true;
}

[[noreturn]] void Fail(const String& what, const String& path, int err) {
  throw Exception(Format(u"Erro: %s %s (erro de sistema %d)", {what, path, err}));
}

// Moves the file or folder `path` into `trash` under a free name made of its own name and a
// number, so that files of the same name from several runs can wait there side by side.
int MoveIntoTrash(const String& path, const String& trash) {
  if (int err = platform::ForceFolders(trash, String())) return err;
  const String name = platform::ExtractFileName(path);
  for (int n = 1; n <= 1000; ++n) {
    const String target = trash + name + u'.' + FromUtf8(std::to_string(n));
    if (!Present(target)) return Env().RenameFile(path, target, false);
  }
  return platform::kErrorFileExists;
}

// Removes `folder` as RemoveTree does, except that a file the system will not delete yet (on
// Windows, a program still running from it or a library still loaded; both can be renamed) is
// moved into `trash` instead, so that `folder` is free for the next install at once. Answers
// the first error of a file that could neither be deleted nor moved away (0 when none).
int ClearFolder(const String& folder, const String& trash) {
  const String base = platform::IncludeTrailingPathDelimiter(folder);
  const String path = platform::ExcludeTrailingPathDelimiter(folder);
  if (Env().IsSymbolicLink(path) || !Env().DirectoryExists(path)) return RemoveTree(path);
  std::vector<String> folders, files;
  int first = Walk(base, String(), folders, files);
  for (const String& f : files) {
    if (Env().DeleteFile(base + f) == 0) continue;
    const int err = MoveIntoTrash(base + f, trash);
    if (err && !first) first = err;
  }
  for (auto f = folders.rbegin(); f != folders.rend(); ++f) (void)Env().RemoveDirectory(base + *f);
  const int err = Env().RemoveDirectory(path);
  return first ? first : (Present(path) ? err : 0);
}

// Deletes what earlier runs left in `trash`; a file still in use is left for a later start and,
// where the user may ask it, for the system to delete at its next restart.
void EmptyTrash(const String& trash) {
  const String base = platform::IncludeTrailingPathDelimiter(trash);
  if (Env().IsSymbolicLink(platform::ExcludeTrailingPathDelimiter(trash))) {
    (void)RemoveTree(trash);
    return;
  }
  std::vector<String> folders, files;
  if (!Env().DirectoryExists(base) || Walk(base, String(), folders, files)) return;
  for (const String& f : files)
    if (Env().DeleteFile(base + f) != 0) (void)platform::DeleteFileAtReboot(base + f);
  for (auto f = folders.rbegin(); f != folders.rend(); ++f) (void)Env().RemoveDirectory(base + *f);
  (void)Env().RemoveDirectory(platform::ExcludeTrailingPathDelimiter(trash));
}

}  // namespace

int RemoveTree(const String& folder) {
  platform::Env& env = Env();
  const String path = platform::ExcludeTrailingPathDelimiter(folder);
  if (env.IsSymbolicLink(path)) return env.DeleteFile(path);
  if (!env.DirectoryExists(path)) return 0;
  std::vector<platform::TDirEntry> entries;
  int first = env.ListDirectory(path, entries);
  for (const platform::TDirEntry& e : entries) {
    const String child = path + platform::PathDelim + e.Name;
    const int err =
        e.IsDirectory && !env.IsSymbolicLink(child) ? RemoveTree(child) : env.DeleteFile(child);
    if (err && !first) first = err;
  }
  const int err = env.RemoveDirectory(path);
  return first ? first : err;
}

int TInstanceLock::Acquire(const String& folder) {
  const int err = Env().OpenFile(folder + kLockName, platform::TAccess::ReadWrite,
                                 platform::TShare::Exclusive, platform::TCreate::OpenAlways, FFile);
  if (err) FFile.reset();
  return err;
}

TInstallTransaction::TInstallTransaction(String folder) : FFolder(std::move(folder)) {}
TInstallTransaction::~TInstallTransaction() = default;

String TInstallTransaction::StagingFolder() const {
  return FFolder + kStagingName + platform::PathDelim;
}
String TInstallTransaction::BackupFolder() const {
  return FFolder + kBackupName + platform::PathDelim;
}
String TInstallTransaction::TrashFolder() const {
  return FFolder + kTrashName + platform::PathDelim;
}
String TInstallTransaction::JournalFile() const { return FFolder + kJournalName; }

int TInstallTransaction::PrepareStaging() {
  if (int err = RemoveTree(StagingFolder())) return err;
  if (int err = ClearFolder(BackupFolder(), TrashFolder())) return err;
  return Env().CreateDirectory(platform::ExcludeTrailingPathDelimiter(StagingFolder()));
}

void TInstallTransaction::Journal(const std::vector<TStep>& steps) {
  if (!FJournal) {
    // Others may read the journal (a copy of the folder, someone looking into a stuck
    // install); nobody else writes it.
    if (int err =
            Env().OpenFile(JournalFile(), platform::TAccess::Write, platform::TShare::DenyWrite,
                           platform::TCreate::CreateAlways, FJournal)) {
      FJournal.reset();
      Fail(u"Não foi possível criar o diário da instalação", JournalFile(), err);
    }
  }
  std::string text;
  for (const TStep& step : steps)
    text += std::string(1, step.Kind) + ' ' + ToJournalPath(step.Path) + '\n';
  int err = FJournal->Write(text.data(), text.size());
  if (!err) err = FJournal->Flush();  // on disk before any step it announces is taken
  if (err) Fail(u"Não foi possível gravar o diário da instalação", JournalFile(), err);
  FSteps.insert(FSteps.end(), steps.begin(), steps.end());
}

void TInstallTransaction::CloseJournal() { FJournal.reset(); }

int TInstallTransaction::SetAside(const std::vector<String>& names) {
  std::vector<platform::TDirEntry> entries;
  if (int err = Env().ListDirectory(StagingFolder(), entries)) return err;
  for (const platform::TDirEntry& e : entries) {
    if (e.IsDirectory) continue;
    for (const String& name : names) {
      if (!EqualNoCase(e.Name, name)) continue;
      if (int err =
              Env().RenameFile(StagingFolder() + e.Name, StagingFolder() + name + u".novo", true))
        return err;
    }
  }
  return 0;
}

void TInstallTransaction::Swap(const String& version,
                               const std::function<void(size_t, size_t)>& progress) {
  platform::Env& env = Env();
  std::vector<String> folders, files;
  if (int err = Walk(StagingFolder(), String(), folders, files))
    Fail(u"Não foi possível ler a pasta", StagingFolder(), err);
  for (const std::vector<String>* names : {&folders, &files})
    for (const String& name : *names)
      if (IsOwnName(name)) Fail(u"O pacote contém um nome reservado do atualizador", name, 87);
  // The new files are on disk before any old one leaves its place.
  if (int err = platform::SyncFilesBelow(StagingFolder()))
    Fail(u"Não foi possível gravar no disco a pasta", StagingFolder(), err);

  // The plan, journalled once: recovery tells from where each file stands how far it got.
  std::vector<TStep> plan{{'V', version}};
  for (const String& f : folders) {
    const String target = FFolder + f;
    if (env.DirectoryExists(target) && !env.IsSymbolicLink(target)) continue;
    if (Present(target)) Fail(u"Um arquivo ocupa o lugar da pasta", target, 183);
    plan.push_back({'D', f});
  }
  std::vector<bool> replaces;
  for (const String& f : files) {
    const String target = FFolder + f;
    if (env.DirectoryExists(target) && !env.IsSymbolicLink(target))
      Fail(u"Uma pasta ocupa o lugar do arquivo", target, 183);
    replaces.push_back(Present(target));
    plan.push_back({replaces.back() ? 'R' : 'A', f});
  }
  Journal(plan);

  for (const TStep& step : plan)
    if (step.Kind == 'D')
      if (int err = env.CreateDirectory(FFolder + step.Path))
        Fail(u"Não foi possível criar a pasta", FFolder + step.Path, err);
  std::set<String> backupFolders;  // made so far
  for (size_t i = 0; i < files.size(); ++i) {
    const String& f = files[i];
    const String target = FFolder + f, staged = StagingFolder() + f;
    if (replaces[i]) {
      // The new file keeps what the old one allowed (a program stays runnable), as Windows'
      // file replacement keeps the replaced file's attributes.
      (void)env.CopyFileAccess(target, staged);
      const String sub = platform::ExtractFilePath(f);
      if (backupFolders.insert(sub).second)
        if (int err = platform::ForceFolders(BackupFolder(), sub))
          Fail(u"Não foi possível criar a pasta", BackupFolder() + f, err);
      if (int err = MoveEntry(target, BackupFolder() + f))
        Fail(u"Não foi possível substituir o arquivo", target, err);
    }
    if (int err = MoveEntry(staged, target))
      Fail(u"Não foi possível substituir o arquivo", target, err);
    if (progress) progress(i + 1, files.size());
  }
}

void TInstallTransaction::Commit() { Journal({{'C', String()}}); }

void TInstallTransaction::Keep() {
  CloseJournal();
  FSteps.clear();
}

bool TInstallTransaction::UndoSteps(const std::vector<TStep>& steps, String& error) {
  platform::Env& env = Env();
  bool ok = true;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    const String target = FFolder + step->Path;
    switch (step->Kind) {
      case 'R':
        // The old file is in the backup once it was moved aside; otherwise it never left.
        if (Present(BackupFolder() + step->Path)) {
          if (int err = MoveEntry(BackupFolder() + step->Path, target)) {
            error = Format(u"Não foi possível restaurar %s (erro de sistema %d)", {target, err});
            ok = false;
          }
        }
        break;
      case 'A':
        // The new file was moved in once it is no longer in the staging folder (a step of the
        // plan not yet reached still has its file there).
        if (!Present(StagingFolder() + step->Path) && Present(target)) {
          if (int err = env.DeleteFile(target)) {
            error = Format(u"Não foi possível remover %s (erro de sistema %d)", {target, err});
            ok = false;
          }
        }
        break;
      case 'D': (void)env.RemoveDirectory(target); break;  // only when empty again
      default: break;
    }
  }
  return ok;
}

bool TInstallTransaction::Rollback(String& error) {
  CloseJournal();
  std::vector<TStep> steps = FSteps;
  if (steps.empty()) ReadJournal(steps);
  if (!UndoSteps(steps, error)) return false;
  FSteps.clear();
  (void)RemoveTree(StagingFolder());
  (void)RemoveTree(BackupFolder());
  (void)Env().DeleteFile(JournalFile());
  return true;
}

void TInstallTransaction::Finish() {
  CloseJournal();
  FSteps.clear();
  // The old version goes to the trash in one move and is deleted at the next start, before
  // anything else: deleting thousands of files takes longer than the whole swap, and the new
  // version is ready now. Where the folder cannot be moved (on Windows while an old program
  // runs from it), each file is deleted or, when still in use, moved into the trash; the
  // install stands all the same.
  for (const String& folder : {BackupFolder(), StagingFolder()}) {
    const String path = platform::ExcludeTrailingPathDelimiter(folder);
    if (!Env().DirectoryExists(path) || Env().IsSymbolicLink(path) ||
        MoveIntoTrash(path, TrashFolder()) != 0)
      (void)ClearFolder(folder, TrashFolder());
  }
  (void)Env().DeleteFile(JournalFile());
}

bool TInstallTransaction::ReadJournal(std::vector<TStep>& steps) {
  std::string text;
  // A journal lists one line per file of a package; anything beyond this is not ours.
  if (platform::ReadWholeFile(JournalFile(), text, 64u << 20) != 0) return false;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    // A line cut short by a crash has no end of line: its step was never taken.
    const std::string_view line(text.data() + at, end - at);
    if (line.size() < 2 || line[1] != ' ') continue;
    const String path = FromJournalPath(line.substr(2));
    if (line[0] != 'V' && !InsideFolder(path)) continue;  // not a path the swap wrote
    steps.push_back({line[0], path});
  }
  return true;
}

TRecovery TInstallTransaction::Recover() {
  TRecovery result;
  platform::Env& env = Env();
  EmptyTrash(TrashFolder());
  if (env.FileExists(JournalFile())) {
    std::vector<TStep> steps;
    ReadJournal(steps);
    const bool committed =
        std::any_of(steps.begin(), steps.end(), [](const TStep& s) { return s.Kind == 'C'; });
    for (const TStep& s : steps)
      if (s.Kind == 'V') result.Version = s.Path;
    if (committed) {
      result.Outcome = TRecovery::TOutcome::Committed;
      return result;  // the caller runs the final steps, then Finish
    }
    FSteps = steps;
    if (!Rollback(result.Error)) {
      result.Outcome = TRecovery::TOutcome::Failed;
      return result;
    }
    result.Outcome = TRecovery::TOutcome::RolledBack;
    return result;
  }
  // Without a journal, staging and backup hold nothing the program folder needs.
  (void)RemoveTree(StagingFolder());
  (void)ClearFolder(BackupFolder(), TrashFolder());
  return result;
}

}  // namespace install
