// The platform interface: everything the system asks of the operating system, in one abstract
// class with one implementation per OS (posix/ here; win32/ later). Nothing outside
// src/platform/ includes an OS header.
//
// Errors are reported as Windows system error codes (0 = success), converted from the OS's own
// codes in one helper per OS (see OsError.h), because the system's texts and codes are defined
// on them: 2 file not found, 3 path not found, 5 access denied, 32 sharing violation, 80/183
// already exists, 112 disk full, ...
//
// Sharing modes on POSIX: a process-wide table of open files (by device and inode) enforces the
// Windows rules between handles of this process exactly; across processes an advisory flock()
// is taken (exclusive for TShare::Exclusive or a writer that denies writes, shared otherwise), so
// only programs that also lock are kept out. Windows enforces them for every program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/FormatSettings.h"
#include "core/String.h"

namespace platform {

// The folder separator of this platform, and the character stored names are converted to.
extern const char16_t PathDelim;

enum class TAccess { Read, Write, ReadWrite };
// What other handles may do while this one is open (Windows FILE_SHARE_*).
enum class TShare { Exclusive, DenyWrite, DenyRead, DenyNone };
enum class TCreate {
  OpenExisting,  // fail with 2 when missing
  CreateAlways,  // create or truncate
  CreateNew,     // fail with 80 when it exists
  OpenAlways,    // open, or create when missing
};
enum class TSeekOrigin { Begin, Current, End };

// Windows file attribute bits; on POSIX only ReadOnly (no write bit), Directory and Hidden
// (a leading dot) are derived, and only ReadOnly can be set.
enum : uint32_t {
  faReadOnly = 0x01,
  faHidden = 0x02,
  faSysFile = 0x04,
  faVolumeID = 0x08,
  faDirectory = 0x10,
  faArchive = 0x20,
  faNormal = 0x80,
};

// What identifies an open file across a close and reopen (device, inode, size, change and
// modification times on POSIX; volume serial, file index, size, times on Windows).
struct TFileIdentity {
  uint64_t Device = 0, Inode = 0;
  int64_t Size = 0;
  int64_t ChangeTimeNs = 0, ModifyTimeNs = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// Times as Windows FILETIME values: 100-ns units since 1601-01-01 UTC. 0 = not set.
struct TFileTimes {
  uint64_t Created = 0, Accessed = 0, Modified = 0;
  bool Empty() const { return Created == 0 && Accessed == 0 && Modified == 0; }
};

struct TDirEntry {
  String Name;  // no folder part
  bool IsDirectory = false;
  int64_t Size = 0;
};

// An open file. Every call answers a system error code; the handle is closed by the destructor.
class TFileHandle {
 public:
  virtual ~TFileHandle() = default;
  // Reads up to `count` bytes; `got` < count only at the end of the file.
  virtual int Read(void* buffer, size_t count, size_t& got) = 0;
  // Writes all `count` bytes or fails (112 when the disk is full).
  virtual int Write(const void* buffer, size_t count) = 0;
  virtual int Seek(int64_t offset, TSeekOrigin origin, int64_t& newPosition) = 0;
  // Reads up to `count` bytes from `offset` on. Where the system reads at a position in one call
  // (POSIX pread) the file position is left as it was; elsewhere it is moved past the bytes read.
  virtual int ReadAt(int64_t offset, void* buffer, size_t count, size_t& got) {
    int64_t at = 0;
    got = 0;
    const int r = Seek(offset, TSeekOrigin::Begin, at);
    return r != 0 ? r : Read(buffer, count, got);
  }
  virtual int Size(int64_t& size) = 0;
  virtual int SetSize(int64_t size) = 0;
  // Forces written data to the disk.
  virtual int Flush() = 0;
  virtual int Identity(TFileIdentity& identity) = 0;
  // Sets the times that are non-zero, on the open file itself.
  virtual int SetTimes(const TFileTimes& times) = 0;
};

// Windows STARTUPINFO fields the system fills. On POSIX only the command line, the working
// folder and waiting have a meaning; FillAttribute and Title (a new console window's text
// colour and title) and ShowWindow are kept for the Win32 implementation and ignored here.
struct TProcessStart {
  String ApplicationName;  // empty: the first token of CommandLine names the program
  String CommandLine;      // split by the Windows rules (see SplitCommandLine)
  String WorkingFolder;    // empty: the caller's current folder
  uint32_t Flags = 0;      // STARTF_* (0x1 use ShowWindow, 0x10 use FillAttribute)
  uint16_t ShowWindow = 1;
  uint32_t FillAttribute = 0;
  String Title;
  uint32_t CreationFlags = 0;  // 0x10 new console, 0x20 normal priority
};

class TProcess {
 public:
  virtual ~TProcess() = default;
  // Blocks until the process has ended.
  virtual void Wait() = 0;
  // The exit code, or 259 (STILL_ACTIVE) while the process runs.
  virtual uint32_t ExitCode() = 0;
};

class TDynamicLibrary {
 public:
  virtual ~TDynamicLibrary() = default;
  // The address of an exported function, or nullptr.
  virtual void* Symbol(const std::string& name) = 0;
};

class TFolder;

class Env {
 public:
  virtual ~Env() = default;

