// The POSIX implementation of the platform interface.
#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "core/Text.h"
#include "platform/Env.h"
#include "platform/Folder.h"
#include "platform/OsError.h"
#include "platform/Path.h"
#include "platform/PrivateFile.h"

namespace platform {

const char16_t PathDelim = u'/';

String LibraryFileName(StringView name) {
  String base = ExtractFileName(name);
  const size_t dot = base.rfind(u'.');
  if (dot != String::npos) base.resize(dot);
  return u"lib" + base + u".so";
}

namespace {

std::string Native(const String& path) { return ToUtf8(path); }
int LastError() { return OsErrorToSystemCode(errno); }

constexpr uint64_t kUnixEpochInFileTime = 116444736000000000ULL;

uint64_t ToFileTime(const timespec& ts) {
  return kUnixEpochInFileTime + uint64_t(ts.tv_sec) * 10000000ULL + uint64_t(ts.tv_nsec) / 100;
}

timespec FromFileTime(uint64_t ft) {
  timespec ts{};
  if (ft < kUnixEpochInFileTime) return ts;
  const uint64_t t = ft - kUnixEpochInFileTime;
  ts.tv_sec = time_t(t / 10000000ULL);
  ts.tv_nsec = long(t % 10000000ULL) * 100;
  return ts;
}

TDateTime FromLocalTm(const tm& local, long nanoseconds) {
  TDateTime dt;
  dt.Year = local.tm_year + 1900;
  dt.Month = local.tm_mon + 1;
  dt.Day = local.tm_mday;
  dt.Hour = local.tm_hour;
  dt.Minute = local.tm_min;
  dt.Second = local.tm_sec;
  dt.Millisecond = int(nanoseconds / 1000000);
  return dt;
}

// --- sharing-mode table ---------------------------------------------------------------------

struct TOpenRecord {
  TAccess Access;
  TShare Share;
};

bool Reads(TAccess a) { return a != TAccess::Write; }
bool Writes(TAccess a) { return a != TAccess::Read; }
bool AllowsRead(TShare s) { return s == TShare::DenyWrite || s == TShare::DenyNone; }
bool AllowsWrite(TShare s) { return s == TShare::DenyRead || s == TShare::DenyNone; }

class TShareTable {
 public:
  using Key = std::pair<uint64_t, uint64_t>;
  // Registers an open; false when an existing handle's sharing forbids it (or vice versa).
  bool Acquire(Key key, TOpenRecord rec, uint64_t& ticket) {
    std::lock_guard<std::mutex> lock(FMutex);
    for (auto& [id, other] : FOpen[key]) {
      (void)id;
      if ((Reads(rec.Access) && !AllowsRead(other.Share)) ||
          (Writes(rec.Access) && !AllowsWrite(other.Share)) ||
          (Reads(other.Access) && !AllowsRead(rec.Share)) ||
          (Writes(other.Access) && !AllowsWrite(rec.Share)))
        return false;
    }
    ticket = ++FNext;
    FOpen[key][ticket] = rec;
    return true;
  }
  void Release(Key key, uint64_t ticket) {
    std::lock_guard<std::mutex> lock(FMutex);
    auto it = FOpen.find(key);
    if (it == FOpen.end()) return;
    it->second.erase(ticket);
    if (it->second.empty()) FOpen.erase(it);
  }

 private:
  std::mutex FMutex;
  std::map<Key, std::map<uint64_t, TOpenRecord>> FOpen;
  uint64_t FNext = 0;
};

TShareTable& ShareTable() {
  static TShareTable table;
  return table;
}

class TPosixFile : public TFileHandle {
 public:
  TPosixFile(int fd, TShareTable::Key key, uint64_t ticket) : FFd(fd), FKey(key), FTicket(ticket) {}
  // A file outside the sharing bookkeeping (a new temporary file).
  explicit TPosixFile(int fd) : FFd(fd), FKey{}, FTicket(0) {}
  ~TPosixFile() override {
    if (FTicket != 0) ShareTable().Release(FKey, FTicket);
    ::close(FFd);  // also drops the advisory lock
  }

