// Writing one file: a temporary file beside the target, checked and then renamed over it.
#include "archive/extract/ZMPaths.h"
#include "archive/extract/ZMStreams.h"
#include "archive/extract/ZMUnzipOpr.h"
#include "archive/messages/ZMException.h"
#include "archive/messages/ZMMsg.h"
#include "platform/Env.h"
#include "platform/Folder.h"
#include "platform/OsError.h"
#include "platform/Path.h"

namespace {

platform::Env& Env() { return platform::Env::Default(); }

// The temporary file `Name` in the target's folder: removed when it is not handed over (any
// failure, an exception).
struct TTempFile {
  std::shared_ptr<platform::TFolder> Folder;
  String Name;
  std::unique_ptr<platform::TFileHandle> Handle;
  bool Keep = false;
  ~TTempFile() {
    Handle.reset();
    if (!Keep && !Name.empty()) Folder->DeleteFile(Name);
  }
  String Path() const { return Folder->Path() + Name; }
};

}  // namespace

int TZMUnzipOpr::WriteEntryFile(const String& fullDest, std::unique_ptr<TZMAheadJob> prepared) {
  const String disk = ZMDiskPath(fullDest);
  const String leaf = platform::ExtractFileName(disk);
  // A prepared file lies in the folder the plan held open; the loop's own is made in the
  // target's folder reached by its path.
  TTempFile tmp;
  int cr = 0;
  if (prepared) {
    tmp.Folder = prepared->Folder;
    tmp.Name = std::move(prepared->TempName);
    prepared->TempName.clear();
  } else {
    tmp.Folder = platform::PathFolder(Env(), platform::ExtractFilePath(disk));
    cr = ZMCreateTempFile(*tmp.Folder, tmp.Name, tmp.Handle);
  }
  if (FBody.Tracing()) Trace(u"File_Create : " + fullDest);
  if (cr != 0) {
    Diag(u"FileCreate Failed: " + fullDest);
    return PrepareErrMsg(ZS_FileCreate, {fullDest}, __LINE__);
  }
  int r;
  if (prepared) {
    // The decoding was done: its progress is reported as it happened.
    for (const int32_t step : prepared->Steps)
      OnEngineProgress(step > 0 ? step : -int64_t(step), step > 0);
    FExtractor.SetCRC(prepared->Crc);
    r = 0;
  } else {
    TZMFileOut out(*tmp.Handle, FOutBuffer);
    FExtractor.SetOutStrm(&out);
    r = FExtractor.Decompress();
    FExtractor.SetOutStrm(nullptr);
    if (r >= 0) r = out.Flush();
  }
  if (r < 0) return r;
  bool keep = false;
  r = CheckCRC(keep);
  if (r < 0 && !keep) {
    Trace(u"Deleting " + fullDest);
    return r;
  }
  // A worker set the prepared file's times before closing it.
  bool timesFailed = prepared && prepared->TimesFailed;
  if (!prepared) {
    const platform::TFileTimes times = EntryTimes(FZRec, Options());
    timesFailed = !times.Empty() && tmp.Handle->SetTimes(times) != 0;
  }
  tmp.Handle.reset();
  const int details = SetFileDetails(tmp.Path(), timesFailed);

  // Replace the target in one step; the old file stays as it was on any failure.
  // With workers at hand, the replaced file is removed by them.
  int mr = tmp.Folder->ReplaceFile(tmp.Name, leaf, FAhead != nullptr);
  uint32_t attrs = 0;
  if (mr == platform::kErrorAccessDenied && (FTargetExists || FTargetUnknown) &&
      !Env().IsSymbolicLink(disk) && Env().GetAttributes(disk, attrs) == 0 &&
      (attrs & platform::faReadOnly)) {
    // Systems that refuse to replace a read-only file: make it writable, and back on failure.
    Diag(u"Existing file is Read-Only: " + fullDest);
    if (Env().SetAttributes(disk, attrs & ~uint32_t(platform::faReadOnly)) != 0) {
      Diag(u"Failed to clear Read-Only status: " + fullDest);
    } else {
      mr = tmp.Folder->ReplaceFile(tmp.Name, leaf, false);
      if (mr != 0) Env().SetAttributes(disk, attrs);
    }
  }
  if (mr != 0) {
    Diag(u"Replacing pre-existing file " + fullDest + u" failed");
    return PrepareErrMsg(ZS_FileCreate, {fullDest}, __LINE__);
  }
  tmp.Keep = true;
  if (FAhead) FAhead->DeleteLater(tmp.Folder, tmp.Name);
  return details;
}

platform::TFileTimes TZMUnzipOpr::EntryTimes(TZMEntryBase* rec, const TZMUnzOpts& opts) {
  TNTFS_Times nt;
  if (opts.FTFlag && rec->FetchNTFSTimes(nt) == 1)
    return platform::TFileTimes{nt.CTime, nt.ATime, nt.MTime};
  if (rec->DateTime() == 0) return platform::TFileTimes{};
  if (rec->DateTime() != FStampDos || FStampFileTime == 0) {
    FStampFileTime = Env().LocalToFileTime(ZMDosDateTimeToDateTime(rec->DateTime()));
    FStampDos = rec->DateTime();
  }
  return platform::TFileTimes{0, 0, FStampFileTime};
}

// Attributes: the read-only bit becomes the write permission bits; hidden, system, volume,
// folder, archive and 0x40 have no counterpart on POSIX file systems and are not kept there.
int TZMUnzipOpr::SetFileDetails(const String& diskPath, bool timesFailed) {
  const int timeResult = timesFailed ? MakeExtErr(ZM_ZMZipBase, __LINE__, ZS_SetFileTimes) : 0;
  int attrResult = 0;
  const uint32_t attrs = FZRec->ExtFileAttrib() & 0x7F;
  // A new file is a writable, normal one already: only read-only, hidden and system change it.
  const uint32_t changing = platform::faReadOnly | platform::faHidden | platform::faSysFile;
  if ((attrs & changing) && Env().SetAttributes(diskPath, attrs) != 0) {
    Diag(u"Failed to set file attributes: " + FDisplayName);
    attrResult = MakeExtErr(ZM_ZMZipBase, __LINE__, ZS_SetFileAttributes);
  }
  if (timeResult == 0) return attrResult;
  if (attrResult == 0) {
    FBody.PrepareErrMsg(ZS_SetFileTimes, {FDisplayName}, __LINE__, ZM_ZMZipBase);
    return timeResult;
  }
  return FBody.PrepareErrMsg(ZS_SetFileInformation, {FDisplayName}, __LINE__, ZM_ZMZipBase);
}