  // The instance the program uses; tests may install another (pass nullptr to restore).
  static Env& Default();
  static void SetDefault(Env* env);

  // --- files and folders -------------------------------------------------------------------
  virtual int OpenFile(const String& path, TAccess access, TShare share, TCreate create,
                       std::unique_ptr<TFileHandle>& file) = 0;
  // Creates `path` as a new file open for writing (80 when the name exists). For a temporary
  // file whose name only the caller knows: unlike OpenFile it is not entered in the sharing
  // bookkeeping nor locked, so it costs no more than the system's own create.
  virtual int CreateTempFile(const String& path, std::unique_ptr<TFileHandle>& file) = 0;
  virtual bool FileExists(const String& path) = 0;  // a file, not a folder
  virtual bool DirectoryExists(const String& path) = 0;
  virtual int DeleteFile(const String& path) = 0;
  virtual int RemoveDirectory(const String& path) = 0;
  virtual int CreateDirectory(const String& path) = 0;  // one level; 183 when it exists
  // Renames; with `replace` an existing target file is replaced atomically.
  virtual int RenameFile(const String& from, const String& to, bool replace) = 0;
  // Puts the file `from` in the place of the existing file `to` in one step, so that `to` always
  // names either the old or the new file (ReplaceFile on Windows); `to` may also be missing.
  // The old file is removed. Does not follow a link at `to`: the link itself is replaced.
  virtual int ReplaceFile(const String& from, const String& to) = 0;
  // Gives the file `to` the access settings of the file `from`, links followed: on POSIX the
  // mode bits, and the owner and group where the process may set them; on Windows the
  // attributes and the security descriptor. Used so that a file written anew and renamed over
  // an old one (or swapped in for it) keeps what the old one allowed.
  virtual int CopyFileAccess(const String& from, const String& to) = 0;
  // As ReplaceFile, except that where the system swaps the two names in one step the replaced
  // file may be left under the name `from` for the caller to delete when it suits (removing a
  // large file takes time). Elsewhere the same as ReplaceFile.
  virtual int ReplaceFileKeepingOld(const String& from, const String& to) {
    return ReplaceFile(from, to);
  }
  // Opens the existing folder at `path` (with its trailing separator) to create, swap and remove
  // files in it by name (see Folder.h). This implementation, and any Env that does not
  // override it (an EnvWrapper included), answers a folder that makes this Env's path calls.
  virtual int OpenFolder(const String& path, std::shared_ptr<TFolder>& folder);
  virtual int GetAttributes(const String& path, uint32_t& attributes) = 0;
  virtual int SetAttributes(const String& path, uint32_t attributes) = 0;
  virtual int GetFileTimes(const String& path, TFileTimes& times) = 0;
  // Sets the times that are non-zero.
  virtual int SetFileTimes(const String& path, const TFileTimes& times) = 0;
  virtual int GetFileSize(const String& path, int64_t& size) = 0;
  virtual int ListDirectory(const String& folder, std::vector<TDirEntry>& entries) = 0;
  // Free bytes on the volume holding `path`.
  virtual int DiskFree(const String& path, int64_t& freeBytes) = 0;
  // The path with every symbolic link and "."/".." resolved (the path must exist).
  virtual int RealPath(const String& path, String& resolved) = 0;
  // True when the path itself is a symbolic link (the link is not followed).
  virtual bool IsSymbolicLink(const String& path) = 0;
  // The full path of the running executable (never derived from the current folder).
  virtual String ExecutablePath() = 0;
  virtual String CurrentFolder() = 0;
  // The user's temporary folder, with its trailing separator.
  virtual String TempFolder() = 0;
  virtual String HomeFolder() = 0;
  // A value of the process environment, empty when unset.
  virtual String EnvironmentVariable(const String& name) = 0;
  // True when the process's standard input is a terminal, i.e. a person can type answers.
  virtual bool InputIsTerminal() = 0;

  // --- processes ----------------------------------------------------------------------------
  virtual int StartProcess(const TProcessStart& start, std::unique_ptr<TProcess>& process) = 0;
  // The shell's "open": an executable file is started directly and detached, anything else
  // (documents, URLs) goes to the desktop's opener. Answers a system error code.
  virtual int ShellOpen(const String& target, const String& parameters, const String& folder,
                        int showCommand) = 0;

