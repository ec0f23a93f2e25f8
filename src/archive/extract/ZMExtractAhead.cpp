// Planning the decoding ahead: which of the next entries the workers may decode, and where.
//
// The plan is computed quietly (no event, no message) and only for the plain case: the
// component's own naming without hooks or rename rules, existing files always replaced, a
// stored or deflated entry without encryption, a destination folder that exists inside the
// base folder. Whatever the plan gets wrong costs only the work done ahead: the loop takes a
// prepared file only when its own destination is the planned one.
#include "archive/ZipMgr.h"
#include "archive/extract/ZMDecodeAhead.h"
#include "archive/extract/ZMPaths.h"
#include "archive/extract/ZMUnzipOpr.h"
#include "platform/Env.h"
#include "platform/Folder.h"
#include "platform/Path.h"

namespace {

platform::Env& Env() { return platform::Env::Default(); }

// How far the plan runs ahead of the loop: entries, and bytes once one job is queued. The plan
// is topped up once the queue has fallen to half, so the workers get their jobs in batches
// (one wake-up for many small files) rather than one at a time. Hundreds of entries ahead, the
// workers create their files in other folders than those where the loop replaces files and
// the old ones are removed: threads working in one folder wait for each other on its lock
// (20,000 small files in 200 folders replaced back to back, one worker: 0.86 s with 32 entries
// ahead, 0.67 s with 128, 0.59 s with 512). A queued job holds no open file and no data, only
// names.
constexpr size_t kAheadEntries = 512;
constexpr int64_t kAheadBytes = int64_t(512) << 20;

}  // namespace

std::unique_ptr<TZMDecodeAhead> TZMUnzipOpr::StartAhead(int selected) {
  const int workers = TZMDecodeAhead::Workers();
  if (workers <= 0 || selected < 2) return nullptr;
  TZMZipReader& zip = *FZReader;
  if (zip.IsExtStream() || zip.IsMultiPart() || !(zip.Info() & ZfiLoaded)) return nullptr;
  if (FMaster && (FMaster->OnSetExtName || FMaster->OnExtractOverwrite)) return nullptr;
  const TZMExtrOpts ex = FBody.ExtrOptions();
  if (ex.Has(ExtrTest) || ex.Has(ExtrFreshen) || ex.Has(ExtrUpdate)) return nullptr;
  const String path = zip.RealFileName();
  if (path.size() >= 260) return nullptr;
  auto ahead = std::make_unique<TZMDecodeAhead>(path, workers);
  // The workers must read the very file whose directory was loaded.
  if (!ahead->Started() || !ahead->SameFile(zip.SavedFileInfo())) return nullptr;
  FPlanRec = zip.FirstSelected();
  FPlanIndex = 0;
  return ahead;
}

void TZMUnzipOpr::PlanAhead(int current) {
  FAhead->DropBefore(current);
  TZMZipReader& zip = *FZReader;
  while (FPlanRec && FPlanIndex <= current) {
    FPlanRec = zip.NextSelected(FPlanRec);
    ++FPlanIndex;
  }
  size_t queued = FAhead->Queued();
  if (queued > kAheadEntries / 2) return;
  int64_t bytes = FAhead->QueuedBytes();
  std::vector<std::unique_ptr<TZMAheadJob>> batch;
  while (FPlanRec && queued < kAheadEntries &&
         (queued == 0 || bytes + FPlanRec->UncompressedSize() <= kAheadBytes)) {
    if (auto job = PlanEntry(FPlanRec, FPlanIndex)) {
      bytes += job->UncompressedSize;
      ++queued;
      batch.push_back(std::move(job));
    }
    FPlanRec = zip.NextSelected(FPlanRec);
    ++FPlanIndex;
  }
  FAhead->Add(std::move(batch));
}

