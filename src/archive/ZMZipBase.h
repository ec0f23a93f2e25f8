// The archive object's file access: the file (or a caller's stream), reading and seeking with
// the component's codes, and reopening with an identity check.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/ZMBase.h"
#include "archive/ZMFileStream.h"
#include "archive/ZMWorkDrive.h"

// FInfo bits of the archive object.
enum : uint32_t {
  ZfiWriteBits = 0x00000007,  // kept across an open; writing only
  ZfiError = 0x00000008,
  ZfiFile = 0x00000040,
  ZfiDiskRefused = 0x00000080,
  ZfiLoading = 0x00000800,
  ZfiLoaded = 0x00001000,
  ZfiAuxPending = 0x00002000,
  ZfiInvalid = 0x00008000,
};

class TZMZipBase : public TZMBase {
 public:
  explicit TZMZipBase(TZMBody& body);
  ~TZMZipBase() override;

  // Opens the archive file (an empty name means ArchiveName); with a caller's stream only
  // records the mode.
  bool File_Open(const String& FileName, unsigned Mode);
  // Closes the file stream (a caller's stream stays untouched).
  void File_Close();
  // Makes the archive open in ReqMode, checks that it is still the file whose directory was
  // loaded (56 when it changed), seeks to 0. Answers 0 or a negative code (59: cannot open).
  int File_Reopen(unsigned ReqMode);

  // Read: what the stream returns (113 when there is none); FBytesRead grows only when all
  // bytes came.
  int64_t Read(void* Buffer, int64_t Len);
  // -1 without a stream; a failed seek on a caller's stream raises 116.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin);
  int64_t Position();
  bool CheckRead(void* Buffer, int64_t Len);
  // Raises EZipManager with ErrId (113 when 0) when fewer bytes came.
  void CheckRead(void* Buffer, int64_t Len, int ErrId);
  // Raises EZipManager on failure: ErrId 0 -> 116, -1 -> 54, else ErrId.
  int64_t CheckSeek(int64_t Offset, TSeekOrigin From, int ErrId);

  bool LastWriteTime(uint64_t& Last_write);
  bool IsOpen() const;
  bool IsExtStream() const { return FStream != nullptr && FMyStream == nullptr; }
  // Attaches a caller's stream (never closed or freed here); nullptr returns to the file.
  void SetStream(TZMStream* stream);
  TZMStream* Stream() const { return FStream; }
  String RealFileName() const;
  // The archive's name ("<stream>" for a caller's stream).
  String Name(bool Expanded) const;

  const String& ArchiveName() const { return FArchiveName; }
  void SetArchiveName(const String& value);
  const String& ReqFileName() const { return FReqFileName; }
  void SetReqFileName(const String& v) { FReqFileName = v; }
  int DiskNr() const { return FDiskNr; }
  void SetDiskNr(int v) { FDiskNr = v; }
  int TotalDisks() const { return FTotalDisks; }
  void SetTotalDisks(int v) { FTotalDisks = v; }
  int64_t File_Size() const { return FFile_Size; }
  uint32_t Info() const { return FInfo; }
  void SetInfo(uint32_t v) { FInfo = v; }
  TZipNumberScheme Numbering() const { return FNumbering; }
  void SetNumbering(TZipNumberScheme v) { FNumbering = v; }
  const TZMFileInformation& SavedFileInfo() const { return FSavedFileInfo; }
  TZMWorkDrive& WorkDrive() { return FWorkDrive; }
  int64_t BytesRead() const { return FBytesRead; }
  int64_t BytesWritten() const { return FBytesWritten; }
  uint32_t StampDate() const { return FStampDate; }

 protected:
  // The file an open without a name opens: the archive (the current part when split).
  virtual String DefaultOpenName() const { return FArchiveName; }

  String FArchiveName;
  String FReqFileName;
  int FDiskNr = 0;
  int FTotalDisks = 0;
  int64_t FFile_Size = 0;
  uint32_t FInfo = 0;
  TZipNumberScheme FNumbering = TZipNumberScheme::ZnsNone;
  TZMFileInformation FSavedFileInfo;
  TZMStream* FStream = nullptr;              // the stream in use
  std::unique_ptr<TZMFileStream> FMyStream;  // the component's own file stream
  unsigned FOpenMode = 0;
  int64_t FBytesRead = 0;
  int64_t FBytesWritten = 0;
  uint64_t FStreamTime = 0;
  TZMWorkDrive FWorkDrive;
  uint32_t FStampDate = 0;
};
