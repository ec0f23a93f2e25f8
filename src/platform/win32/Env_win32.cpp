// The Windows implementation of the platform interface, on the W functions. Every failure
// answers the GetLastError code of the call that failed: they are the system codes already.
// Paths beyond the classic length limit get the long-path prefix (see FilePath in Win32.h).
#include <vector>

#include "platform/OsError.h"
#include "platform/Path.h"
#include "platform/win32/Locale_win32.h"
#include "platform/win32/Win32.h"
// (after <windows.h>)
#include <shlobj.h>

namespace platform {

const char16_t PathDelim = u'\\';

// Windows names its libraries by their file names already.
String LibraryFileName(StringView name) { return String(name); }

namespace {

using win32::FilePath;
using win32::FromFileTime;
using win32::FromWide;
using win32::LastError;
using win32::SetHandleTimes;
using win32::THandle;
using win32::ToFileTime;
using win32::Wide;

// A text a Windows query writes into a caller's buffer, answering the length it needs when
// the buffer is too small and the length written otherwise.
template <typename Query>
String QueryText(Query query) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD n = query(buffer.data(), DWORD(buffer.size()));
    if (n == 0) return String();
    if (n < buffer.size()) return FromWide(buffer.data(), n);
    buffer.resize(n + 1);
  }
  return String();
}

