// Single-file and multi-part streams.
#include "archive/ZMFileStream.h"

#include "archive/ZMBody.h"
#include "archive/ZMZipMulti.h"
#include "archive/messages/ZMException.h"
#include "core/Format.h"
#include "platform/OsError.h"

namespace {

constexpr uint64_t kUnixEpochInFileTime = 116444736000000000ULL;

// Paths of 260 characters or more get the long-path prefix where the platform needs it.
String LongPath(const String& path) {
  if (platform::PathDelim != u'\\' || path.size() < 260) return path;
  if (path.rfind(u"\\\\?\\", 0) == 0) return path;
  return u"\\\\?\\" + path;
}

bool DecodeMode(unsigned mode, platform::TAccess& access, platform::TShare& share) {
  if (mode > 0x4F || (mode & 3) == 3) return false;
  switch (mode & 3) {
    case 0: access = platform::TAccess::Read; break;
    case 1: access = platform::TAccess::Write; break;
    default: access = platform::TAccess::ReadWrite; break;
  }
  switch (mode & 0xF0) {
    case 0x20: share = platform::TShare::DenyWrite; break;
    case 0x30: share = platform::TShare::DenyRead; break;
    case 0x40: share = platform::TShare::DenyNone; break;
    default: share = platform::TShare::Exclusive; break;
  }
  return true;
}

}  // namespace

uint32_t ZMFileTimeToDosDateTime(uint64_t fileTime) {
  if (fileTime < kUnixEpochInFileTime) return 0;
  int64_t secs = int64_t((fileTime - kUnixEpochInFileTime) / 10000000ULL);
  int64_t days = secs / 86400;
  const int64_t rem = secs % 86400;
  // Civil date from days since 1970-01-01.
  days += 719468;
  const int64_t era = days / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  if (y < 1980 || y > 2107) return 0;
  const uint32_t date = uint32_t(((y - 1980) << 9) | (m << 5) | d);
  const uint32_t time =
      uint32_t(((rem / 3600) << 11) | (((rem / 60) % 60) << 5) | ((rem % 60) / 2));
  return (date << 16) | time;
}

// --- TZMSingleFileStream ---------------------------------------------------------------------

TZMSingleFileStream::TZMSingleFileStream(TZMBody& body, const String& fileName, unsigned mode)
    : TZMFileStream(body) {
  if (mode == fmCreate)
    File_Create(fileName);
  else
    File_Open(fileName, mode);
}

TZMSingleFileStream::~TZMSingleFileStream() { File_Close(); }

void TZMSingleFileStream::File_Close() {
  FHandle.reset();
  FPos = -1;
}

bool TZMSingleFileStream::File_Create(const String& TheName) {
  File_Close();
  FRealFileName = TheName;
  FOpenMode = fmCreate;
  FLastError = platform::Env::Default().OpenFile(LongPath(TheName), platform::TAccess::ReadWrite,
                                                 platform::TShare::Exclusive,
                                                 platform::TCreate::CreateAlways, FHandle);
  if (FLastError != 0) FHandle.reset();
  return FHandle != nullptr;
}

bool TZMSingleFileStream::File_Open(const String& FileName, unsigned Mode) {
  File_Close();
  FRealFileName = FileName;
  FOpenMode = Mode;
  platform::TAccess access;
  platform::TShare share;
  if (!DecodeMode(Mode, access, share)) {
    FLastError = platform::kErrorInvalidParameter;
    return false;
  }
  FLastError = platform::Env::Default().OpenFile(LongPath(FileName), access, share,
                                                 platform::TCreate::OpenExisting, FHandle);
  if (FLastError != 0) {
    FHandle.reset();
    FBody.Trace(Format(u"FileOpen Failed: %s [%d]", {FileName, FLastError}));
    return false;
  }
  FBody.Trace(u"Opened " + FileName);
  return true;
}

int64_t TZMSingleFileStream::Read(void* buffer, int64_t count) {
  if (!FHandle) return -1;
  if (count <= 0) return 0;
  size_t got = 0;
  if (FHandle->Read(buffer, size_t(count), got) != 0) {
    FPos = -1;
    return -1;
  }
  if (FPos >= 0) FPos += int64_t(got);
  return int64_t(got);
}

int64_t TZMSingleFileStream::Write(const void* buffer, int64_t count) {
  if (!FHandle) return -1;
  if (count <= 0) return 0;
  if (FHandle->Write(buffer, size_t(count)) != 0) {
    FPos = -1;
    return -1;
  }
  if (FPos >= 0) FPos += count;
  return count;
}

