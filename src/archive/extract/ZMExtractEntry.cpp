// One entry to the file system: checks, naming, the destination, and the order of writing.
#include <algorithm>
#include <vector>

#include "archive/ZMLister.h"
#include "archive/ZipMgr.h"
#include "archive/extract/ZMPaths.h"
#include "archive/extract/ZMUnzipOpr.h"
#include "archive/messages/ZMException.h"
#include "archive/messages/ZMMsg.h"
#include "platform/Env.h"
#include "platform/NameAliases.h"
#include "platform/OsError.h"
#include "platform/Path.h"

namespace {

platform::Env& Env() { return platform::Env::Default(); }

// The folder part of a Windows-form path, with its trailing backslash (empty when none).
String FolderOf(const String& path) {
  const size_t i = path.find_last_of(u"\\");
  return i == String::npos ? String() : path.substr(0, i + 1);
}

bool Later(const TDateTime& a, const TDateTime& b) {
  const int x[] = {a.Year, a.Month, a.Day, a.Hour, a.Minute, a.Second, a.Millisecond};
  const int y[] = {b.Year, b.Month, b.Day, b.Hour, b.Minute, b.Second, b.Millisecond};
  for (int i = 0; i < 7; ++i)
    if (x[i] != y[i]) return x[i] > y[i];
  return false;
}

// Every occurrence of `from` (ignoring case) replaced by `to`.
String ReplaceText(const String& s, const String& from, const String& to) {
  const String up = UpperCase(s), upFrom = UpperCase(from);
  String out;
  size_t pos = 0;
  while (true) {
    const size_t i = up.find(upFrom, pos);
    if (i == String::npos) break;
    out += s.substr(pos, i - pos) + to;
    pos = i + from.size();
  }
  return out + s.substr(pos);
}

// The first part of the relative name `name` below `base` (both Windows form) that names an
// existing file or folder stored under another name (a short name), with the parts before it;
// empty when none. Only parts holding a "~" can be such names (see platform::IsShortNameAlias).
String AliasedPart(const String& base, const String& name) {
  size_t tilde = name.find(u'~');
  while (tilde != String::npos) {
    const size_t end = std::min(name.find(u'\\', tilde), name.size());
    const String part = name.substr(0, end);
    if (platform::IsShortNameAlias(ZMDiskPath(JoinPath(base, part)))) return part;
    tilde = name.find(u'~', end);
  }
  return String();
}

}  // namespace

int TZMUnzipOpr::CheckEntry(TZMEntryBase* rec) {
  if (rec->TestStatusBit(ZsbUnread | ZsbInvalid | ZsbIgnored)) {
    Diag(u"Invalid zip entry");
    return MakeExtErr(ZM_ZMUnzipOpr, __LINE__, ZS_InvalidEntry);
  }
  if (rec->TestStatusBit(ZsbOverlapped)) {
    // Refused as Info-ZIP refuses it: the layout of a zip bomb, whose entries decode the
    // same bytes over and over.
    Diag(u"entry data overlaps another entry or the central directory (possible zip bomb): " +
         rec->FileName());
    return MakeExtErr(ZM_ZMUnzipOpr, __LINE__, ZS_ZipDataError);
  }
  const int need = rec->VersionNeeded() & 0xFF;
  if (need > 45 || rec->CompressionMethod() >= 9) {
    Diag(Format(u"Unsupported zip entry: need version %d.%d or compressed %d",
                {need / 10, need % 10, int(rec->CompressionMethod())}));
    return MakeExtErr(ZM_ZMUnzipOpr, __LINE__, ZS_UnknownZipVersion);
  }
  return 0;
}