  // Reads until `count` bytes or the end of the file, again after an interrupted call:
  // `readSome(to, most, done)` is one read or pread of at most `most` bytes into `to`, `done`
  // bytes in.
  template <class TReadSome>
  static int ReadFully(void* buffer, size_t count, size_t& got, TReadSome readSome) {
    got = 0;
    auto* p = static_cast<char*>(buffer);
    while (got < count) {
      const ssize_t n = readSome(p + got, count - got, got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      if (n == 0) break;
      got += size_t(n);
    }
    return 0;
  }

  int ReadAt(int64_t offset, void* buffer, size_t count, size_t& got) override {
    return ReadFully(buffer, count, got, [&](char* p, size_t n, size_t done) {
      return ::pread(FFd, p, n, off_t(offset + int64_t(done)));
    });
  }

  int Read(void* buffer, size_t count, size_t& got) override {
    return ReadFully(buffer, count, got,
                     [&](char* p, size_t n, size_t) { return ::read(FFd, p, n); });
  }

  int Write(const void* buffer, size_t count) override {
    auto* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
      const ssize_t n = ::write(FFd, p + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      done += size_t(n);
    }
    return 0;
  }

  int Seek(int64_t offset, TSeekOrigin origin, int64_t& newPosition) override {
    const int whence = origin == TSeekOrigin::Begin     ? SEEK_SET
                       : origin == TSeekOrigin::Current ? SEEK_CUR
                                                        : SEEK_END;
    const off_t r = ::lseek(FFd, off_t(offset), whence);
    if (r < 0) return kErrorInvalidParameter;  // Windows: 131 negative seek; the caller checks
    newPosition = int64_t(r);
    return 0;
  }

  int Size(int64_t& size) override {
    struct stat st;
    if (::fstat(FFd, &st) != 0) return LastError();
    size = int64_t(st.st_size);
    return 0;
  }

  int SetSize(int64_t size) override {
    return ::ftruncate(FFd, off_t(size)) == 0 ? 0 : LastError();
  }
  int Flush() override { return ::fsync(FFd) == 0 ? 0 : LastError(); }

  int SetTimes(const TFileTimes& times) override {
    timespec ts[2];
    ts[0] = times.Accessed ? FromFileTime(times.Accessed) : timespec{0, UTIME_OMIT};
    ts[1] = times.Modified ? FromFileTime(times.Modified) : timespec{0, UTIME_OMIT};
    return ::futimens(FFd, ts) == 0 ? 0 : LastError();
  }

  int Identity(TFileIdentity& id) override {
    struct stat st;
    if (::fstat(FFd, &st) != 0) return LastError();
    id.Device = uint64_t(st.st_dev);
    id.Inode = uint64_t(st.st_ino);
    id.Size = int64_t(st.st_size);
    id.ChangeTimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    id.ModifyTimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return 0;
  }

 private:
  int FFd;
  TShareTable::Key FKey;
  uint64_t FTicket;
};

class TPosixProcess : public TProcess {
 public:
  explicit TPosixProcess(pid_t pid) : FPid(pid) {}
  ~TPosixProcess() override {
    // Like closing the Windows handles: the child keeps running. Reap it if it already ended.
    if (!FEnded) ::waitpid(FPid, &FStatus, WNOHANG);
  }
  void Wait() override {
    while (!FEnded) {
      if (::waitpid(FPid, &FStatus, 0) == FPid)
        FEnded = true;
      else if (errno != EINTR)
        break;
    }
  }
  uint32_t ExitCode() override {
    if (!FEnded && ::waitpid(FPid, &FStatus, WNOHANG) == FPid) FEnded = true;
    if (!FEnded) return 259;  // STILL_ACTIVE
    if (WIFEXITED(FStatus)) return uint32_t(WEXITSTATUS(FStatus));
    return 0xC0000000u | uint32_t(WTERMSIG(FStatus));
  }

 private:
  pid_t FPid;
  int FStatus = 0;
  bool FEnded = false;
};

class TPosixLibrary : public TDynamicLibrary {
 public:
  explicit TPosixLibrary(void* handle) : FHandle(handle) {}
  ~TPosixLibrary() override { ::dlclose(FHandle); }
  void* Symbol(const std::string& name) override { return ::dlsym(FHandle, name.c_str()); }