  // --- dynamic libraries --------------------------------------------------------------------
  // `name` as the system names it ("DllInscE32.Dll"); see LibraryFileName for the mapping.
  virtual std::unique_ptr<TDynamicLibrary> LoadLibrary(const String& name) = 0;

  // --- code pages ---------------------------------------------------------------------------
  // Any code page by its Windows number; false when the platform cannot convert it.
  virtual bool FromCodePage(std::string_view bytes, unsigned codePage, String& text) = 0;
  virtual bool ToCodePage(StringView text, unsigned codePage, std::string& bytes) = 0;

  // --- time ---------------------------------------------------------------------------------
  virtual TDateTime LocalTime() = 0;
  // Local calendar time <-> FILETIME (UTC), by the time-zone rules of that date.
  virtual uint64_t LocalToFileTime(const TDateTime& local) = 0;
  virtual TDateTime FileTimeToLocal(uint64_t fileTime) = 0;
  virtual uint64_t TickCountMs() = 0;  // monotonic milliseconds
  virtual void Sleep(unsigned milliseconds) = 0;

  // --- host and system ----------------------------------------------------------------------
  virtual String HostName() = 0;
  // The first IPv4 address of this computer (not loopback when another exists), dotted.
  virtual String FirstIPv4() = 0;

  // --- system information (SysInfo_<os>.cpp; these defaults are the OS's answers) ----------
  enum class TSystemFolder { Documents, System, Windows };
  // The processor's name; empty when the system does not tell it.
  virtual String ProcessorName();
  // The operating system's product name and version; each empty when it cannot be read.
  virtual void OsProduct(String& name, String& version);
  // True when a network interface that is up carries a default route.
  virtual bool InternetConnected();
  // A standard folder without trailing separator; empty when the system has none.
  virtual String SystemFolder(TSystemFolder which);
  // The 32-bit serial of the volume whose root is `root`: a drive letter followed by ":\" (the
  // Windows form). POSIX has one tree whose drive character is '/', so "/:\" names the volume
  // holding "/" (a folder path in front of ":\" names the volume holding that folder, and a
  // letter names none: 15, invalid drive).
  virtual int VolumeSerial(const String& root, uint32_t& serial);
  // The user's regional settings (separators, date and time patterns in FormatDateTime's
  // letters, month and day names, currency) written over `settings`; false, with `settings`
  // untouched, where the system keeps none in that form (POSIX: the target systems' values
  // stay).
  virtual bool UserFormatSettings(TFormatSettings& /*settings*/) { return false; }

  // --- rights and elevation (Rights_<os>.cpp; WriteProbe.cpp) -------------------------------
  // 0 when this process may create, replace and delete files in `folder`, found out by doing
  // it: a probe file is created, another is put in its place (the replacement of an existing
  // file), and it is deleted. Else the system error of the step that failed (5 access denied);
  // nothing of the probe stays behind either way.
  virtual int CheckFolderWrite(const String& folder);
  // 0 when this process may replace and delete the existing file `path`: it is opened for
  // writing and deletion and closed again, unchanged (on POSIX: write permission on it and its
  // folder). A file another program holds open is no question of rights and answers 0; a
  // missing one answers 2.
  virtual int CheckReplaceAccess(const String& path);
  // True when this process runs with the administrator's full rights: an elevated token on
  // Windows, effective user 0 on POSIX.
  virtual bool IsElevated();
  // Starts `program` with `parameters` with the administrator's rights (the shell's "runas":
  // Windows shows its consent prompt) and waits for it to end; `exitCode` gets its exit code.
  // 1223 (ERROR_CANCELLED) when the user refused; another system error when it could not be
  // started; 50 where the system has no such start (POSIX).
  virtual int RunElevated(const String& program, const String& parameters, uint32_t& exitCode);
  // The folder for this user's own program state, with its trailing separator: the local
  // application data folder on Windows (%LOCALAPPDATA%), $XDG_STATE_HOME or ~/.local/state on
  // POSIX. It may not exist yet.
  virtual String UserStateFolder();
};

// Forwards every call to another Env; tests derive from it and override what they fake
// (time, sleeping, process start, shell calls). OpenFolder is not forwarded: the wrapper's
// folders make the wrapper's own path calls, so that what a test fakes there still applies.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : FTarget(target) {}
  Env& Target() { return FTarget; }

