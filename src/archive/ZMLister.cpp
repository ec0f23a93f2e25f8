// The current archive object and the public entry list.
#include "archive/ZMLister.h"

#include <algorithm>

#include "archive/ZipMgr.h"
#include "archive/messages/ZMException.h"

// --- TZMExtEntry -----------------------------------------------------------------------------

TZMExtEntry::TZMExtEntry(TZMLister&, TZMEntryBase* rec) : FMyRec(rec) {}

int64_t TZMExtEntry::CompressedSize() const { return Rec() ? Rec()->CompressedSize() : 0; }
uint16_t TZMExtEntry::CompressionMethod() const { return Rec() ? Rec()->CompressionMethod() : 0; }
uint32_t TZMExtEntry::CRC32() const { return Rec() ? Rec()->CRC32() : 0; }
uint32_t TZMExtEntry::DateTime() const { return Rec() ? Rec()->DateTime() : 0; }
TZMEncodingOpts TZMExtEntry::Encoded() const { return Rec() ? Rec()->Encoded() : ZeoAuto; }
bool TZMExtEntry::Encrypted() const { return Rec() && Rec()->Encrypted(); }
uint32_t TZMExtEntry::ExtFileAttrib() const { return Rec() ? Rec()->ExtFileAttrib() : 0; }
std::string TZMExtEntry::ExtraField() const { return Rec() ? Rec()->ExtraField() : std::string(); }
String TZMExtEntry::FileComment() const { return Rec() ? Rec()->FileComment() : String(); }
String TZMExtEntry::FileName() const { return Rec() ? Rec()->FileName() : String(); }
uint16_t TZMExtEntry::Flag() const { return Rec() ? Rec()->Flag() : 0; }
uint16_t TZMExtEntry::IntFileAttrib() const { return Rec() ? Rec()->IntFileAttrib() : 0; }
bool TZMExtEntry::IsDirOnly() const { return Rec() && Rec()->IsDirOnly(); }
int64_t TZMExtEntry::RelOffLocalHdr() const { return Rec() ? Rec()->RelOffLocalHdr() : 0; }
uint32_t TZMExtEntry::StartOnDisk() const { return Rec() ? Rec()->StartOnDisk() : 0; }
int64_t TZMExtEntry::UncompressedSize() const { return Rec() ? Rec()->UncompressedSize() : 0; }
uint16_t TZMExtEntry::VersionMadeBy() const { return Rec() ? Rec()->VersionMadeBy() : 0; }
uint16_t TZMExtEntry::VersionNeeded() const { return Rec() ? Rec()->VersionNeeded() : 0; }
uint32_t TZMExtEntry::StatusBits() const { return Rec() ? Rec()->StatusBits() : 0; }

// --- TZMLister -------------------------------------------------------------------------------

TZMLister::TZMLister(TCustomZipManager* master) : TZMBody(master) {}

TZMLister::~TZMLister() {
  FRecList.clear();
  FCurrent.reset();
}

void TZMLister::ClearList() {
  FRecList.clear();
  FDirOnlyCount = 0;
  FStatusBits = 0;
}

void TZMLister::Install(std::unique_ptr<TZMZipReader> reader) {
  ClearList();
  if (FCurrent) FCurrent->File_Close();
  FCurrent = std::move(reader);
  ++FLockKey;
  if (FCurrent)
    FCurrent->SetOnChange([this](TZMZipDirectory* sender, int idx, TZCChanges change) {
      OnDirChange(sender, idx, change);
    });
}

TZMZipReader& TZMLister::EnsureCurrent() {
  if (!FCurrent || (FCurrent->Info() & ZfiInvalid)) Install(std::make_unique<TZMZipReader>(*this));
  return *FCurrent;
}

void TZMLister::ClearCurrent() { Install(nullptr); }

void TZMLister::DirUpdate() {
  if (FMaster && FMaster->OnDirUpdate) FMaster->OnDirUpdate(FMaster);
}

void TZMLister::OnDirChange(TZMZipDirectory* sender, int idx, TZCChanges change) {
  switch (change) {
    case TZCChanges::ZccBegin:
      ClearList();
      // Size the name index for the records the directory can hold (at least 46 bytes each).
      sender->HTAutoSize(unsigned(std::min<int64_t>(
          sender->TotalEntries(), std::max<int64_t>(sender->CentralSize(), 0) / 46)));
      break;
    case TZCChanges::ZccAdd:
      if (TZMEntryBase* rec = sender->RecAtN(idx)) AddToList(rec);
      break;
    case TZCChanges::ZccEnd: break;
  }
}

void TZMLister::AddToList(TZMEntryBase* rec) {
  FStatusBits |= rec->StatusBits();
  if (rec->TestStatusBit(ZsbDirOnly) && !FUseDirOnlyEntries) {
    ++FDirOnlyCount;
    rec->SetExtIndex(-1);
    return;
  }
  rec->SetExtIndex(int(FRecList.size()));
  FRecList.emplace_back(*this, rec);
  if (FCurrent) FCurrent->HTAdd(rec, true);
}

