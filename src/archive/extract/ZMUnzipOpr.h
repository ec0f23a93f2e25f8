// The extraction operation: selects entries by the filespec lines and writes each one into the
// destination folder, reporting which it wrote and which it skipped.
//
// Every file is written to a temporary file in its destination folder, checked (CRC), given its
// time and attributes and only then renamed over the target, so an entry that fails for any
// reason (bad data, CRC, disk full, a crash) leaves the old file untouched. Nothing is written
// outside the base folder: stored names must be relative and clean, no existing symbolic link is
// followed out of the base folder, and entries are always written as plain files.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "archive/ZMBase.h"
#include "archive/ZMCommand.h"
#include "archive/ZMZipReader.h"
#include "archive/extract/ZMArgSplitter.h"
#include "archive/extract/ZMDecodeAhead.h"
#include "archive/extract/ZMDriveFolders.h"
#include "archive/extract/ZMEngine.h"
#include "archive/extract/ZMStreams.h"
#include "archive/extract/ZMUnzOpts.h"
#include "archive/messages/ZMMsg.h"

class TZMUnzipOpr : public TZMBaseOpr {
 public:
  explicit TZMUnzipOpr(TZMLister& TheLister);
  ~TZMUnzipOpr() override;

  // The whole operation: 0 or a negative code (shown and recorded).
  int UnzipFiles();

  // --- selection ---------------------------------------------------------------------------
  // Selects the entries named by the include list; the number selected, 0, or a negative code.
  // Raises EZipManager (67) for a line that cannot be split.
  int SelectEntries(TZMZipReader& archive);
  // The default options taken from the component's settings.
  std::unique_ptr<TZMUnzOpts> InitOptions();
  // The options changed by the switches of the splitter's line, or nullptr when nothing
  // changes. `baseExcludes` is the exclude list an "E:|..." value is appended to.
  std::unique_ptr<TZMUnzOpts> ApplySwitches(const TZMUnzOpts& from, const String& baseExcludes);

  // --- the loop and one entry ----------------------------------------------------------------
  int ExtractSelected();
  // True when the failure stops the operation (no skip reason, or a reason in NoSkipping).
  bool CheckSkip(const String& name, int code);
  int ExtractEntry(TZMEntryBase* rec);
  int TestEntry(TZMEntryBase* rec);
  // Decodes an entry into a caller's stream.
  int ExtractToStream(TZMEntryBase* rec, TZMStream* dest);

  // --- helpers (public for tests) -----------------------------------------------------------
  // 0, or a negative code: a missing base folder without ExtrForceDirs (29).
  int CheckBaseFolder(const String& base);
  // Creates the folder and its missing parents; false when one cannot be made.
  bool BuildPath(const String& path);
  // 0 (replace or new), or 92 / 100 as negative codes. Sets FTargetExists.
  int CheckOverwrite(const String& dest);
  // Applies OnSetExtName (unless FNFlag) and the rename rule; 0 or -45 (cancelled).
  int ApplyRename(String& name);

  TZMDecompressor& Extractor() { return FExtractor; }

 private:
  // The entry checks before decoding: 66 (incomplete or ignored entry), 131 (unsupported).
  int CheckEntry(TZMEntryBase* rec);
  // Locates the data, prepares the engine and unlocks an encrypted entry.
  int PrepareDecode(TZMEntryBase* rec, TZMStream* out);
  // Asks for pass phrases as the component's settings allow; 0 unlocked or a negative code.
  int UnlockEntry(TZMEntryBase* rec, const String& specPassword);
  int ExtractData(const String& fullDest, bool isFolder);
  // Writes the entry's file; `prepared`, when given, is its data decoded ahead into a
  // temporary file, whose recorded progress is replayed instead of decoding.
  int WriteEntryFile(const String& fullDest, std::unique_ptr<TZMAheadJob> prepared);

