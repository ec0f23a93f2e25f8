// Opening an archive: end records, the search for the parts of a split archive, the directory.
#include "archive/ZMZipReader.h"

#include "archive/ZipMgr.h"
#include "archive/messages/ZMException.h"
#include "core/Format.h"
#include "platform/Path.h"

namespace {

constexpr int kMaxProbes = 1000;

bool Exists(const String& name) { return platform::Env::Default().FileExists(name); }

// The MS-DOS time stamp of a file's last write, 0 when unknown.
uint32_t StampOf(const String& name) {
  platform::TFileTimes t;
  if (platform::Env::Default().GetFileTimes(name, t) != 0) return 0;
  return ZMFileTimeToDosDateTime(t.Modified);
}

String Ext(const String& name) { return platform::ExtractFileExt(name); }
String NoExt(const String& name) { return name.substr(0, name.size() - Ext(name).size()); }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// ".z" followed by two digits: a middle part of an X.z01 ... X.zip archive.
bool IsExtPartName(const String& name) {
  const String e = Ext(name);
  return e.size() == 4 && (e[1] == u'z' || e[1] == u'Z') && IsDigit(e[2]) && IsDigit(e[3]) &&
         !SameText(e, u".zip");
}

// Three digits before a ".zip" extension: a part of an X001.zip ... archive.
bool IsNumberedPartName(const String& name) {
  if (!SameText(Ext(name), u".zip")) return false;
  const String base = platform::ExtractFileName(NoExt(name));
  return base.size() > 3 && IsDigit(base[base.size() - 1]) && IsDigit(base[base.size() - 2]) &&
         IsDigit(base[base.size() - 3]);
}

String ZipExtOf(const String& name) {
  const String e = Ext(name);
  return SameText(e, u".zip") ? e : String(u".zip");
}

}  // namespace

int TZMZipReader::OpenZip(bool EOConly, bool NoLoad) {
  FSavedFileInfo = TZMFileInformation{};
  FInfo = (FInfo & ZfiWriteBits) | ZfiFile;
  if (!IsExtStream() && !FWorkDrive.DriveIsFixed() && !FWorkDrive.HasMedia(false))
    return -int(ZS_NoInFile);
  int result = OpenEOCWithSearch(EOConly);
  if (result >= 0 && FTotalDisks > 1 && !EOConly) {
    if (FUnattended && FWorkDrive.DriveIsFloppy() && !(FMaster && FMaster->OnGetNextDisk)) {
      File_Close();
      result = MakeExtErr(ZM_ZMZipReader, __LINE__, ZS_NoUnattSpan);
    } else if (!IsExtStream()) {
      SetIsMultiPart(true);
    }
  }
  if (result >= 0 && !EOConly && !NoLoad) {
    Trace(u"Opening zip " + FArchiveName);
    if (result & ZM_EOCWarnComment) ShowErrorEx(ZS_EOCCommentLen, __LINE__, ZM_ZMZipReader);
    if (result & ZM_EOCWarnOffsets) ShowErrorEx(ZS_ZipStructureWarning, __LINE__, ZM_ZMZipReader);
    if (IsExtStream() && FTotalDisks > 1) {
      result = MakeExtErr(ZM_ZMZipReader, __LINE__, ZS_StreamNoSupport);
    } else {
      if (FIsMultiPart) DecideNumbering();
      FInfo |= ZfiLoading;
      const int loaded = LoadZip();
      if (loaded < 0) {
        result = loaded;
      } else {
        FInfo |= ZfiLoaded | ZfiAuxPending;
        if (FMyStream && FMyStream->IsOpen()) FMyStream->GetFileInformation(FSavedFileInfo);
      }
    }
  }
  Trace(Format(u"Open = %d", {result}));
  FOpenRet = result;
  return result;
}

