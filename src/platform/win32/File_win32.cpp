// Open files on Windows: CreateFileW with the caller's sharing mode, which Windows enforces for
// every program (a conflicting open fails with 32, ERROR_SHARING_VIOLATION, passed through).
#include <algorithm>

#include "platform/OsError.h"
#include "platform/Path.h"
#include "platform/PrivateFile.h"
#include "platform/win32/Win32.h"

namespace platform::win32 {

namespace {

class TWin32File : public TFileHandle {
 public:
  explicit TWin32File(HANDLE h) : FHandle(h) {}

  int Read(void* buffer, size_t count, size_t& got) override {
    got = 0;
    auto* p = static_cast<char*>(buffer);
    while (got < count) {
      const DWORD chunk = DWORD(std::min<size_t>(count - got, 1u << 30));
      DWORD n = 0;
      if (!::ReadFile(FHandle.Get(), p + got, chunk, &n, nullptr)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) break;
        return LastError();
      }
      if (n == 0) break;
      got += n;
    }
    return 0;
  }

  int Write(const void* buffer, size_t count) override {
    auto* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
      const DWORD chunk = DWORD(std::min<size_t>(count - done, 1u << 30));
      DWORD n = 0;
      if (!::WriteFile(FHandle.Get(), p + done, chunk, &n, nullptr)) return LastError();
      if (n == 0) return kErrorDiskFull;
      done += n;
    }
    return 0;
  }

  int Seek(int64_t offset, TSeekOrigin origin, int64_t& newPosition) override {
    const DWORD method = origin == TSeekOrigin::Begin     ? FILE_BEGIN
                         : origin == TSeekOrigin::Current ? FILE_CURRENT
                                                          : FILE_END;
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    // A position before the start is refused like on the other systems (87), not as 131.
    if (!::SetFilePointerEx(FHandle.Get(), distance, &result, method))
      return kErrorInvalidParameter;
    newPosition = result.QuadPart;
    return 0;
  }

  int Size(int64_t& size) override {
    LARGE_INTEGER s;
    if (!::GetFileSizeEx(FHandle.Get(), &s)) return LastError();
    size = s.QuadPart;
    return 0;
  }

  // The file position is kept, as truncating on the other systems does not move it.
  int SetSize(int64_t size) override {
    LARGE_INTEGER zero{}, here, to;
    to.QuadPart = size;
    if (!::SetFilePointerEx(FHandle.Get(), zero, &here, FILE_CURRENT)) return LastError();
    if (!::SetFilePointerEx(FHandle.Get(), to, nullptr, FILE_BEGIN)) return LastError();
    const int err = ::SetEndOfFile(FHandle.Get()) ? 0 : LastError();
    ::SetFilePointerEx(FHandle.Get(), here, nullptr, FILE_BEGIN);
    return err;
  }

  int Flush() override { return ::FlushFileBuffers(FHandle.Get()) ? 0 : LastError(); }

  int Identity(TFileIdentity& id) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(FHandle.Get(), &info)) return LastError();
    id.Device = info.dwVolumeSerialNumber;
    id.Inode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.Size = int64_t((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    // Times in 100-ns units scaled to nanoseconds; the change time when the system keeps one.
    id.ModifyTimeNs = int64_t(FromFileTime(info.ftLastWriteTime)) * 100;
    FILE_BASIC_INFO basic;
    id.ChangeTimeNs =
        ::GetFileInformationByHandleEx(FHandle.Get(), FileBasicInfo, &basic, sizeof basic)
            ? basic.ChangeTime.QuadPart * 100
            : id.ModifyTimeNs;
    return 0;
  }

  int SetTimes(const TFileTimes& times) override { return SetHandleTimes(FHandle.Get(), times); }

 private:
  THandle FHandle;
};

DWORD DesiredAccess(TAccess access) {
  switch (access) {
    case TAccess::Read: return GENERIC_READ;
    case TAccess::Write: return GENERIC_WRITE;
    case TAccess::ReadWrite: break;
  }
  return GENERIC_READ | GENERIC_WRITE;
}

DWORD ShareMode(TShare share) {
  switch (share) {
    case TShare::Exclusive: return 0;
    case TShare::DenyWrite: return FILE_SHARE_READ;
    case TShare::DenyRead: return FILE_SHARE_WRITE;
    case TShare::DenyNone: break;
  }
  return FILE_SHARE_READ | FILE_SHARE_WRITE;
}

DWORD Disposition(TCreate create) {
  switch (create) {
    case TCreate::OpenExisting: return OPEN_EXISTING;
    case TCreate::CreateAlways: return CREATE_ALWAYS;
    case TCreate::CreateNew: return CREATE_NEW;
    case TCreate::OpenAlways: break;
  }
  return OPEN_ALWAYS;
}

}  // namespace

int OpenFile(const String& path, TAccess access, TShare share, TCreate create,
             std::unique_ptr<TFileHandle>& file) {
  DWORD desired = DesiredAccess(access);
  // Emptying an existing file needs write access, whatever the caller reads afterwards.
  if (create == TCreate::CreateAlways) desired |= GENERIC_WRITE;
  HANDLE h = ::CreateFileW(FilePath(path).c_str(), desired, ShareMode(share), nullptr,
                           Disposition(create), FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  file = std::make_unique<TWin32File>(h);
  return 0;
}

int CreateTempFile(const String& path, std::unique_ptr<TFileHandle>& file) {
  // Readers and a rename of the open file are allowed; nobody else writes to it.
  HANDLE h =
      ::CreateFileW(FilePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  file = std::make_unique<TWin32File>(h);
  return 0;
}

}  // namespace platform::win32

namespace platform {

int CreatePrivateFile(const String& folder, const String& name,
                      std::unique_ptr<TFileHandle>& file) {
  // No sharing at all: no other handle can be opened on it while it lives, and the system
  // deletes it when the handle closes.
  HANDLE h = ::CreateFileW(
      win32::FilePath(IncludeTrailingPathDelimiter(folder) + name).c_str(),
      GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32::LastError();
  file = std::make_unique<win32::TWin32File>(h);
  return 0;
}

}  // namespace platform