  int OpenFile(const String& p, TAccess a, TShare s, TCreate c,
               std::unique_ptr<TFileHandle>& f) override {
    return FTarget.OpenFile(p, a, s, c, f);
  }
  int CreateTempFile(const String& p, std::unique_ptr<TFileHandle>& f) override {
    return FTarget.CreateTempFile(p, f);
  }
  bool FileExists(const String& p) override { return FTarget.FileExists(p); }
  bool DirectoryExists(const String& p) override { return FTarget.DirectoryExists(p); }
  int DeleteFile(const String& p) override { return FTarget.DeleteFile(p); }
  int RemoveDirectory(const String& p) override { return FTarget.RemoveDirectory(p); }
  int CreateDirectory(const String& p) override { return FTarget.CreateDirectory(p); }
  int RenameFile(const String& f, const String& t, bool r) override {
    return FTarget.RenameFile(f, t, r);
  }
  int ReplaceFile(const String& f, const String& t) override { return FTarget.ReplaceFile(f, t); }
  int ReplaceFileKeepingOld(const String& f, const String& t) override {
    return FTarget.ReplaceFileKeepingOld(f, t);
  }
  int CopyFileAccess(const String& f, const String& t) override {
    return FTarget.CopyFileAccess(f, t);
  }
  int GetAttributes(const String& p, uint32_t& a) override { return FTarget.GetAttributes(p, a); }
  int SetAttributes(const String& p, uint32_t a) override { return FTarget.SetAttributes(p, a); }
  int GetFileTimes(const String& p, TFileTimes& t) override { return FTarget.GetFileTimes(p, t); }
  int SetFileTimes(const String& p, const TFileTimes& t) override {
    return FTarget.SetFileTimes(p, t);
  }
  int GetFileSize(const String& p, int64_t& s) override { return FTarget.GetFileSize(p, s); }
  int ListDirectory(const String& f, std::vector<TDirEntry>& e) override {
    return FTarget.ListDirectory(f, e);
  }
  int DiskFree(const String& p, int64_t& b) override { return FTarget.DiskFree(p, b); }
  int RealPath(const String& p, String& r) override { return FTarget.RealPath(p, r); }
  bool IsSymbolicLink(const String& p) override { return FTarget.IsSymbolicLink(p); }
  String ExecutablePath() override { return FTarget.ExecutablePath(); }
  String CurrentFolder() override { return FTarget.CurrentFolder(); }
  String TempFolder() override { return FTarget.TempFolder(); }
  String HomeFolder() override { return FTarget.HomeFolder(); }
  String EnvironmentVariable(const String& n) override { return FTarget.EnvironmentVariable(n); }
  bool InputIsTerminal() override { return FTarget.InputIsTerminal(); }
  int StartProcess(const TProcessStart& s, std::unique_ptr<TProcess>& p) override {
    return FTarget.StartProcess(s, p);
  }
  int ShellOpen(const String& t, const String& p, const String& f, int c) override {
    return FTarget.ShellOpen(t, p, f, c);
  }
  std::unique_ptr<TDynamicLibrary> LoadLibrary(const String& n) override {
    return FTarget.LoadLibrary(n);
  }
  bool FromCodePage(std::string_view b, unsigned cp, String& t) override {
    return FTarget.FromCodePage(b, cp, t);
  }
  bool ToCodePage(StringView t, unsigned cp, std::string& b) override {
    return FTarget.ToCodePage(t, cp, b);
  }
  TDateTime LocalTime() override { return FTarget.LocalTime(); }
  uint64_t LocalToFileTime(const TDateTime& t) override { return FTarget.LocalToFileTime(t); }
  TDateTime FileTimeToLocal(uint64_t ft) override { return FTarget.FileTimeToLocal(ft); }
  uint64_t TickCountMs() override { return FTarget.TickCountMs(); }
  void Sleep(unsigned ms) override { FTarget.Sleep(ms); }
  String HostName() override { return FTarget.HostName(); }
  String FirstIPv4() override { return FTarget.FirstIPv4(); }
  String ProcessorName() override { return FTarget.ProcessorName(); }
  void OsProduct(String& n, String& v) override { FTarget.OsProduct(n, v); }
  bool InternetConnected() override { return FTarget.InternetConnected(); }
  String SystemFolder(TSystemFolder w) override { return FTarget.SystemFolder(w); }
  int VolumeSerial(const String& r, uint32_t& s) override { return FTarget.VolumeSerial(r, s); }
  bool UserFormatSettings(TFormatSettings& s) override { return FTarget.UserFormatSettings(s); }
  int CheckFolderWrite(const String& f) override { return FTarget.CheckFolderWrite(f); }
  int CheckReplaceAccess(const String& p) override { return FTarget.CheckReplaceAccess(p); }
  bool IsElevated() override { return FTarget.IsElevated(); }
  int RunElevated(const String& p, const String& a, uint32_t& c) override {
    return FTarget.RunElevated(p, a, c);
  }
  String UserStateFolder() override { return FTarget.UserStateFolder(); }

 private:
  Env& FTarget;
};

// Installs an Env for the lifetime of this object (tests), restoring the previous one after.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env& env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* FPrevious;
};

}  // namespace platform
