// The archive object's file access.
#include "archive/ZMZipBase.h"

#include "archive/messages/ZMException.h"
#include "core/Format.h"

TZMZipBase::TZMZipBase(TZMBody& body) : TZMBase(body), FWorkDrive(body) {
  FMyStream = std::make_unique<TZMSingleFileStream>(body);
  FStream = FMyStream.get();
}

TZMZipBase::~TZMZipBase() = default;

void TZMZipBase::SetArchiveName(const String& value) {
  FArchiveName = value;
  FWorkDrive.SetDriveStr(value);
}

bool TZMZipBase::File_Open(const String& FileName, unsigned Mode) {
  FOpenMode = Mode;
  if (IsExtStream()) return true;
  if (!FMyStream) return false;
  return FMyStream->File_Open(FileName.empty() ? DefaultOpenName() : FileName, Mode);
}

void TZMZipBase::File_Close() {
  if (FMyStream) FMyStream->File_Close();
}

bool TZMZipBase::IsOpen() const {
  if (IsExtStream()) return true;
  return FMyStream && FMyStream->IsOpen();
}

int TZMZipBase::File_Reopen(unsigned ReqMode) {
  if (IsExtStream()) {
    FStream->Seek(0, TSeekOrigin::Begin);
    return 0;
  }
  if (!FMyStream->IsOpen() || FMyStream->OpenMode() != ReqMode) {
    Trace(u"Reopening: " + FArchiveName);
    if (!File_Open(String(), ReqMode)) {
      Diag(u"Could not File_Reopen: " + FArchiveName);
      return FBody.PrepareErrMsg(ZS_FileOpen, {FArchiveName}, __LINE__, ZM_ZMZipBase);
    }
  }
  if (FInfo & ZfiLoaded) {
    TZMFileInformation now;
    bool same = FMyStream->GetFileInformation(now);
    if (same) {
      const bool wrote = FBytesWritten > 0 && (ReqMode & 3) != 0;
      same = now.Device == FSavedFileInfo.Device && now.Inode == FSavedFileInfo.Inode &&
             now.Size == FSavedFileInfo.Size &&
             (wrote || (now.ChangeTimeNs == FSavedFileInfo.ChangeTimeNs &&
                        now.ModifyTimeNs == FSavedFileInfo.ModifyTimeNs));
    }
    if (!same) {
      Diag(u"File has changed! " + FArchiveName);
      return FBody.PrepareErrMsg(ZS_FileChanged, {FArchiveName}, __LINE__, ZM_ZMZipBase);
    }
  }
  return int(FMyStream->Seek(0, TSeekOrigin::Begin));
}

int64_t TZMZipBase::Read(void* Buffer, int64_t Len) {
  if (!FStream) return MakeExtErr(ZM_ZMZipBase, __LINE__, ZS_ReadError);
  const int64_t n = FStream->Read(Buffer, Len);
  if (n == Len) FBytesRead += Len;
  return n;
}

int64_t TZMZipBase::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (!FStream) return -1;
  const int64_t r = FStream->Seek(Offset, Origin);
  if (r < 0 && IsExtStream()) Raise(ZS_SeekError, __LINE__, ZM_ZMZipBase);
  return r;
}

int64_t TZMZipBase::Position() { return FStream ? FStream->Position() : -1; }

bool TZMZipBase::CheckRead(void* Buffer, int64_t Len) { return Read(Buffer, Len) == Len; }

void TZMZipBase::CheckRead(void* Buffer, int64_t Len, int ErrId) {
  if (!CheckRead(Buffer, Len))
    Raise(ErrId == 0 ? int(ZS_ReadError) : ErrId, __LINE__, ZM_ZMZipBase);
}

int64_t TZMZipBase::CheckSeek(int64_t Offset, TSeekOrigin From, int ErrId) {
  const int64_t r = Seek(Offset, From);
  if (r < 0) {
    const int id = ErrId == 0 ? int(ZS_SeekError) : ErrId == -1 ? int(ZS_SeekInput) : ErrId;
    Raise(id, __LINE__, ZM_ZMZipBase);
  }
  return r;
}

bool TZMZipBase::LastWriteTime(uint64_t& Last_write) {
  if (IsExtStream()) {
    Last_write = FStreamTime;
    return true;
  }
  return FMyStream && FMyStream->LastWriteTime(Last_write);
}

void TZMZipBase::SetStream(TZMStream* stream) {
  if (stream) {
    FMyStream.reset();
    FStream = stream;
    FStreamTime = 0;
    SetArchiveName(u"<stream>");
  } else if (!FMyStream) {
    FMyStream = std::make_unique<TZMSingleFileStream>(FBody);
    FStream = FMyStream.get();
  }
}

String TZMZipBase::RealFileName() const {
  return FMyStream ? FMyStream->RealFileName() : String(u"<stream>");
}

String TZMZipBase::Name(bool) const { return IsExtStream() ? String(u"<stream>") : FArchiveName; }