int64_t TZMSingleFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!FHandle) return -1;
  if (origin == TSeekOrigin::Begin && offset == FPos) return FPos;
  int64_t pos = 0;
  if (FHandle->Seek(offset, origin, pos) != 0) {
    FPos = -1;
    return -1;
  }
  FPos = pos;
  return pos;
}

int64_t TZMSingleFileStream::Size() {
  if (!FHandle) return -1;
  int64_t size = 0;
  if (FHandle->Size(size) != 0) return -1;
  return size;
}

bool TZMSingleFileStream::GetFileInformation(TZMFileInformation& FileInfo) {
  return FHandle && FHandle->Identity(FileInfo) == 0;
}

bool TZMSingleFileStream::IsEndOfFile() {
  const int64_t pos = Position();
  return pos >= 0 && pos >= Size();
}

bool TZMSingleFileStream::LastWriteTime(uint64_t& Last_write) {
  TZMFileInformation info;
  if (!GetFileInformation(info) || info.ModifyTimeNs < 0) return false;
  Last_write = kUnixEpochInFileTime + uint64_t(info.ModifyTimeNs) / 100;
  return true;
}

uint32_t TZMSingleFileStream::File_GetDate() {
  uint64_t t = 0;
  return LastWriteTime(t) ? ZMFileTimeToDosDateTime(t) : 0;
}

bool TZMSingleFileStream::SetEndOfFile() {
  const int64_t pos = Position();
  return pos >= 0 && FHandle->SetSize(pos) == 0;
}

// --- TZMMultiFileStream ----------------------------------------------------------------------

TZMMultiFileStream::TZMMultiFileStream(TZMBody& body, TZMZipMulti& theZip,
                                       std::unique_ptr<TZMSingleFileStream> current)
    : TZMFileStream(body), FCurrentPart(std::move(current)), FTheZip(theZip) {
  if (!FCurrentPart) FCurrentPart = std::make_unique<TZMSingleFileStream>(body);
  FCurrentName = FCurrentPart->RealFileName();
}

TZMMultiFileStream::~TZMMultiFileStream() = default;

int64_t TZMMultiFileStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t total = 0;
  try {
    while (total < count) {
      const int64_t n = FCurrentPart->Read(out + total, count - total);
      if (n < 0) throw EZipManager::CreateMsg(FBody, ZS_ReadError, __LINE__, ZM_ZMFileStream);
      total += n;
      if (total >= count) break;
      if (!FCurrentPart->IsEndOfFile())
        throw EZipManager::CreateMsg(FBody, ZS_ReadError, __LINE__, ZM_ZMFileStream);
      // At the end of this part: go on in the next one, if there is one.
      if (FTheZip.DiskNr() + 1 >= FTheZip.TotalDisks()) break;
      FTheZip.SeekDisk(FTheZip.DiskNr() + 1, false);
    }
  } catch (const EZMException&) {
    throw;
  } catch (const std::exception&) {
    throw EZipManager::CreateMsg(FBody, ZS_ReadError, __LINE__, ZM_ZMFileStream);
  }
  return total;
}

int64_t TZMMultiFileStream::Write(const void*, int64_t) { return -1; }

int64_t TZMMultiFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  return FCurrentPart->Seek(offset, origin);
}

int64_t TZMMultiFileStream::Size() { return FCurrentPart->Size(); }
bool TZMMultiFileStream::IsOpen() const { return FCurrentPart->IsOpen(); }
const String& TZMMultiFileStream::RealFileName() const { return FCurrentName; }
unsigned TZMMultiFileStream::OpenMode() const { return FCurrentPart->OpenMode(); }
void TZMMultiFileStream::File_Close() { FCurrentPart->File_Close(); }
bool TZMMultiFileStream::File_Create(const String&) { return false; }

bool TZMMultiFileStream::File_Open(const String& FileName, unsigned Mode) {
  const String name = FileName.empty() ? FCurrentName : FileName;
  if (!FCurrentPart->File_Open(name, Mode)) return false;
  FCurrentName = name;
  return true;
}

bool TZMMultiFileStream::GetFileInformation(TZMFileInformation& FileInfo) {
  return FCurrentPart->GetFileInformation(FileInfo);
}
bool TZMMultiFileStream::IsEndOfFile() { return FCurrentPart->IsEndOfFile(); }
bool TZMMultiFileStream::LastWriteTime(uint64_t& Last_write) {
  return FCurrentPart->LastWriteTime(Last_write);
}
uint32_t TZMMultiFileStream::File_GetDate() { return FCurrentPart->File_GetDate(); }