int TZMZipReader::OpenEOCWithSearch(bool EOConly) {
  FReqFileName = FArchiveName;
  int result = OpenEOC(FArchiveName, EOConly);
  if (result < 0 && !IsExtStream() && !FSpan.Has(SpExactName)) {
    const int found = PossibleBase(FArchiveName, FReqFileName);
    if (found >= 0) result = found;
  }
  if (result >= 0 && !IsExtStream()) {
    FStampDate = FMyStream ? FMyStream->File_GetDate() : 0;
    // Opened directly by the numbered name of its last part: the archive's name is the base.
    if (FTotalDisks >= 2 && FNumbering == TZipNumberScheme::ZnsNone &&
        IsNumberedPartName(FArchiveName)) {
      const String stem = NoExt(FArchiveName);
      const String base = stem.substr(0, stem.size() - 3);
      const String first = base + u"001" + Ext(FArchiveName);
      if (!Exists(stem + u".z01") && Exists(first) &&
          (!FSpan.Has(SpAnyTime) || StampOf(first) == FStampDate)) {
        FNumbering = TZipNumberScheme::ZnsName;
        FReqFileName = base + ZipExtOf(FArchiveName);
        SetArchiveName(FReqFileName);
      }
    }
  }
  return result;
}

int TZMZipReader::SearchNumbered(const String& base, const String& ext, String& found) {
  uint32_t firstStamp = 0;
  for (int n = 1; n <= kMaxProbes && n <= 999; ++n) {
    const String part = base + Format(u"%.3d", {n}) + ext;
    if (!Exists(part)) return MakeExtErr(ZM_ZMZipReader, __LINE__, ZS_NoInFile);
    const uint32_t stamp = StampOf(part);
    if (n == 1)
      firstStamp = stamp;
    else if (!FSpan.Has(SpAnyTime) && stamp != firstStamp)
      return MakeExtErr(ZM_ZMZipReader, __LINE__, ZS_NoInFile);
    File_Close();
    const int r = OpenEOC(part, false);
    if (r >= 0) {
      if (FTotalDisks != n) {
        File_Close();
        return FBody.PrepareErrMsg(ZS_FileOpen, {part}, __LINE__, ZM_ZMZipReader);
      }
      found = part;
      return r;
    }
  }
  return MakeExtErr(ZM_ZMZipReader, __LINE__, ZS_NoInFile);
}

int TZMZipReader::PossibleBase(const String& FName, const String& RequestedName) {
  if (!FWorkDrive.DriveIsFixed()) return MakeExtErr(ZM_ZMZipReader, __LINE__, ZS_NoInFile);
  // A middle part X.z01 ... : the archive is X.zip.
  if (IsExtPartName(FName)) {
    const String last = NoExt(FName) + u".zip";
    if (!Exists(last)) return MakeExtErr(ZM_ZMZipReader, __LINE__, ZS_NoInFile);
    if (!FSpan.Has(SpAnyTime) && StampOf(last) != StampOf(FName))
      return MakeExtErr(ZM_ZMZipReader, __LINE__, ZS_NoInFile);
    File_Close();
    const int r = OpenEOC(last, false);
    if (r < 0) return r;
    SetArchiveName(last);
    FReqFileName = last;
    FNumbering = TZipNumberScheme::ZnsExt;
    return r;
  }
  // A numbered part X003.zip, or a missing X.zip that may be split as X001.zip, X002.zip, ...
  const bool numbered = IsNumberedPartName(FName);
  const String stem = NoExt(FName);
  const String base = numbered ? stem.substr(0, stem.size() - 3) : stem;
  if (!numbered && Exists(FName)) return MakeExtErr(ZM_ZMZipReader, __LINE__, ZS_NoValidZip);
  String found;
  const int r = SearchNumbered(base, Ext(FName).empty() ? String(u".zip") : Ext(FName), found);
  if (r < 0) return r;
  if (FTotalDisks < 2 && FSig != TZipFileSigs::ZfsMulti) {
    File_Close();
    return FBody.PrepareErrMsg(ZS_FileOpen, {found}, __LINE__, ZM_ZMZipReader);
  }
  if (Exists(NoExt(found) + u".z01")) {
    File_Close();
    return FBody.PrepareErrMsg(ZS_FileOpen, {found}, __LINE__, ZM_ZMZipReader);
  }
  FNumbering = TZipNumberScheme::ZnsName;
  SetArchiveName(found);
  if (numbered) {
    FReqFileName = base + ZipExtOf(FName);
    SetArchiveName(FReqFileName);
    Trace(u"Using base name of multi-part zip " + FReqFileName);
  } else {
    FReqFileName = RequestedName;
  }
  return r;
}