int TZMUnzipOpr::ApplyRename(String& name) {
  TZMUnzOpts& opts = Options();
  if (!opts.FNFlag && FMaster && FMaster->OnSetExtName && FZRec) {
    String nm = name;
    bool changed = false;
    TZMExtEntry view(FLister, FZRec);
    FMaster->OnSetExtName(FMaster, nm, view, changed);
    if (changed) {
      Diag(name + u" changed to: \"" + nm + u"\"");
      nm = Trim(nm);
      if (nm.size() >= 2 && nm.front() == u'"' && nm.back() == u'"')
        nm = nm.substr(1, nm.size() - 2);
      if (nm.empty()) {
        Diag(u"user cancelled: " + name);
        return MakeExtErr(ZM_ZMUnzipOpr, __LINE__, ZS_EntryCancelled);
      }
      name = ZMWinPath(nm);
    }
  }
  const size_t sep = opts.FXArg.find(u"::");
  if (sep != String::npos) {
    const String from = ZMWinPath(opts.FXArg.substr(0, sep));
    const String to = ZMWinPath(opts.FXArg.substr(sep + 2));
    name = from.empty() ? to + name : ReplaceText(name, from, to);
  }
  return 0;
}

int TZMUnzipOpr::ExtractEntry(TZMEntryBase* rec) {
  FZRec = rec;
  FZName = rec->FileName();
  FDisplayName = FZName;
  int r = CheckEntry(rec);
  if (r < 0) return r;
  FProgress.NewItem(FZName, rec->CompressedSize());
  struct TEndItem {
    TZMProgress& P;
    ~TEndItem() { P.EndItem(); }
  } endItem{FProgress};

  const bool isDir = rec->IsDirOnly();
  TZMUnzOpts& opts = Options();
  String stored = ZMWinPath(FZName);
  // Leading ".\" parts (as in "./README", written by tools that archive ".") name the base
  // folder itself; they are dropped so such names extract like every other relative name.
  size_t lead = 0;
  while (stored.size() >= lead + 2 && stored[lead] == u'.' && stored[lead + 1] == u'\\') lead += 2;
  stored.erase(0, lead);
  if (stored.empty() || stored == u".") {
    // A folder entry naming the base folder itself has nothing to make; any other entry
    // without a usable name cannot be written and is not reported as extracted.
    if (isDir && !FZName.empty()) {
      Diag(u"nothing to extract");
      return 0;
    }
    Diag(u"Invalid filename [0]: \"" + FZName + u"\"");
    return PrepareErrMsg(ZS_InvalidFileName, {FZName}, __LINE__);
  }
  if (opts.FJunkDir) {
    if (isDir) {
      Diag(u"nothing to extract");
      return 0;
    }
    stored = stored.substr(stored.find_last_of(u'\\') + 1);
  }
  if (FBody.ExtrOptions().Has(ExtrTest)) return TestEntry(rec);

  // The base folder.
  const String spec = opts.FFolder.empty() ? String(u".\\") : opts.FFolder;
  String base;
  r = FDriveFolders.ExpandPath(base, spec);
  if (r < 0) {
    Diag(Format(u"Invalid FileSpec %d ", {r}) + u"\"" + spec + u"\"");
    return PrepareErrMsg(ZS_InvalidFileName, {spec}, __LINE__);
  }
  if (r & ZCP_WILD) return MakeExtErr(ZM_ZMUnzipOpr, __LINE__, ZS_InvalidPath);
  base = WithBackslash(base, true);
  // A destination longer than the system takes is refused before any work on it.
  auto tooLong = [&](const String& path) {
    Diag(Format(u"path too long for the system (%d characters): ", {int(path.size())}) + u"\"" +
         path.substr(0, 80) + u"...\"");
    return MakeExtErr(ZM_ZMUnzipOpr, __LINE__, ZS_InvalidPath);
  };
  if (platform::PathTooLong(base + stored)) return tooLong(base + stored);

  // The destination name: relative, clean, no wildcards.
  auto badName = [&](int status, const String& name) {
    Diag(Format(u"Invalid filename [%d]: ", {status < 0 ? -status : status}) + u"\"" + name +
         u"\"");
    return PrepareErrMsg(ZS_InvalidFileName, {name}, __LINE__);
  };
  if (IsAbsoluteName(stored)) return badName(0, stored);
  String dest = stored;
  r = ApplyRename(dest);
  if (r < 0) return r;
  const bool absolute = dest != stored && IsAbsoluteName(dest);
  String clean = dest;
  int st = CleanPath(clean, true);
  if (st != ZCP_OK) return badName(st, dest);
  dest = clean;
  FDisplayName = FZName;
  if (dest != stored) {
    FDisplayName = FZName + u" :: " + dest;
    if (EndsWithSeparator(dest) != isDir) {
      Diag(u"changed file to/from folder: " + stored + u" " + dest);
      return MakeExtErr(ZM_ZMUnzipOpr, __LINE__, ZS_CannotChangePath);
    }
  }
  String full = dest;
  if (!absolute) {
    full = JoinPath(base, dest);
    if (full.rfind(u"\\\\?\\", 0) != 0) {
      st = CleanPath(full, true);
      if (st != ZCP_OK) return badName(st, full);
    }
  }
  if (platform::PathTooLong(full)) return tooLong(full);
  FBase = absolute ? String() : base;
  // A name the system resolves to a file or folder of another name (Windows' short names)
  // would write there unseen by the exclusions and the checks, which know only this name.
  const String aliased = AliasedPart(FBase, absolute ? full : dest);
  if (!aliased.empty()) {
    Diag(u"short name of an existing file or folder: \"" + aliased + u"\"");
    return PrepareErrMsg(ZS_InvalidFileName, {dest}, __LINE__);
  }

  // Existence.
  if (isDir) {
    FTargetExists = Env().DirectoryExists(ZMDiskPath(full));
  } else {
    r = CheckOverwrite(full);
    if (r < 0) return r;
  }
  if (!FZReader->IsOpen()) {
    r = FZReader->File_Reopen(ZMArchiveOpenMode);
    if (r < 0) return r;
  }
  r = ExtractData(full, isDir);
  if (r < 0) return r;
  ReportBuilt([&] {
    return Format(u"Unzipped file %s of size %d", {FDisplayName, rec->UncompressedSize()});
  });
  return 0;
}