 private:
  void* FHandle;
};

std::string IconvName(unsigned cp) {
  switch (cp) {
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28605: return "ISO-8859-15";
    case 20866: return "KOI8-R";
    case 932: return "CP932";
    case 936: return "GBK";
    case 949: return "CP949";
    case 950: return "BIG5";
    default: return "CP" + std::to_string(cp);
  }
}

bool Iconv(const std::string& to, const std::string& from, std::string_view in, std::string& out) {
  iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
  if (cd == iconv_t(-1)) return false;
  out.clear();
  std::string src(in);
  char* inp = src.data();
  size_t inLeft = src.size();
  char buf[4096];
  bool ok = true;
  while (inLeft > 0) {
    char* outp = buf;
    size_t outLeft = sizeof buf;
    const size_t r = ::iconv(cd, &inp, &inLeft, &outp, &outLeft);
    out.append(buf, size_t(outp - buf));
    if (r == size_t(-1)) {
      if (errno == E2BIG) continue;
      // An unconvertible unit: skip it and put the replacement the target allows.
      ok = ok && true;
      const size_t unit = from == "UTF-16LE" ? 2 : 1;
      inp += unit;
      inLeft = inLeft >= unit ? inLeft - unit : 0;
      out += to == "UTF-16LE" ? std::string("\xFD\xFF", 2) : std::string("?");
    }
  }
  ::iconv_close(cd);
  return ok;
}

// The program CreateProcess runs when no application name is given: the text inside the
// leading quotes, or up to the first blank.
String ModuleName(StringView commandLine) {
  if (!commandLine.empty() && commandLine[0] == u'"') {
    const size_t close = commandLine.find(u'"', 1);
    return String(commandLine.substr(1, close == StringView::npos ? StringView::npos : close - 1));
  }
  const size_t blank = commandLine.find_first_of(u" \t");
  return String(commandLine.substr(0, blank));
}

// Splits an argument vector into spawnable C strings.
std::vector<std::string> NativeArgs(const std::vector<String>& args) {
  std::vector<std::string> out;
  for (auto& a : args) out.push_back(ToUtf8(a));
  return out;
}

// fork + exec with the child's exec failure reported through a close-on-exec pipe.
// `detach` starts the program in its own session, reaped by an intermediate child.
int Spawn(const std::string& program, const std::vector<std::string>& argv,
          const std::string& folder, bool detach, pid_t& pid) {
  if (program.empty() || argv.empty()) return kErrorFileNotFound;
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return LastError();
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  pid = ::fork();
  if (pid < 0) {
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return LastError();
  }
  if (pid == 0) {
    auto fail = [&](int err) {
      (void)!::write(pipefd[1], &err, sizeof err);
      ::_exit(127);
    };
    if (detach) {
      ::setsid();
      const pid_t grandchild = ::fork();
      if (grandchild < 0) fail(errno);
      if (grandchild > 0) ::_exit(0);
    }
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) fail(errno);
    ::signal(SIGPIPE, SIG_DFL);
    ::execvp(program.c_str(), cargv.data());
    fail(errno);
  }
  ::close(pipefd[1]);
  int childErr = 0;
  ssize_t n;
  do n = ::read(pipefd[0], &childErr, sizeof childErr);
  while (n < 0 && errno == EINTR);
  ::close(pipefd[0]);
  if (detach) {
    int status;
    ::waitpid(pid, &status, 0);
  }
  if (n == sizeof childErr) {
    if (!detach) {
      int status;
      ::waitpid(pid, &status, 0);
    }
    return OsErrorToSystemCode(childErr);
  }
  return 0;
}

// --- files by name in a folder -----------------------------------------------------------------
// `dir` is a folder's descriptor, or AT_FDCWD with whole paths as names.

int CreateTempAt(int dir, const char* name, std::unique_ptr<TFileHandle>& file) {
  const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return LastError();
  file = std::make_unique<TPosixFile>(fd);
  return 0;
}

int DeleteAt(int dir, const char* name) {
  if (::unlinkat(dir, name, 0) == 0) return 0;
  // A folder is refused as Windows refuses it (Linux answers EISDIR, POSIX allows EPERM).
  const int err = errno;
  struct stat st;
  if (err == EISDIR || (err == EPERM && ::fstatat(dir, name, &st, 0) == 0 && S_ISDIR(st.st_mode)))
    return kErrorAccessDenied;
  return OsErrorToSystemCode(err);
}

int ReplaceAt(int dir, const char* from, const char* to, bool removeOld) {
  // Swapping the two names and removing the old file keeps `to` whole at every moment, and
  // (unlike a rename over it, measured: more system time on ext4) does not make ext4 flush the
  // new file's data at once.
  struct stat st;
  const bool present = ::fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0;
  // A program replaced by a new version stays runnable: the replaced file's execute bits
  // carry over, as Windows' ReplaceFile keeps the replaced file's attributes. They are those
  // of the file `to` names, through a link.
  struct stat target, source;
  bool haveTarget = false;
  if (present && S_ISLNK(st.st_mode)) {
    haveTarget = ::fstatat(dir, to, &target, 0) == 0;
  } else if (present) {
    target = st;
    haveTarget = true;
  }
  if (haveTarget && S_ISREG(target.st_mode) && (target.st_mode & 0111) != 0 &&
      ::fstatat(dir, from, &source, 0) == 0)
    ::fchmodat(dir, from, (source.st_mode & 07777) | (target.st_mode & 0111), 0);
  if (present && !S_ISDIR(st.st_mode) && ::renameat2(dir, from, dir, to, RENAME_EXCHANGE) == 0) {
    if (removeOld) ::unlinkat(dir, from, 0);
    return 0;
  }
  return ::renameat(dir, from, dir, to) == 0 ? 0 : LastError();
}

// A folder held by a descriptor that only names it (O_PATH): the calls take names in it.
class TPosixFolder : public TFolder {
 public:
  // Folders held open at most in the process: each holds a descriptor, of which a process may
  // have few (1024 by default). Beyond, OpenFolder answers folders that use paths.
  static constexpr int kMaxOpen = 64;
  static std::atomic<int>& OpenCount() {
    static std::atomic<int> count{0};
    return count;
  }

