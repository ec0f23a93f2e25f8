// Split archives: part names, selecting parts, asking for disks.
#include "archive/ZMZipMulti.h"

#include "archive/ZMEntry.h"
#include "archive/ZipMgr.h"
#include "archive/messages/ZMException.h"
#include "core/Format.h"
#include "platform/Path.h"

namespace {

String FileExt(const String& name) { return platform::ExtractFileExt(name); }

String WithoutExt(const String& name) {
  const String ext = FileExt(name);
  return name.substr(0, name.size() - ext.size());
}

// The extension of the last part: the archive's own when it is ".zip" in any case, else
// ".zip" (file systems here may be case-sensitive).
String LastPartExt(const String& name) {
  const String ext = FileExt(name);
  return SameText(ext, u".zip") ? ext : String(u".zip");
}

// The number in the last three characters of a name, or -1.
int TrailingNumber(const String& base) {
  if (base.size() < 3) return -1;
  int n = 0;
  for (size_t i = base.size() - 3; i < base.size(); ++i) {
    if (base[i] < u'0' || base[i] > u'9') return -1;
    n = n * 10 + (base[i] - u'0');
  }
  return n;
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A valid first part under the X.z01 scheme: longer than 34 bytes, beginning with the split
// marker followed by a local header.
bool IsValidFirstExtPart(TZMBody& body, const String& name) {
  TZMSingleFileStream f(body);
  if (!f.File_Open(name, ZMArchiveOpenMode) || f.Size() <= 34) return false;
  uint8_t head[8];
  return f.Read(head, 8) == 8 && Le32(head) == ZM_SpanSig && Le32(head + 4) == ZM_LocalHeaderSig;
}

}  // namespace

TZMZipMulti::TZMZipMulti(TZMBody& body) : TZMZipBase(body) {}

String TZMZipMulti::DefaultOpenName() const {
  return FMultiFile ? FMultiFile->CurrentName() : FArchiveName;
}

void TZMZipMulti::SetIsMultiPart(bool value) {
  if (!value || FMultiFile || IsExtStream()) {
    FIsMultiPart = value;
    return;
  }
  Trace(u"Forcing multi-part processing");
  std::unique_ptr<TZMSingleFileStream> single(
      dynamic_cast<TZMSingleFileStream*>(FMyStream.release()));
  auto multi = std::make_unique<TZMMultiFileStream>(FBody, *this, std::move(single));
  if (multi->CurrentName().empty()) multi->SetCurrentName(FArchiveName);
  FMultiFile = multi.get();
  FMyStream = std::move(multi);
  FStream = FMyStream.get();
  FIsMultiPart = true;
}

String TZMZipMulti::PartName(TZipNumberScheme scheme, int n) const {
  const String current = DefaultOpenName();
  if (scheme == TZipNumberScheme::ZnsExt) {
    const String base = WithoutExt(current);
    if (n + 1 >= FTotalDisks)
      return base + LastPartExt(FReqFileName.empty() ? current : FReqFileName);
    const int num = n + 1;
    return base + (num < 10 ? u".z0" + IntToStr(num) : u".z" + IntToStr(num));
  }
  if (scheme == TZipNumberScheme::ZnsName) {
    if (n + 1 >= 1000)
      throw EZipManager::CreateMsg(FBody, ZS_TooManyParts, __LINE__, ZM_ZMZipMulti);
    const String ext = FileExt(current);
    String base = WithoutExt(current);
    base.resize(base.size() >= 3 ? base.size() - 3 : 0);
    return base + Format(u"%.3d", {n + 1}) + ext;
  }
  return current;
}

bool TZMZipMulti::ResolvePartName(int n, String& name) {
  platform::Env& env = platform::Env::Default();
  const bool fixed = FWorkDrive.DriveIsFixed();
  if (FNumbering == TZipNumberScheme::ZnsVolume) return false;
  if (FNumbering != TZipNumberScheme::ZnsNone) {
    const String candidate = PartName(FNumbering, n);
    if (!fixed && !env.FileExists(candidate)) return false;
    name = candidate;
    return true;
  }
  String tried;
  for (TZipNumberScheme scheme : {TZipNumberScheme::ZnsExt, TZipNumberScheme::ZnsName}) {
    tried = PartName(scheme, n);
    if (env.FileExists(tried)) {
      FNumbering = scheme;
      name = tried;
      return true;
    }
  }
  if (!fixed) return false;
  name = tried;
  return true;
}

int TZMZipMulti::SeekDisk(int DiskSeq, bool AllowEmpty) {
  if (DiskSeq == FDiskNr && IsOpen()) return 0;
  if (!FMultiFile) SetIsMultiPart(true);
  if (!FMultiFile) throw EZipManager::CreateMsg(FBody, ZS_StreamNoSupport, __LINE__, ZM_ZMZipMulti);
  FDiskNr = DiskSeq;
  for (;;) {
    Trace(u"Closing current part " + FMultiFile->CurrentName());
    FMultiFile->File_Close();
    String name;
    for (;;) {
      FNewDisk = true;
      CheckForDisk(false, FSpan.Has(SpTryFormat));
      if (AllowEmpty && !FWorkDrive.DriveIsFixed()) return 0;
      if (ResolvePartName(DiskSeq, name)) break;
    }
    if (FMultiFile->File_Open(name, ZMArchiveOpenMode)) {
      FMultiFile->SetCurrentName(name);
      return 0;
    }
    if (FWorkDrive.DriveIsFixed())
      throw EZipManager::CreateMsg(FBody, ZS_NoInFile, __LINE__, ZM_ZMZipMulti);
  }
}

void TZMZipMulti::CheckForDisk(bool, bool UnformOk) {
  if (FWorkDrive.DriveIsFixed()) {
    FNewDisk = false;
    CheckCancel();
    return;
  }
  KeepAlive();
  while (FNewDisk || !FWorkDrive.HasMedia(UnformOk)) {
    if (FUnattended) throw EZipManager::CreateMsg(FBody, ZS_NoUnattSpan, __LINE__, ZM_ZMZipMulti);
    String prompt;
    if (FDiskNr < 0)
      prompt = ZipLoadStr(ZS_InsertLastDisk);
    else if (FTotalDisks > 0)
      prompt = ZipFmtLoadStr(ZS_InsertAVolume, {FDiskNr + 1, FTotalDisks});
    else
      prompt = ZipFmtLoadStr(ZS_InsertVolume, {FDiskNr + 1});
    prompt += ZipFmtLoadStr(ZS_InDrive, {FWorkDrive.DriveStr()});
    bool refused = false;
    if (FMaster && FMaster->OnGetNextDisk) {
      FMaster->OnGetNextDisk(FMaster, FDiskNr + 1, FTotalDisks, FWorkDrive.DriveLetter(), refused);
    } else {
      refused =
          ZipMessageDlgEx(String(), prompt, 0, {mbOK, mbCancel}) != int(ui::TModalResult::mrOk);
    }
    if (refused) {
      FBody.SetCancel(ZS_UserAbort);
      FInfo |= ZfiDiskRefused;
      throw EZipManager::CreateMsg(FBody, ZS_Canceled, __LINE__, ZM_ZMZipMulti);
    }
    FNewDisk = false;
    KeepAlive();
  }
}

int TZMZipMulti::AskAnotherDisk(const String& DiskFile) {
  if (FMaster && FMaster->OnStatusDisk && FZipDiskAction != TZMDiskAction::ZdaYesToAll) {
    TZMDiskAction action = TZMDiskAction::ZdaOk;
    FMaster->OnStatusDisk(FMaster, 0, DiskFile, TZMZipDiskStatus{ZdsSameFileName}, action);
    FZipDiskAction = action;
    if (action == TZMDiskAction::ZdaReject) return int(ui::TModalResult::mrNo);
    if (action == TZMDiskAction::ZdaCancel) return int(ui::TModalResult::mrCancel);
    return int(ui::TModalResult::mrOk);
  }
  return ZipMessageDlgEx(ZipLoadStr(ZS_Confirm), ZipLoadStr(ZS_DiskBackupSet), 0, {mbOK, mbCancel});
}

TZMSpanOpts TZMZipMulti::MapNumbering(TZMSpanOpts Opts) const {
  TZMSpanOpts r = Opts;
  switch (FNumbering) {
    case TZipNumberScheme::ZnsExt: r.Include(SpCompatName); break;
    case TZipNumberScheme::ZnsName: r.Exclude(SpCompatName); break;
    case TZipNumberScheme::ZnsVolume: r.Exclude(SpNoVolumeName); break;
    default: break;
  }
  return r;
}

void TZMZipMulti::DecideNumbering() {
  if (FNumbering != TZipNumberScheme::ZnsNone || IsExtStream()) return;
  const String current = DefaultOpenName();
  FNumbering = TZipNumberScheme::ZnsExt;
  const String base = platform::ExtractFileName(WithoutExt(current));
  if (base.size() > 3 && TrailingNumber(base) == FDiskNr + 1 &&
      !IsValidFirstExtPart(FBody, WithoutExt(current) + u".z01"))
    FNumbering = TZipNumberScheme::ZnsName;
}