int TZMUnzipOpr::CheckBaseFolder(const String& base) {
  if (base.empty() || FBody.ExtrOptions().Has(ExtrForceDirs)) return 0;
  if (Env().DirectoryExists(ZMDiskPath(base))) return 0;
  Diag(u"path must exist: " + base);
  return PrepareErrMsg(ZS_BuildBasePathError, {base}, __LINE__);
}

bool TZMUnzipOpr::BuildPath(const String& path) {
  if (FBody.Tracing()) Trace(u"-- build path: " + path);  // built only when wanted: per entry
  const String p = WithBackslash(path, false);
  if (p.empty() || (p.size() == 2 && p[1] == u':')) return true;
  if (FFoldersMade.Has(p)) return true;
  // Walks up to the deepest folder that exists, then makes the missing ones downwards. One
  // buffer is cut and grown in place, so time and memory stay linear in the path's length
  // however deep it goes (an archive decides the depth).
  const String fullDisk = ZMDiskPath(p);
  String disk = fullDisk;
  std::vector<size_t> missing;  // lengths of the folders to make, deepest first
  size_t end = p.size();
  while (!Env().DirectoryExists(disk)) {
    missing.push_back(end);
    const size_t i = p.find_last_of(u'\\', end - 1);
    if (i == String::npos) return false;  // no parent
    end = i;
    while (end > 1 && p[end - 1] == u'\\') --end;       // the parent, no trailing backslash
    if (end == 0 || (end == 2 && p[1] == u':')) break;  // a root or a drive: nothing to make
    disk.resize(end);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    end = *it;
    if (disk.size() < end)
      disk.append(fullDisk, disk.size(), end - disk.size());
    else
      disk.resize(end);
    const int r = Env().CreateDirectory(disk);
    if (r != 0 && r != platform::kErrorAlreadyExists) return false;
    if (r == 0 && FBody.ExtrOptions().Has(ExtrNTFS) && !FBase.empty() && end > FBase.size() &&
        p.compare(0, FBase.size(), FBase) == 0) {
      // The NTFS times of the archive's folder entry of the same relative name.
      TZMEntryBase* dirRec =
          FZReader->FindName(p.substr(FBase.size(), end - FBase.size()) + u"\\", nullptr);
      TNTFS_Times t;
      if (dirRec && dirRec->FetchNTFSTimes(t) == 1)
        Env().SetFileTimes(disk, platform::TFileTimes{t.CTime, t.ATime, t.MTime});
    }
  }
  if (!Env().DirectoryExists(fullDisk)) return false;
  FFoldersMade.Add(p);
  return true;
}