  // --- decoding ahead on worker threads (ZMExtractAhead.cpp) ---------------------------------
  // The workers for this run, or null when the run is not one they can help (hooks that name
  // or decide, testing, freshening, a caller's stream or a split archive, one entry).
  std::unique_ptr<TZMDecodeAhead> StartAhead(int selected);
  // Queues the plain entries that follow the entry at `current`, up to the window.
  void PlanAhead(int current);
  // The job for an entry, or null when the workers should leave it to the loop.
  std::unique_ptr<TZMAheadJob> PlanEntry(TZMEntryBase* rec, int index);
  // Whether an existing folder lies inside the base folder (symbolic links resolved).
  bool PlannedFolderInside(const String& base, const String& folder);
  // The folder (disk form, trailing separator) held open for the workers, or null when it
  // cannot be opened. Consecutive entries mostly share one: the last is kept.
  std::shared_ptr<platform::TFolder> PlannedFolder(const String& folder);
  // The current entry's prepared file when it went to `fullDest`, else null.
  std::unique_ptr<TZMAheadJob> TakeAhead(const String& fullDest);
  // The times an entry's file gets: its NTFS times where kept and wanted, else its stamp; all
  // zero when it has neither.
  platform::TFileTimes EntryTimes(TZMEntryBase* rec, const TZMUnzOpts& opts);
  // The attributes of a written file, whose times were set before (`timesFailed` when that
  // failed): 0 or the warning code (118, 119, 120).
  int SetFileDetails(const String& diskPath, bool timesFailed);
  // Compares the decoded CRC with the stored one (24 unless OnCRC32Error keeps the file).
  int CheckCRC(bool& keepAnyway);
  // False (and a code) when an existing folder between the base and `folder` is a symbolic
  // link that leads out of the base folder.
  int CheckInsideBase(const String& folder);
  // True when the existing folder `disk` (disk form) is the last folder found inside the base or
  // lies below it through parts that are no symbolic links: inside as well, known without
  // resolving the whole path again, which costs the system a look-up per part (a deep tree's
  // next level).
  bool BelowCheckedFolder(const String& disk);
  void OnEngineProgress(int64_t count, bool isRead);
  TZMUnzOpts& Options() const;
  // Prepares the text of id with its arguments and answers the code (this module, that line).
  int PrepareErrMsg(int id, std::initializer_list<TVarRec> args, int line) {
    return FBody.PrepareErrMsg(id, args, line, ZM_ZMUnzipOpr);
  }

  TZMDecompressor FExtractor{-32768};
  TZMReadAhead FReadAhead;          // the archive under the engine, read in large blocks
  std::vector<uint8_t> FOutBuffer;  // TZMFileOut's gathering block, kept between files
  TZMArgSplitter FSplitter;
  String FZName;
  String FDisplayName;  // the entry name, or "name :: destination" when renamed
  TZMZipReader* FZReader = nullptr;
  TZMEntryBase* FZRec = nullptr;
  bool AnswerNoAll = false;

  // Folders seen to exist, and folders found inside the base folder, in this run: each folder
  // is looked up and resolved once, not once per file. Nothing in a run makes a link, so what
  // was found stays true while it runs. Bounded: cleared when full.
  struct TFolderSet {
    std::unordered_set<String> Names;
    bool Has(const String& f) const { return Names.count(f) != 0; }
    void Add(const String& f) {
      if (Names.size() >= 4096) Names.clear();
      Names.insert(f);
    }
  };
  TFolderSet FFoldersMade, FFoldersInside, FPlanFoldersInside;

  TZMDriveFolders FDriveFolders;
  TZMUnzOpts* FDefaultOpts = nullptr;  // owned by the directory's argument list
  bool FTargetExists = false;
  // The target was not looked up (the answer was the same either way): it may exist.
  bool FTargetUnknown = false;
  String FBase;  // the base folder of the current entry, Windows form, trailing "\"
  // The base folder last checked against, its resolved disk path (symbolic links followed) and
  // the last folder found inside it.
  String FCheckedBase, FRealBase, FCheckedFolder;
  // The last entry stamp turned into a file time: entries often share one, and each
  // conversion of a local time consults the system's time zone file.
  uint32_t FStampDos = 0;
  uint64_t FStampFileTime = 0;

  TZMDecodeAhead* FAhead = nullptr;  // the run's workers, when any
  int FLoopIndex = 0;                // the current entry's place among the selected ones
  TZMEntryBase* FPlanRec = nullptr;  // the next entry to plan, and its place
  int FPlanIndex = 0;
  String FPlanBase, FPlanRealBase;  // the last base planned for, resolved
  std::shared_ptr<platform::TFolder> FPlanFolder;
};

// The Extract operation handed to the runner.
class TZMOpUnzipFiles : public TZMOperationRoot {
 public:
  int Execute(TZMLister& TheBody) override;
  TZMOperRes Needs() const override { return {ZorFSpecArgs}; }
  TZMOperRes Changes() const override { return {ZorFSpecArgs}; }
  String Name() const override { return u"Extract"; }
};

// Extracts one named entry into a caller's stream (the component's spec lists stay as they are).
class TZMOpUnzipToStream : public TZMOperationRoot {
 public:
  TZMOpUnzipToStream(const String& name, TZMStream* dest) : FName(name), FDest(dest) {}
  int Execute(TZMLister& TheBody) override;
  String Name() const override { return u"ExtractFileToStream"; }

 private:
  String FName;
  TZMStream* FDest;
};