  TPosixFolder(int fd, const String& path) : TFolder(path), FFd(fd) {}
  ~TPosixFolder() override {
    ::close(FFd);
    --OpenCount();
  }
  int CreateTempFile(const String& name, std::unique_ptr<TFileHandle>& file) override {
    return CreateTempAt(FFd, Native(name).c_str(), file);
  }
  int DeleteFile(const String& name) override { return DeleteAt(FFd, Native(name).c_str()); }
  int ReplaceFile(const String& from, const String& to, bool keepOld) override {
    return ReplaceAt(FFd, Native(from).c_str(), Native(to).c_str(), !keepOld);
  }

 private:
  int FFd;
};

class TPosixEnv : public Env {
 public:
  int OpenFile(const String& path, TAccess access, TShare share, TCreate create,
               std::unique_ptr<TFileHandle>& file) override {
    int flags = O_CLOEXEC;
    flags |= access == TAccess::Read ? O_RDONLY : access == TAccess::Write ? O_WRONLY : O_RDWR;
    switch (create) {
      case TCreate::OpenExisting: break;
      case TCreate::CreateAlways: flags |= O_CREAT; break;  // truncated after the share check
      case TCreate::CreateNew: flags |= O_CREAT | O_EXCL; break;
      case TCreate::OpenAlways: flags |= O_CREAT; break;
    }
    if (create == TCreate::CreateAlways && access == TAccess::Read)
      flags = (flags & ~O_ACCMODE) | O_RDWR;
    const std::string native = Native(path);
    const int fd = ::open(native.c_str(), flags, 0666);
    if (fd < 0) {
      if (errno == ENOENT) {
        // Windows tells a missing folder from a missing file.
        const String folder = ExcludeTrailingPathDelimiter(ExtractFilePath(path));
        if (!folder.empty() && !DirectoryExists(folder)) return kErrorPathNotFound;
      }
      return LastError();
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      return kErrorAccessDenied;
    }
    const TShareTable::Key key{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    uint64_t ticket = 0;
    if (!ShareTable().Acquire(key, {access, share}, ticket)) {
      ::close(fd);
      return kErrorSharingViolation;
    }
    const bool exclusive = share == TShare::Exclusive || (Writes(access) && !AllowsWrite(share));
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      ShareTable().Release(key, ticket);
      ::close(fd);
      return kErrorSharingViolation;
    }
    if (create == TCreate::CreateAlways && ::ftruncate(fd, 0) != 0) {
      const int err = LastError();
      ShareTable().Release(key, ticket);
      ::close(fd);
      return err;
    }
    file = std::make_unique<TPosixFile>(fd, key, ticket);
    return 0;
  }