int TZMUnzipOpr::CheckOverwrite(const String& dest) {
  const TZMExtrOpts ex = FBody.ExtrOptions();
  const TZMMergeOpts ovr = Options().FOvrOpt;
  FTargetUnknown = false;
  if (ovr == ZmoAlways && !ex.Has(ExtrFreshen) && !ex.Has(ExtrUpdate) &&
      !(FMaster && FMaster->OnExtractOverwrite) && !Verbose()) {
    // Replaced whatever its time, and nobody asked: the lookup would change nothing.
    FTargetExists = false;
    FTargetUnknown = true;
    return 0;
  }
  const String disk = ZMDiskPath(dest);
  platform::TFileTimes times;
  const bool found = Env().GetFileTimes(disk, times) == 0;
  FTargetExists = found;
  if (!found) {
    if (ex.Has(ExtrFreshen)) return PrepareErrMsg(ZS_NotFound, {dest}, __LINE__);
    return 0;
  }
  // The entry's time is local; the file system's is UTC: compare both as local time.
  const TDateTime fileTime = Env().FileTimeToLocal(times.Modified);
  const TDateTime entryTime = FZRec->DateStamp();
  if (Verbose())
    Diag(u"\"" + dest + u"\"" +
         Format(u" exists = %s file = %s", {FormatDateTime(u"yyyy-mm-dd hh:nn:ss", fileTime),
                                            FormatDateTime(u"yyyy-mm-dd hh:nn:ss", entryTime)}));
  const bool entryNewer = Later(entryTime, fileTime);
  bool replace = entryNewer ? (ovr == ZmoAlways || ovr == ZmoNewer)
                            : ((ovr == ZmoAlways || ovr == ZmoOlder) && !ex.Has(ExtrFreshen) &&
                               !ex.Has(ExtrUpdate));
  if (FMaster && FMaster->OnExtractOverwrite)
    FMaster->OnExtractOverwrite(FMaster, dest, entryNewer, replace, FZRec->ExtIndex());
  if (!replace) return PrepareErrMsg(ZS_NoOverwrite, {dest}, __LINE__);
  return 0;
}

bool TZMUnzipOpr::BelowCheckedFolder(const String& disk) {
  if (FCheckedFolder.empty()) return false;
  const String checked = ZMDiskPath(WithBackslash(FCheckedFolder, false));
  if (disk.compare(0, checked.size(), checked) != 0 ||
      (disk.size() > checked.size() && disk[checked.size()] != platform::PathDelim))
    return false;
  for (size_t end = checked.size() + 1; end <= disk.size(); ++end)
    if ((end == disk.size() || disk[end] == platform::PathDelim) &&
        Env().IsSymbolicLink(disk.substr(0, end)))
      return false;
  return true;
}