void TZMLister::Refresh() {
  ClearList();
  if (FCurrent) {
    FCurrent->HTClear();
    for (TZMEntryBase* e = FCurrent->FirstRec(); e; e = e->Next())
      if (!e->TestStatusBit(ZsbUnread)) AddToList(e);
  }
  DirUpdate();
}

void TZMLister::Set_ZipFileName(const String& Zname, TZMLoadOpts Load) {
  ClearList();
  FExtStream = nullptr;
  FZipFileName = Zname;
  if (Load == TZMLoadOpts::ZloNoLoad) return;
  const int r = LoadZip(Zname, Load == TZMLoadOpts::ZloSilent);
  if (r < 0) ShowError(r);
}

int TZMLister::LoadZip(const String& ZipName, bool NoEvent) {
  ClearCurrent();
  int r = 0;
  if (!ZipName.empty() || FExtStream) {
    TZMZipReader& reader = EnsureCurrent();
    if (FExtStream)
      reader.SetStream(FExtStream);
    else
      reader.SetArchiveName(ZipName);
    r = reader.OpenZip(false, false);
    reader.File_Close();
    if (r >= 0) {
      FZipComment.clear();
      FReload = ZlrLoaded;
    } else if (ZMMessageIdOf(r) == ZS_NoInFile) {
      if (FErrors.Code() == 0) {
        FErrors.SetExtCode(MakeExtErr(ZM_ZMLister, __LINE__, ZS_NoInFile));
        FErrors.SetErrMessage(ZipLoadStr(ZS_NoInFile));
      }
      r = 0;
    }
  }
  if (!NoEvent) DirUpdate();
  return r;
}

TZMZipReader* TZMLister::CurrentZip(bool MustExist, bool SafePart) {
  if (FZipFileName.empty() && !FExtStream)
    throw EZipManager::CreateMsg(*this, ZS_NoZipSpecified, __LINE__, ZM_ZMLister);
  TZMZipReader& reader = EnsureCurrent();
  if (MustExist && !(reader.Info() & ZfiLoaded))
    throw EZipManager::CreateMsg(*this, ZS_NoValidZip, __LINE__, ZM_ZMLister);
  if (SafePart && (reader.Info() & ZfiDiskRefused)) {
    if (reader.AskAnotherDisk(FZipFileName) != int(ui::TModalResult::mrOk))
      throw EZipManager::CreateMsg(*this, ZS_UserAbort, __LINE__, ZM_ZMLister);
    reader.SetInfo(0);
  }
  if (reader.ArchiveName().empty()) {
    if (FExtStream)
      reader.SetStream(FExtStream);
    else
      reader.SetArchiveName(FZipFileName);
    reader.SetReqFileName(FZipFileName);
  }
  return &reader;
}

TZMDirEntry* TZMLister::DirEntry(int Idx) {
  if (Idx < 0 || Idx >= Count()) {
    ReportMessage(MakeExtErr(ZM_ZMLister, __LINE__, ZS_OutOfRange),
                  ZipFmtLoadStr(ZS_OutOfRange, {Idx, Count() - 1}));
    return nullptr;
  }
  return &FRecList[size_t(Idx)];
}

int TZMLister::List() { return LoadZip(FZipFileName, false); }

std::string TZMLister::ZipComment() const {
  if (FCurrent && (FCurrent->Info() & ZfiLoaded)) return FCurrent->ZipComment();
  return FZipComment;
}
int64_t TZMLister::ZipEOC() const { return FCurrent ? FCurrent->EOCOffset() : 0; }
int64_t TZMLister::ZipSOC() const { return FCurrent ? FCurrent->CentralOffset() : 0; }
uint32_t TZMLister::SFXOffset() const { return FCurrent ? uint32_t(FCurrent->CentralOffset()) : 0; }
int64_t TZMLister::ZipFileSize() const { return FCurrent ? FCurrent->File_Size() : 0; }
int TZMLister::TotalDisks() const { return FCurrent ? FCurrent->TotalDisks() : 0; }
bool TZMLister::IsSpanned() const { return FCurrent && FCurrent->MultiDisk(); }

void TZMLister::SetUseDirOnlyEntries(bool v) {
  if (v == FUseDirOnlyEntries) return;
  FUseDirOnlyEntries = v;
  Refresh();
}

void TZMLister::SetEncoding(TZMEncodingOpts value) {
  TZMBody::SetEncoding(value);
  if (FCurrent)
    for (TZMEntryBase* e = FCurrent->FirstRec(); e; e = e->Next()) e->ClearCachedName();
  Refresh();
}

void TZMLister::SetEncoding_CP(unsigned value) {
  TZMBody::SetEncoding_CP(value);
  if (FCurrent)
    for (TZMEntryBase* e = FCurrent->FirstRec(); e; e = e->Next()) e->ClearCachedName();
  Refresh();
}

void TZMLister::PrepareRun() {
  TZMBody::PrepareRun();
  FReload = ZlrNone;
  if (FCurrent) FCurrent->ClearSelection();
}

void TZMLister::Clear() {
  TZMBody::Clear();
  ClearCurrent();
  FExtStream = nullptr;
  FZipComment.clear();
}