bool Attributes(const String& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return ::GetFileAttributesExW(FilePath(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

// The directory entry of `path` itself (its stored name, attributes and reparse tag).
bool FindOne(const String& path, WIN32_FIND_DATAW& found) {
  HANDLE h = ::FindFirstFileExW(FilePath(path).c_str(), FindExInfoBasic, &found,
                                FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::FindClose(h);
  return true;
}

SYSTEMTIME ToSystemTime(const TDateTime& t) {
  SYSTEMTIME st{};
  st.wYear = WORD(t.Year);
  st.wMonth = WORD(t.Month);
  st.wDay = WORD(t.Day);
  st.wHour = WORD(t.Hour);
  st.wMinute = WORD(t.Minute);
  st.wSecond = WORD(t.Second);
  st.wMilliseconds = WORD(t.Millisecond);
  return st;
}

TDateTime FromSystemTime(const SYSTEMTIME& st) {
  TDateTime dt;
  dt.Year = st.wYear;
  dt.Month = st.wMonth;
  dt.Day = st.wDay;
  dt.Hour = st.wHour;
  dt.Minute = st.wMinute;
  dt.Second = st.wSecond;
  dt.Millisecond = st.wMilliseconds;
  return dt;
}

class TWin32Env : public Env {
 public:
  int OpenFile(const String& path, TAccess access, TShare share, TCreate create,
               std::unique_ptr<TFileHandle>& file) override {
    return win32::OpenFile(path, access, share, create, file);
  }
  int CreateTempFile(const String& path, std::unique_ptr<TFileHandle>& file) override {
    return win32::CreateTempFile(path, file);
  }

  bool FileExists(const String& path) override {
    const DWORD a = ::GetFileAttributesW(FilePath(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool DirectoryExists(const String& path) override {
    const DWORD a = ::GetFileAttributesW(FilePath(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }
  // Under Wine a Unix link is refused (ERROR_CANT_ACCESS_FILE): deleting it there would delete
  // what it leads to, and Windows' own calls cannot remove the link itself. Left in place, it
  // harms nothing.
  int DeleteFile(const String& path) override {
    if (win32::IsWineUnixLink(path)) return ERROR_CANT_ACCESS_FILE;
    return ::DeleteFileW(FilePath(path).c_str()) ? 0 : LastError();
  }
  int RemoveDirectory(const String& path) override {
    if (win32::IsWineUnixLink(path)) return ERROR_CANT_ACCESS_FILE;
    return ::RemoveDirectoryW(FilePath(path).c_str()) ? 0 : LastError();
  }
  int CreateDirectory(const String& path) override {
    return ::CreateDirectoryW(FilePath(path).c_str(), nullptr) ? 0 : LastError();
  }
  int RenameFile(const String& from, const String& to, bool replace) override {
    // Without `replace` an existing target fails with 183; a move across volumes is refused
    // (17), since a copy would not be one step.
    const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : 0;
    return ::MoveFileExW(FilePath(from).c_str(), FilePath(to).c_str(), flags) ? 0 : LastError();
  }
  int ReplaceFile(const String& from, const String& to) override {
    const std::wstring f = FilePath(from), t = FilePath(to);
    const DWORD existing = ::GetFileAttributesW(t.c_str());
    if (existing == INVALID_FILE_ATTRIBUTES) {
      const DWORD missing = ::GetLastError();
      if (missing != ERROR_FILE_NOT_FOUND) return int(missing);
      return ::MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                 ? 0
                 : LastError();
    }
    if (existing & FILE_ATTRIBUTE_DIRECTORY) return kErrorAccessDenied;
    // ReplaceFileW keeps the replaced file's attributes, streams and security on the new one.
    if (::ReplaceFileW(t.c_str(), f.c_str(), nullptr,
                       REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS |
                           REPLACEFILE_IGNORE_ACL_ERRORS,
                       nullptr, nullptr))
      return 0;
    const int err = LastError();
    // 1176: the old file is gone but the new one could not take its name; give it the name
    // now, so that `to` is not left missing.
    if (err == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
        ::GetFileAttributesW(t.c_str()) == INVALID_FILE_ATTRIBUTES &&
        ::MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_WRITE_THROUGH))
      return 0;
    return err;
  }
  int CopyFileAccess(const String& from, const String& to) override {
    const std::wstring f = FilePath(from), t = FilePath(to);
    const DWORD attributes = ::GetFileAttributesW(f.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    // The access list of the security descriptor. Owner and group stay the writer's: giving a
    // file away needs a privilege the updater does not ask for.
    DWORD needed = 0;
    ::GetFileSecurityW(f.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed > 0) {
      std::vector<BYTE> descriptor(needed);
      if (::GetFileSecurityW(f.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed,
                             &needed) &&
          !::SetFileSecurityW(t.c_str(), DACL_SECURITY_INFORMATION, descriptor.data()))
        return LastError();
    }
    const DWORD kept =
        attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    return ::SetFileAttributesW(t.c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL) ? 0 : LastError();
  }
  int GetAttributes(const String& path, uint32_t& attributes) override {
    const DWORD a = ::GetFileAttributesW(FilePath(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return LastError();
    attributes = a;
    return 0;
  }
  int SetAttributes(const String& path, uint32_t attributes) override {
    // The folder and volume bits are not settable; no settable bit at all means "normal".
    DWORD a = attributes & ~DWORD(faDirectory | faVolumeID);
    if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileAttributesW(FilePath(path).c_str(), a) ? 0 : LastError();
  }
  int GetFileTimes(const String& path, TFileTimes& times) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Attributes(path, data)) return LastError();
    times.Created = FromFileTime(data.ftCreationTime);
    times.Accessed = FromFileTime(data.ftLastAccessTime);
    times.Modified = FromFileTime(data.ftLastWriteTime);
    return 0;
  }
  int SetFileTimes(const String& path, const TFileTimes& times) override {
    // Only the attribute right is asked for, so other programs' sharing modes do not matter;
    // folders need the backup flag to be opened at all.
    THandle h(::CreateFileW(FilePath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.Valid()) return LastError();
    return SetHandleTimes(h.Get(), times);
  }
  int GetFileSize(const String& path, int64_t& size) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Attributes(path, data)) return LastError();
    size = int64_t((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return 0;
  }
  int ListDirectory(const String& folder, std::vector<TDirEntry>& entries) override {
    const String pattern = IncludeTrailingPathDelimiter(folder.empty() ? u"." : folder) + u"*";
    WIN32_FIND_DATAW found;
    HANDLE h = ::FindFirstFileExW(FilePath(pattern).c_str(), FindExInfoBasic, &found,
                                  FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    entries.clear();
    if (h == INVALID_HANDLE_VALUE) {
      // A drive's root may hold nothing at all, not even "." and "..".
      return ::GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastError();
    }
    int err = 0;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      TDirEntry entry;
      entry.Name = FromWide(name);
      entry.IsDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entry.Size = int64_t((uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
      entries.push_back(std::move(entry));
    } while (::FindNextFileW(h, &found));
    if (::GetLastError() != ERROR_NO_MORE_FILES) err = LastError();
    ::FindClose(h);
    return err;
  }
  int DiskFree(const String& path, int64_t& freeBytes) override {
    // The call takes a folder; a file's volume is its folder's.
    const String folder = DirectoryExists(path) ? path : ExtractFilePath(path);
    ULARGE_INTEGER available;
    if (!::GetDiskFreeSpaceExW(
            folder.empty() ? nullptr : FilePath(IncludeTrailingPathDelimiter(folder)).c_str(),
            &available, nullptr, nullptr))
      return LastError();
    freeBytes = int64_t(available.QuadPart);
    return 0;
  }
  int RealPath(const String& path, String& resolved) override {
    // No access right is asked for: nothing another program holds can stand in the way.
    THandle h(::CreateFileW(FilePath(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.Valid()) return LastError();
    // Room for the longest path Windows has, so no second call is needed.
    std::vector<wchar_t> buffer(32768);
    const DWORD n = ::GetFinalPathNameByHandleW(h.Get(), buffer.data(), DWORD(buffer.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n > 0 && n < buffer.size()) {
      resolved = win32::WithoutLongPrefix(FromWide(buffer.data(), n));
      return 0;
    }
    const int err = LastError();
    // Some implementations (Wine) cannot name a handle whose path is longer than MAX_PATH.
    // When the last part is no link, the resolved folder and the part's stored name give the
    // same answer.
    if (err != ERROR_MORE_DATA) return err;
    const String trimmed = ExcludeTrailingPathDelimiter(path);
    const String parent = ExcludeTrailingPathDelimiter(ExtractFilePath(trimmed));
    WIN32_FIND_DATAW found;
    if (parent.empty() || IsSymbolicLink(trimmed) || !FindOne(trimmed, found)) return err;
    String folder;
    if (int e = RealPath(parent, folder)) return e;
    resolved =
        IncludeTrailingPathDelimiter(folder) + FromWide(found.cFileName, wcslen(found.cFileName));
    return 0;
  }
  bool IsSymbolicLink(const String& path) override {
    // A symbolic link or a junction (a folder link): both lead somewhere else. So does a Unix
    // link under Wine, which shows no reparse point.
    WIN32_FIND_DATAW found;
    return (FindOne(ExcludeTrailingPathDelimiter(path), found) &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
             found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)) ||
           win32::IsWineUnixLink(path);
  }
  String ExecutablePath() override {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 8; ++attempt) {
      const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
      if (n == 0) return String();
      if (n < buffer.size()) return win32::WithoutLongPrefix(FromWide(buffer.data(), n));
      buffer.resize(buffer.size() * 4);  // cut short: the name is longer than the buffer
    }
    return String();
  }
  String CurrentFolder() override {
    return QueryText([](wchar_t* b, DWORD n) { return ::GetCurrentDirectoryW(n, b); });
  }
  String TempFolder() override {
    return IncludeTrailingPathDelimiter(
        QueryText([](wchar_t* b, DWORD n) { return ::GetTempPathW(n, b); }));
  }
  String HomeFolder() override {
    const String profile = EnvironmentVariable(u"USERPROFILE");
    if (!profile.empty()) return profile;
    wchar_t buffer[MAX_PATH] = {};
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, buffer)))
      return FromWide(buffer, wcslen(buffer));
    return u"C:\\";
  }
  String EnvironmentVariable(const String& name) override {
    const std::wstring n = Wide(name);
    return QueryText(
        [&](wchar_t* b, DWORD size) { return ::GetEnvironmentVariableW(n.c_str(), b, size); });
  }
  bool InputIsTerminal() override {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  }

  int StartProcess(const TProcessStart& start, std::unique_ptr<TProcess>& process) override {
    return win32::StartProcess(start, process);
  }
  int ShellOpen(const String& target, const String& parameters, const String& folder,
                int showCommand) override {
    return win32::ShellOpen(target, parameters, folder, showCommand);
  }
  std::unique_ptr<TDynamicLibrary> LoadLibrary(const String& name) override {
    return win32::LoadLibrary(name);
  }
  bool FromCodePage(std::string_view bytes, unsigned codePage, String& text) override {
    return win32::FromCodePage(bytes, codePage, text);
  }
  bool ToCodePage(StringView text, unsigned codePage, std::string& bytes) override {
    return win32::ToCodePage(text, codePage, bytes);
  }

  TDateTime LocalTime() override {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    return FromSystemTime(st);
  }
  // 0 when the fields name no time Windows can convert.
  uint64_t LocalToFileTime(const TDateTime& local) override {
    const SYSTEMTIME st = ToSystemTime(local);
    SYSTEMTIME utc;
    FILETIME ft;
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &st, &utc) ||
        !::SystemTimeToFileTime(&utc, &ft))
      return 0;
    return FromFileTime(ft);
  }
  TDateTime FileTimeToLocal(uint64_t fileTime) override {
    const FILETIME ft = ToFileTime(fileTime);
    SYSTEMTIME utc, local;
    if (!::FileTimeToSystemTime(&ft, &utc) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
      return TDateTime();
    return FromSystemTime(local);
  }
  uint64_t TickCountMs() override { return ::GetTickCount64(); }
  void Sleep(unsigned milliseconds) override { ::Sleep(milliseconds); }

  String HostName() override { return win32::HostName(); }
  String FirstIPv4() override { return win32::FirstIPv4(); }
  bool UserFormatSettings(TFormatSettings& settings) override {
    return win32::ReadFormatSettings(LOCALE_NAME_USER_DEFAULT, settings);
  }
};

Env* gInstalled = nullptr;

}  // namespace

Env& Env::Default() {
  static TWin32Env windows;
  return gInstalled ? *gInstalled : windows;
}

void Env::SetDefault(Env* env) { gInstalled = env; }

ScopedEnv::ScopedEnv(Env& env) : FPrevious(gInstalled) { gInstalled = &env; }
ScopedEnv::~ScopedEnv() { gInstalled = FPrevious; }

}  // namespace platform