int TZMUnzipOpr::CheckInsideBase(const String& folder) {
  if (FBase.empty()) return 0;  // an absolute destination named by the caller
  if (FBase != FCheckedBase) {
    FCheckedBase.clear();
    FCheckedFolder.clear();
    if (Env().RealPath(ZMDiskPath(FBase), FRealBase) != 0)
      return PrepareErrMsg(ZS_BuildPathError, {folder}, __LINE__);
    FCheckedBase = FBase;
  }
  if (folder == FCheckedFolder) return 0;
  // Keyed by base and folder: a folder inside one base may lead out of a deeper one.
  const String key = FBase + u'\0' + folder;
  if (FFoldersInside.Has(key)) return 0;
  // The deepest part of the folder that exists decides where the folder really lies: folders
  // made later are made by us, inside it.
  // One buffer cut in place from the deepest part upwards: linear in the path's length.
  const String p = WithBackslash(folder, false);
  const String baseNoSep = WithBackslash(FBase, false);
  String disk = ZMDiskPath(p);
  while (disk.size() > baseNoSep.size()) {
    if (Env().DirectoryExists(disk) || Env().FileExists(disk) || Env().IsSymbolicLink(disk)) break;
    const size_t i = p.find_last_of(u'\\', disk.size() - 1);
    if (i == String::npos) break;
    disk.resize(i);
  }
  if (BelowCheckedFolder(disk)) {
    FCheckedFolder = folder;
    FFoldersInside.Add(key);
    return 0;
  }
  const String& realBase = FRealBase;
  String real;
  const bool ok =
      Env().RealPath(disk, real) == 0 &&
      (real == realBase ||
       (real.size() > realBase.size() && real.compare(0, realBase.size(), realBase) == 0 &&
        (real[realBase.size()] == platform::PathDelim || realBase.back() == platform::PathDelim)));
  if (!ok) {
    Diag(u"folder leads out of the base folder: " + folder);
    return PrepareErrMsg(ZS_BuildPathError, {folder}, __LINE__);
  }
  FCheckedFolder = folder;
  FFoldersInside.Add(key);
  return 0;
}

int TZMUnzipOpr::ExtractData(const String& fullDest, bool isFolder) {
  // Data decoded ahead was read from a local header that the loop would have accepted.
  std::unique_ptr<TZMAheadJob> prepared = isFolder ? nullptr : TakeAhead(fullDest);
  if (!isFolder && !prepared) {
    const int r = PrepareDecode(FZRec, nullptr);
    if (r < 0) return r;
  }
  const String folder = isFolder ? fullDest : FolderOf(fullDest);
  if (!FTargetExists) {
    int r = CheckBaseFolder(FBase);
    if (r < 0) return r;
    if (!FBase.empty() && !BuildPath(FBase))
      return PrepareErrMsg(ZS_BuildPathError, {fullDest}, __LINE__);
    r = CheckInsideBase(folder);
    if (r < 0) return r;
    if (!BuildPath(folder)) return PrepareErrMsg(ZS_BuildPathError, {fullDest}, __LINE__);
  } else {
    const int r = CheckInsideBase(folder);
    if (r < 0) return r;
  }
  if (isFolder) return 0;
  return WriteEntryFile(fullDest, std::move(prepared));
}

int TZMUnzipOpr::TestEntry(TZMEntryBase* rec) {
  Trace(u"Testing: " + rec->FileName());
  if (rec->IsDirOnly()) return 0;
  int r = CheckEntry(rec);
  if (r < 0) return r;
  if (!FZReader->IsOpen()) {
    r = FZReader->File_Reopen(ZMArchiveOpenMode);
    if (r < 0) return r;
  }
  r = PrepareDecode(rec, nullptr);
  if (r < 0) return r;
  r = FExtractor.Decompress();
  if (r < 0) return r;
  bool keep = false;
  r = CheckCRC(keep);
  if (r < 0) return r;
  ReportBuilt([&] {
    return Format(u"Tested file %s of size %d", {rec->FileName(), rec->UncompressedSize()});
  });
  return 0;
}

int TZMUnzipOpr::ExtractToStream(TZMEntryBase* rec, TZMStream* dest) {
  FZRec = rec;
  FZName = rec->FileName();
  FDisplayName = FZName;
  int r = CheckEntry(rec);
  if (r < 0 || rec->IsDirOnly()) return r;
  if (!FZReader->IsOpen()) {
    r = FZReader->File_Reopen(ZMArchiveOpenMode);
    if (r < 0) return r;
  }
  r = PrepareDecode(rec, dest);
  if (r < 0) return r;
  r = FExtractor.Decompress();
  if (r < 0) return r;
  bool keep = false;
  return CheckCRC(keep);
}