std::unique_ptr<TZMAheadJob> TZMUnzipOpr::PlanEntry(TZMEntryBase* rec, int index) {
  if (rec->TestStatusBit(ZsbUnread | ZsbInvalid | ZsbIgnored)) return nullptr;
  if ((rec->VersionNeeded() & 0xFF) > 45) return nullptr;
  const int method = rec->CompressionMethod();
  if ((method != 0 && method != 8) || rec->Encrypted() || rec->IsDirOnly()) return nullptr;
  auto* opts = dynamic_cast<TZMUnzOpts*>(rec->SelectArgs());
  if (!opts && rec->SelectArgs()) return nullptr;  // a caller's stream
  if (!opts) opts = FDefaultOpts;
  if (!opts || opts->FOvrOpt != ZmoAlways || !opts->FXArg.empty() || !opts->FPassword.empty())
    return nullptr;

  // The destination, as the loop names it.
  String stored = ZMWinPath(rec->FileName());
  while (stored.size() >= 2 && stored[0] == u'.' && stored[1] == u'\\') stored.erase(0, 2);
  if (stored.empty() || stored == u"." || IsAbsoluteName(stored)) return nullptr;
  if (opts->FJunkDir) stored = stored.substr(stored.find_last_of(u'\\') + 1);
  String base;
  const int r =
      FDriveFolders.ExpandPath(base, opts->FFolder.empty() ? String(u".\\") : opts->FFolder);
  if (r != ZCP_OK) return nullptr;
  base = WithBackslash(base, true);
  String clean = stored;
  if (CleanPath(clean, true) != ZCP_OK || clean != stored) return nullptr;
  String full = JoinPath(base, clean);
  if (full.rfind(u"\\\\?\\", 0) == 0 || CleanPath(full, true) != ZCP_OK) return nullptr;

  auto job = std::make_unique<TZMAheadJob>();
  job->Index = index;
  job->Disk = ZMDiskPath(full);
  const String folder = platform::ExtractFilePath(job->Disk);
  // A folder beyond the classic path limit is not planned: resolving it costs the system a
  // look-up of every part of the path (Wine: of every parent as well), more than decoding ahead
  // saves.
  if (folder.size() >= 260 || !PlannedFolderInside(base, folder)) return nullptr;
  job->Folder = PlannedFolder(folder);
  if (!job->Folder) return nullptr;
  job->HeaderOffset = rec->RelOffLocalHdr();
  job->CompressedSize = rec->CompressedSize();
  job->UncompressedSize = rec->UncompressedSize();
  job->RawName = rec->_FileName();
  job->NameExtraGuess = uint32_t(job->RawName.size()) + 64;
  job->Times = EntryTimes(rec, *opts);
  return job;
}

bool TZMUnzipOpr::PlannedFolderInside(const String& base, const String& folder) {
  if (base != FPlanBase) {
    FPlanBase = base;
    FPlanFoldersInside.Names.clear();
    if (Env().RealPath(ZMDiskPath(base), FPlanRealBase) != 0) FPlanRealBase.clear();
  }
  if (FPlanFoldersInside.Has(folder)) return true;
  String real;
  if (FPlanRealBase.empty() || Env().RealPath(folder, real) != 0) return false;
  const String& rb = FPlanRealBase;
  const bool inside =
      real == rb || (real.size() > rb.size() && real.compare(0, rb.size(), rb) == 0 &&
                     (real[rb.size()] == platform::PathDelim || rb.back() == platform::PathDelim));
  if (inside) FPlanFoldersInside.Add(folder);
  return inside;
}

std::shared_ptr<platform::TFolder> TZMUnzipOpr::PlannedFolder(const String& folder) {
  if (!FPlanFolder || FPlanFolder->Path() != folder) {
    FPlanFolder.reset();
    if (Env().OpenFolder(folder, FPlanFolder) != 0) FPlanFolder.reset();
  }
  return FPlanFolder;
}

std::unique_ptr<TZMAheadJob> TZMUnzipOpr::TakeAhead(const String& fullDest) {
  if (!FAhead) return nullptr;
  std::unique_ptr<TZMAheadJob> job = FAhead->Take(FLoopIndex);
  if (job && (!job->Ready || job->Disk != ZMDiskPath(fullDest))) job.reset();
  if (job) TZMDecodeAhead::CountTaken();
  return job;
}
