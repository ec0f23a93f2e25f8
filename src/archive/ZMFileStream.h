// The file layer under the archive object: a single file with the component's open modes, and
// the parts of a split archive seen as one stream.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/ZMStream.h"
#include "archive/ZMTypes.h"
#include "platform/Env.h"

class TZMBody;
class TZMZipMulti;

// Open modes: one word. Bits 0-1 access (0 read, 1 write, 2 read and write; 3 invalid),
// bits 4-7 sharing (0x00/0x10 share nothing, 0x20 others may read, 0x30 others may write,
// 0x40 others may read and write; above 0x4F invalid). 0xFF00 asks to create the file.
enum : unsigned {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};
// How the archive is always opened: read access, others may read but not write.
constexpr unsigned ZMArchiveOpenMode = fmOpenRead | fmShareDenyWrite;

// What identifies the archive file between loading its directory and reopening it.
using TZMFileInformation = platform::TFileIdentity;

class TZMFileStream : public TZMStream {
 public:
  explicit TZMFileStream(TZMBody& body) : FBody(body) {}
  TZMBody& Body() const { return FBody; }

  virtual bool IsOpen() const = 0;
  virtual const String& RealFileName() const = 0;
  virtual bool IsTemp() const = 0;
  virtual void SetIsTemp(bool value) = 0;
  virtual unsigned OpenMode() const = 0;
  virtual void File_Close() = 0;
  virtual bool File_Create(const String& TheName) = 0;
  // Opens an existing file; an invalid mode fails without asking the system. Opening a stream
  // that is open closes it first.
  virtual bool File_Open(const String& FileName, unsigned Mode) = 0;
  virtual bool GetFileInformation(TZMFileInformation& FileInfo) = 0;
  virtual bool IsEndOfFile() = 0;
  // Last-write time as a FILETIME value.
  virtual bool LastWriteTime(uint64_t& Last_write) = 0;
  // MS-DOS date/time of the last write, 0 when unknown.
  virtual uint32_t File_GetDate() = 0;
  virtual bool SetEndOfFile() = 0;

 protected:
  TZMBody& FBody;
};

// One file through the platform's file API.
class TZMSingleFileStream : public TZMFileStream {
 public:
  explicit TZMSingleFileStream(TZMBody& body) : TZMFileStream(body) {}
  // Opens (or with fmCreate creates) the named file at once.
  TZMSingleFileStream(TZMBody& body, const String& fileName, unsigned mode);
  ~TZMSingleFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // -1 when the file is closed or the seek fails.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;

  bool IsOpen() const override { return FHandle != nullptr; }
  const String& RealFileName() const override { return FRealFileName; }
  bool IsTemp() const override { return FIsTemp; }
  void SetIsTemp(bool value) override { FIsTemp = value; }
  unsigned OpenMode() const override { return FOpenMode; }
  void File_Close() override;
  bool File_Create(const String& TheName) override;
  bool File_Open(const String& FileName, unsigned Mode) override;
  bool GetFileInformation(TZMFileInformation& FileInfo) override;
  bool IsEndOfFile() override;
  bool LastWriteTime(uint64_t& Last_write) override;
  uint32_t File_GetDate() override;
  bool SetEndOfFile() override;
  // The system error of the last failed open (0 after a successful one).
  int LastError() const { return FLastError; }

 private:
  std::unique_ptr<platform::TFileHandle> FHandle;
  // The handle's position as far as this stream moved it, or -1 when unknown: a seek to where
  // the file already stands (the next entry's header after an entry's data) needs no call.
  int64_t FPos = -1;
  bool FIsTemp = false;
  unsigned FOpenMode = 0;
  String FRealFileName;
  int FLastError = 0;
};

// The parts of a split archive as one stream: reads continue into the next part at the end of
// the current one; seeks act on the current part only.
class TZMMultiFileStream : public TZMFileStream {
 public:
  // Takes over the archive object's open single-file stream as the current part.
  TZMMultiFileStream(TZMBody& body, TZMZipMulti& theZip,
                     std::unique_ptr<TZMSingleFileStream> current);
  ~TZMMultiFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;

  bool IsOpen() const override;
  const String& RealFileName() const override;
  bool IsTemp() const override { return false; }
  void SetIsTemp(bool) override {}
  unsigned OpenMode() const override;
  void File_Close() override;
  bool File_Create(const String& TheName) override;
  bool File_Open(const String& FileName, unsigned Mode) override;
  bool GetFileInformation(TZMFileInformation& FileInfo) override;
  bool IsEndOfFile() override;
  bool LastWriteTime(uint64_t& Last_write) override;
  uint32_t File_GetDate() override;
  bool SetEndOfFile() override { return false; }

  TZMSingleFileStream& CurrentPart() { return *FCurrentPart; }
  const String& CurrentName() const { return FCurrentName; }
  void SetCurrentName(const String& name) { FCurrentName = name; }

 private:
  std::unique_ptr<TZMSingleFileStream> FCurrentPart;
  String FCurrentName;
  TZMZipMulti& FTheZip;
};

// MS-DOS date/time (local time) from a FILETIME value; 0 when out of range.
uint32_t ZMFileTimeToDosDateTime(uint64_t fileTime);