  int CreateTempFile(const String& path, std::unique_ptr<TFileHandle>& file) override {
    const int r = CreateTempAt(AT_FDCWD, Native(path).c_str(), file);
    if (r == kErrorFileNotFound) {
      const String folder = ExcludeTrailingPathDelimiter(ExtractFilePath(path));
      if (!folder.empty() && !DirectoryExists(folder)) return kErrorPathNotFound;
    }
    return r;
  }
  int OpenFolder(const String& path, std::shared_ptr<TFolder>& folder) override {
    if (TPosixFolder::OpenCount().fetch_add(1) >= TPosixFolder::kMaxOpen) {
      --TPosixFolder::OpenCount();
      return Env::OpenFolder(path, folder);
    }
    const int fd = ::open(Native(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      const int err = LastError();
      --TPosixFolder::OpenCount();
      return err;
    }
    folder = std::make_shared<TPosixFolder>(fd, path);
    return 0;
  }

  bool FileExists(const String& path) override {
    struct stat st;
    return ::stat(Native(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }
  bool DirectoryExists(const String& path) override {
    struct stat st;
    return ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  int DeleteFile(const String& path) override { return DeleteAt(AT_FDCWD, Native(path).c_str()); }
  int RemoveDirectory(const String& path) override {
    return ::rmdir(Native(path).c_str()) == 0 ? 0 : LastError();
  }
  int CreateDirectory(const String& path) override {
    if (::mkdir(Native(path).c_str(), 0777) == 0) return 0;
    return errno == EEXIST   ? kErrorAlreadyExists
           : errno == ENOENT ? kErrorPathNotFound
                             : LastError();
  }
  int RenameFile(const String& from, const String& to, bool replace) override {
    if (!replace) {
      // Fails with 183 when the target exists, as MoveFile does.
      if (::renameat2(AT_FDCWD, Native(from).c_str(), AT_FDCWD, Native(to).c_str(),
                      RENAME_NOREPLACE) == 0)
        return 0;
      if (errno == EEXIST) return kErrorAlreadyExists;
      if (errno != EINVAL && errno != ENOSYS) return LastError();
      if (FileExists(to) || DirectoryExists(to)) return kErrorAlreadyExists;
    }
    return ::rename(Native(from).c_str(), Native(to).c_str()) == 0 ? 0 : LastError();
  }
  int ReplaceFile(const String& from, const String& to) override { return Replace(from, to, true); }
  int ReplaceFileKeepingOld(const String& from, const String& to) override {
    return Replace(from, to, false);
  }
  int Replace(const String& from, const String& to, bool removeOld) {
    return ReplaceAt(AT_FDCWD, Native(from).c_str(), Native(to).c_str(), removeOld);
  }
  int CopyFileAccess(const String& from, const String& to) override {
    struct stat model;
    const std::string t = Native(to);
    if (::stat(Native(from).c_str(), &model) != 0) return LastError();
    // Owner and group first: changing them may clear the set-id bits that chmod then restores.
    // Only the superuser may give a file away; anyone may keep it theirs, so EPERM is not an
    // error when nothing would change for this process.
    if (::chown(t.c_str(), model.st_uid, model.st_gid) != 0 && errno != EPERM) return LastError();
    return ::chmod(t.c_str(), model.st_mode & 07777) == 0 ? 0 : LastError();
  }
  int GetAttributes(const String& path, uint32_t& attributes) override {
    struct stat st;
    if (::stat(Native(path).c_str(), &st) != 0) return LastError();
    attributes = S_ISDIR(st.st_mode) ? uint32_t(faDirectory) : uint32_t(faArchive);
    if (!(st.st_mode & S_IWUSR)) attributes |= faReadOnly;
    const String name = ExtractFileName(ExcludeTrailingPathDelimiter(path));
    if (!name.empty() && name[0] == u'.' && name != u"." && name != u"..") attributes |= faHidden;
    return 0;
  }
  int SetAttributes(const String& path, uint32_t attributes) override {
    struct stat st;
    const std::string native = Native(path);
    if (::stat(native.c_str(), &st) != 0) return LastError();
    mode_t mode = st.st_mode & 07777;
    if (attributes & faReadOnly)
      mode &= mode_t(~(S_IWUSR | S_IWGRP | S_IWOTH));
    else
      mode |= S_IWUSR;
    return ::chmod(native.c_str(), mode) == 0 ? 0 : LastError();
  }
  int GetFileTimes(const String& path, TFileTimes& times) override {
    struct stat st;
    if (::stat(Native(path).c_str(), &st) != 0) return LastError();
    times.Modified = ToFileTime(st.st_mtim);
    times.Accessed = ToFileTime(st.st_atim);
    times.Created = ToFileTime(st.st_ctim);  // no creation time in stat(); the change time
    return 0;
  }
  int SetFileTimes(const String& path, const TFileTimes& times) override {
    timespec ts[2];
    ts[0] = times.Accessed ? FromFileTime(times.Accessed) : timespec{0, UTIME_OMIT};
    ts[1] = times.Modified ? FromFileTime(times.Modified) : timespec{0, UTIME_OMIT};
    return ::utimensat(AT_FDCWD, Native(path).c_str(), ts, 0) == 0 ? 0 : LastError();
  }
  int GetFileSize(const String& path, int64_t& size) override {
    struct stat st;
    if (::stat(Native(path).c_str(), &st) != 0) return LastError();
    size = int64_t(st.st_size);
    return 0;
  }
  int ListDirectory(const String& folder, std::vector<TDirEntry>& entries) override {
    const std::string native = Native(folder.empty() ? u"." : folder);
    DIR* dir = ::opendir(native.c_str());
    if (!dir) return LastError();
    entries.clear();
    while (dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      TDirEntry entry;
      entry.Name = FromUtf8(e->d_name);
      struct stat st;
      const std::string full = native + "/" + e->d_name;
      if (::stat(full.c_str(), &st) == 0) {
        entry.IsDirectory = S_ISDIR(st.st_mode);
        entry.Size = int64_t(st.st_size);
      }
      entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return 0;
  }
  int DiskFree(const String& path, int64_t& freeBytes) override {
    struct statvfs vfs;
    if (::statvfs(Native(path).c_str(), &vfs) != 0) return LastError();
    freeBytes = int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
    return 0;
  }
  int RealPath(const String& path, String& resolved) override {
    char* r = ::realpath(Native(path).c_str(), nullptr);
    if (!r) return LastError();
    resolved = FromUtf8(r);
    ::free(r);
    return 0;
  }
  bool IsSymbolicLink(const String& path) override {
    struct stat st;
    return ::lstat(Native(ExcludeTrailingPathDelimiter(path)).c_str(), &st) == 0 &&
           S_ISLNK(st.st_mode);
  }
  String ExecutablePath() override {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? FromUtf8(std::string_view(buf, size_t(n))) : String();
  }
  String CurrentFolder() override {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? FromUtf8(buf) : String();
  }
  String TempFolder() override {
    String t = EnvironmentVariable(u"TMPDIR");
    if (t.empty()) t = u"/tmp";
    return IncludeTrailingPathDelimiter(t);
  }
  String HomeFolder() override {
    const String h = EnvironmentVariable(u"HOME");
    return h.empty() ? String(u"/") : h;
  }
  String EnvironmentVariable(const String& name) override {
    const char* v = ::getenv(ToUtf8(name).c_str());
    return v ? FromUtf8(v) : String();
  }
  bool InputIsTerminal() override { return ::isatty(STDIN_FILENO) == 1; }

  int StartProcess(const TProcessStart& start, std::unique_ptr<TProcess>& process) override {
    const std::vector<String> args = SplitCommandLine(start.CommandLine);
    const String program =
        !start.ApplicationName.empty() ? start.ApplicationName : ModuleName(start.CommandLine);
    pid_t pid = 0;
    const int err = Spawn(Native(program), NativeArgs(args),
                          Native(ExcludeTrailingPathDelimiter(start.WorkingFolder)), false, pid);
    if (err != 0) return err;
    process = std::make_unique<TPosixProcess>(pid);
    return 0;
  }

  int ShellOpen(const String& target, const String& parameters, const String& folder,
                int /*showCommand: no meaning without a window manager contract*/) override {
    struct stat st;
    const std::string native = Native(target);
    pid_t pid = 0;
    if (::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) {
      std::vector<String> args = SplitCommandLine(u"\"" + target + u"\" " + parameters);
      return Spawn(native, NativeArgs(args), Native(ExcludeTrailingPathDelimiter(folder)), true,
                   pid);
    }
    return Spawn("xdg-open", {"xdg-open", native}, Native(ExcludeTrailingPathDelimiter(folder)),
                 true, pid);
  }

  std::unique_ptr<TDynamicLibrary> LoadLibrary(const String& name) override {
    const String file = LibraryFileName(name);
    // The program folder first, as Windows searches the application's folder first.
    for (const String& candidate : {ProgramFolder() + file, file}) {
      if (void* h = ::dlopen(Native(candidate).c_str(), RTLD_NOW | RTLD_LOCAL))
        return std::make_unique<TPosixLibrary>(h);
    }
    return nullptr;
  }

  bool FromCodePage(std::string_view bytes, unsigned codePage, String& text) override {
    if (IsBuiltInCodePage(codePage)) {
      text = FromBuiltInCodePage(bytes, codePage);
      return true;
    }
    std::string out;
    if (!Iconv("UTF-16LE", IconvName(codePage), bytes, out)) return false;
    text = FromUtf16LeBytes(out);
    return true;
  }
  bool ToCodePage(StringView text, unsigned codePage, std::string& bytes) override {
    if (IsBuiltInCodePage(codePage)) {
      bytes = ToBuiltInCodePage(text, codePage);
      return true;
    }
    return Iconv(IconvName(codePage), "UTF-16LE", ToUtf16LeBytes(text), bytes);
  }

  TDateTime LocalTime() override {
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    ::localtime_r(&ts.tv_sec, &local);
    return FromLocalTm(local, ts.tv_nsec);
  }
  uint64_t LocalToFileTime(const TDateTime& t) override {
    tm local{};
    local.tm_year = t.Year - 1900;
    local.tm_mon = t.Month - 1;
    local.tm_mday = t.Day;
    local.tm_hour = t.Hour;
    local.tm_min = t.Minute;
    local.tm_sec = t.Second;
    local.tm_isdst = -1;  // the rules in force on that date
    const time_t secs = ::mktime(&local);
    timespec ts{secs, long(t.Millisecond) * 1000000L};
    return ToFileTime(ts);
  }
  TDateTime FileTimeToLocal(uint64_t fileTime) override {
    const timespec ts = FromFileTime(fileTime);
    tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    return FromLocalTm(local, ts.tv_nsec);
  }
  uint64_t TickCountMs() override {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
  }
  void Sleep(unsigned ms) override {
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  String HostName() override {
    char buf[256] = {};
    ::gethostname(buf, sizeof buf - 1);
    return FromUtf8(buf);
  }
  String FirstIPv4() override {
    ifaddrs* list = nullptr;
    String loopback;
    String found;
    if (::getifaddrs(&list) != 0) return u"127.0.0.1";
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
      char buf[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, buf, sizeof buf);
      if (std::strncmp(buf, "127.", 4) == 0) {
        if (loopback.empty()) loopback = FromUtf8(buf);
      } else {
        found = FromUtf8(buf);
      }
    }
    ::freeifaddrs(list);
    return !found.empty() ? found : !loopback.empty() ? loopback : String(u"127.0.0.1");
  }
};

Env* gInstalled = nullptr;

}  // namespace

Env& Env::Default() {
  static TPosixEnv posix;
  return gInstalled ? *gInstalled : posix;
}

void Env::SetDefault(Env* env) { gInstalled = env; }

ScopedEnv::ScopedEnv(Env& env) : FPrevious(gInstalled) { gInstalled = &env; }
ScopedEnv::~ScopedEnv() { gInstalled = FPrevious; }

int CreatePrivateFile(const String& folder, const String& name,
                      std::unique_ptr<TFileHandle>& file) {
  const std::string dir = Native(ExcludeTrailingPathDelimiter(folder));
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No unnamed files here: a name that only the owner may open, gone before anyone could.
    const std::string path = Native(IncludeTrailingPathDelimiter(folder) + name);
    (void)::unlink(path.c_str());
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 && ::unlink(path.c_str()) != 0) {
      const int err = LastError();
      ::close(fd);
      return err;
    }
  }
  if (fd < 0) return LastError();
  file = std::make_unique<TPosixFile>(fd);
  return 0;
}

}  // namespace platform
