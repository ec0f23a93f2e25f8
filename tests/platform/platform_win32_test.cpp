// Windows behaviour of the platform layer: sharing enforced by the system, files in use, long
// paths, the read-only attribute, ReplaceFileW, the system's code-page tables, processes,
// libraries and the program folder.
#include <gtest/gtest.h>
#include <windows.h>
// Env's methods of these names keep them.
#undef DeleteFile
#undef CreateDirectory
#undef RemoveDirectory
#undef ReplaceFile
#undef LoadLibrary

#include <algorithm>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"
#include "platform/OsError.h"
#include "platform/Path.h"
#include "platform/win32/Locale_win32.h"
#include "platform/win32/Win32.h"

using namespace platform;
using testing_support::TTempDir;

namespace {

Env& E() { return Env::Default(); }

// Whole-file helpers through the platform layer, so that long names work too.
void Put(const String& path, const std::string& bytes) {
  std::unique_ptr<TFileHandle> f;
  ASSERT_EQ(E().OpenFile(path, TAccess::Write, TShare::Exclusive, TCreate::CreateAlways, f), 0)
      << ToUtf8(path);
  ASSERT_EQ(f->Write(bytes.data(), bytes.size()), 0);
}

std::string Get(const String& path) {
  std::string bytes;
  return ReadWholeFile(path, bytes) == 0 ? bytes : std::string("<unreadable>");
}

// Removes everything under `folder` through the platform layer when it goes away, so that a
// failed test leaves no tree of long names behind for the temporary folder's own clean-up.
class TTreeRemover {
 public:
  explicit TTreeRemover(String folder) : FFolder(std::move(folder)) {}
  ~TTreeRemover() { Remove(ExcludeTrailingPathDelimiter(FFolder), false); }

 private:
  void Remove(const String& folder, bool self) {
    std::vector<TDirEntry> entries;
    E().ListDirectory(folder, entries);
    for (const auto& e : entries) {
      const String path = folder + u"\\" + e.Name;
      if (e.IsDirectory) {
        Remove(path, true);
      } else {
        E().SetAttributes(path, 0);
        E().DeleteFile(path);
      }
    }
    if (self) E().RemoveDirectory(folder);
  }
  String FFolder;
};

// True under Wine, whose differences from Windows some cases must allow for.
bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::wstring Wide(const String& s) { return std::wstring(s.begin(), s.end()); }

// The path with backslashes only.
String Backslashed(String path) {
  for (auto& c : path)
    if (c == u'/') c = u'\\';
  return path;
}

TEST(Win32EnvTest, SharingViolationsAreTheSystemsOwn) {
  TTempDir dir;
  const String path = Backslashed(dir / u"held.txt");
  Put(path, "old");
  // Held by a handle that lets others read but not write: every writer and every deleter is
  // refused by Windows itself with 32, through the Win32 calls directly as through the layer.
  std::unique_ptr<TFileHandle> holder;
  ASSERT_EQ(E().OpenFile(path, TAccess::Read, TShare::DenyWrite, TCreate::OpenExisting, holder), 0);
  HANDLE raw = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(raw, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  if (raw != INVALID_HANDLE_VALUE) ::CloseHandle(raw);

  std::unique_ptr<TFileHandle> f;
  EXPECT_EQ(E().OpenFile(path, TAccess::ReadWrite, TShare::DenyNone, TCreate::OpenExisting, f),
            kErrorSharingViolation);
  EXPECT_EQ(E().OpenFile(path, TAccess::Write, TShare::DenyNone, TCreate::CreateAlways, f),
            kErrorSharingViolation);
  EXPECT_EQ(E().DeleteFile(path), kErrorSharingViolation);
  EXPECT_EQ(WriteFileAtomically(path, "new"), kErrorSharingViolation);
  EXPECT_EQ(Get(path), "old") << "a refused writer changes nothing";
  // Readers that allow the holder's reading are let in.
  EXPECT_EQ(E().OpenFile(path, TAccess::Read, TShare::DenyNone, TCreate::OpenExisting, f), 0);
}

TEST(Win32EnvTest, IdentityFollowsTheFileNotItsName) {
  TTempDir dir;
  const String path = dir / u"id.bin", other = dir / u"id.new";
  Put(path, "one");
  Put(other, "two");
  auto identity = [&](const String& p) {
    std::unique_ptr<TFileHandle> f;
    TFileIdentity id;
    EXPECT_EQ(E().OpenFile(p, TAccess::Read, TShare::DenyNone, TCreate::OpenExisting, f), 0);
    if (f) {
      EXPECT_EQ(f->Identity(id), 0);
    }
    return id;
  };
  const TFileIdentity first = identity(path);
  EXPECT_EQ(identity(path), first) << "a reopened file is the same file";
  EXPECT_NE(identity(other).Inode, first.Inode);
  ASSERT_EQ(E().ReplaceFile(other, path), 0);
  EXPECT_NE(identity(path), first) << "a replaced file is another file";
}

// Run only as the child of the case below: holds the file QUILLON_HOLD_FILE open for writing
// without sharing until the file QUILLON_HOLD_FILE.release appears, and tells its parent it
// holds it by creating QUILLON_HOLD_FILE.ready.
TEST(Win32EnvTest, DISABLED_HoldFileForAnotherProcess) {
  const String path = E().EnvironmentVariable(u"QUILLON_HOLD_FILE");
  ASSERT_FALSE(path.empty());
  std::unique_ptr<TFileHandle> held, marker;
  ASSERT_EQ(E().OpenFile(path, TAccess::Write, TShare::Exclusive, TCreate::OpenExisting, held), 0);
  ASSERT_EQ(E().CreateTempFile(path + u".ready", marker), 0);
  marker.reset();
  for (int i = 0; i < 6000 && !E().FileExists(path + u".release"); ++i) E().Sleep(10);
}

// Waits (a bounded while) for a file another process creates.
bool AppearsSoon(const String& path) {
  for (int i = 0; i < 6000; ++i) {
    if (E().FileExists(path)) return true;
    E().Sleep(10);
  }
  return false;
}

TEST(Win32EnvTest, AFileAnotherProgramHoldsIsInUse) {
  TTempDir dir;
  const String path = Backslashed(dir / u"in use.dat");
  Put(path, "old");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"QUILLON_HOLD_FILE", Wide(path).c_str()));
  TProcessStart start;
  start.CommandLine = u"\"" + E().ExecutablePath() +
                      u"\" --gtest_also_run_disabled_tests "
                      u"--gtest_filter=Win32EnvTest.DISABLED_HoldFileForAnotherProcess";
  std::unique_ptr<TProcess> child;
  ASSERT_EQ(E().StartProcess(start, child), 0);
  ::SetEnvironmentVariableW(L"QUILLON_HOLD_FILE", nullptr);
  ASSERT_TRUE(AppearsSoon(path + u".ready")) << "the child did not take the file";

  std::unique_ptr<TFileHandle> f;
  EXPECT_EQ(E().OpenFile(path, TAccess::Read, TShare::DenyNone, TCreate::OpenExisting, f),
            kErrorSharingViolation);
  EXPECT_EQ(E().DeleteFile(path), kErrorSharingViolation);
  Put(dir / u"new.dat", "new");
  EXPECT_NE(E().ReplaceFile(dir / u"new.dat", path), 0);
  EXPECT_NE(E().RenameFile(dir / u"new.dat", path, true), 0);
  EXPECT_EQ(WriteFileAtomically(path, "lost"), kErrorSharingViolation);

  Put(path + u".release", "");
  child->Wait();
  EXPECT_EQ(child->ExitCode(), 0u) << "the child's own checks";
  EXPECT_EQ(Get(path), "old") << "nothing reached the file while it was held";
  EXPECT_EQ(E().ReplaceFile(dir / u"new.dat", path), 0);
  EXPECT_EQ(Get(path), "new");
}

TEST(Win32EnvTest, TheRunningProgramIsAFileInUse) {
  const String exe = E().ExecutablePath();
  std::unique_ptr<TFileHandle> f;
  EXPECT_EQ(E().OpenFile(exe, TAccess::Write, TShare::DenyNone, TCreate::OpenExisting, f),
            kErrorSharingViolation);
  EXPECT_NE(E().DeleteFile(exe), 0);
  EXPECT_TRUE(E().FileExists(exe));
  // Reading it stays possible, as for any program a user runs.
  EXPECT_EQ(E().OpenFile(exe, TAccess::Read, TShare::DenyNone, TCreate::OpenExisting, f), 0);
}

// Wine takes paths of any length without the prefix, so the calls below would pass there even
// without it; the form the W functions get is checked here, as Windows needs it.
TEST(Win32EnvTest, LongNamesGetTheLongPathPrefix) {
  const String d100(100, u'd'), f100(100, u'f');
  struct Case {
    String path;
    String expected;
  } cases[] = {
      {u"C:\\short\\name.txt", u"C:\\short\\name.txt"},
      {u"C:\\a/b", u"C:\\a/b"},  // short names keep the usual rules
      {u"C:\\" + d100 + u"\\" + f100, u"C:\\" + d100 + u"\\" + f100},
      {u"C:\\" + d100 + u"\\" + d100 + u"\\" + f100,
       u"\\\\?\\C:\\" + d100 + u"\\" + d100 + u"\\" + f100},
      {u"C:/" + d100 + u"/x/../" + d100 + u"/" + f100,
       u"\\\\?\\C:\\" + d100 + u"\\" + d100 + u"\\" + f100},
      {u"\\\\server\\share\\" + d100 + u"\\" + d100 + u"\\" + f100,
       u"\\\\?\\UNC\\server\\share\\" + d100 + u"\\" + d100 + u"\\" + f100},
      {u"\\\\?\\C:\\" + d100 + u"\\" + d100 + u"\\" + f100,
       u"\\\\?\\C:\\" + d100 + u"\\" + d100 + u"\\" + f100},
  };
  for (const auto& c : cases) {
    const std::wstring got = win32::FilePath(c.path);
    EXPECT_EQ(String(got.begin(), got.end()), c.expected) << ToUtf8(c.path);
    EXPECT_EQ(win32::WithoutLongPrefix(c.expected).find(u"\\\\?\\"), String::npos);
  }
  EXPECT_EQ(win32::WithoutLongPrefix(u"\\\\?\\UNC\\server\\share\\x"), u"\\\\server\\share\\x");
  EXPECT_EQ(win32::WithoutLongPrefix(u"\\\\?\\C:\\x"), u"C:\\x");
}

TEST(Win32EnvTest, LongPathsWorkForEveryFileCall) {
  TTempDir dir;
  TTreeRemover cleanup(dir.Path());
  // Folders of 60 characters, five deep: well beyond the classic 260, in both separator styles.
  const String part(60, u'd');
  String folder = dir.Path();
  for (int level = 0; level < 5; ++level) {
    folder += part + String(1, u'0' + level);
    ASSERT_EQ(E().CreateDirectory(folder), 0) << folder.size();
    EXPECT_EQ(E().CreateDirectory(folder), kErrorAlreadyExists);
    folder += level % 2 ? u"/" : u"\\";
  }
  const String file = folder + u"long name with blanks.txt";
  ASSERT_GT(file.size(), 300u);
  Put(file, "long");
  EXPECT_TRUE(E().FileExists(file));
  EXPECT_TRUE(E().DirectoryExists(folder));
  EXPECT_EQ(Get(file), "long");
  int64_t size = 0;
  EXPECT_EQ(E().GetFileSize(file, size), 0);
  EXPECT_EQ(size, 4);

  const uint64_t when = 132000000000000000ULL;
  EXPECT_EQ(E().SetFileTimes(file, TFileTimes{0, 0, when}), 0);
  TFileTimes times;
  EXPECT_EQ(E().GetFileTimes(file, times), 0);
  EXPECT_EQ(times.Modified, when);

  std::vector<TDirEntry> entries;
  ASSERT_EQ(E().ListDirectory(folder, entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, u"long name with blanks.txt");
  EXPECT_EQ(entries[0].Size, 4);

  String real;
  ASSERT_EQ(E().RealPath(file, real), 0);
  EXPECT_EQ(real.rfind(u"\\\\?\\", 0), String::npos) << "answered without the long-path prefix";
  EXPECT_EQ(ExtractFileName(real), u"long name with blanks.txt");
  EXPECT_TRUE(E().FileExists(real));

  const String renamed = folder + u"renamed.txt";
  EXPECT_EQ(E().RenameFile(file, renamed, false), 0);
  Put(file, "newer");
  EXPECT_EQ(E().RenameFile(file, renamed, false), kErrorAlreadyExists);
  EXPECT_EQ(E().ReplaceFile(file, renamed), 0);
  EXPECT_EQ(Get(renamed), "newer");
  EXPECT_FALSE(E().FileExists(file));
  EXPECT_EQ(WriteFileAtomically(renamed, "atomic"), 0);
  EXPECT_EQ(Get(renamed), "atomic");

  int64_t freeBytes = 0;
  EXPECT_EQ(E().DiskFree(renamed, freeBytes), 0);
  EXPECT_GT(freeBytes, 0);

  EXPECT_EQ(E().RemoveDirectory(ExcludeTrailingPathDelimiter(folder)), kErrorDirNotEmpty);
  EXPECT_EQ(E().DeleteFile(renamed), 0);
  for (int level = 4; level >= 0; --level) {
    folder = ExcludeTrailingPathDelimiter(folder);
    EXPECT_EQ(E().RemoveDirectory(folder), 0) << level;
    folder = ExtractFilePath(folder);
  }
  EXPECT_EQ(E().ListDirectory(dir.Path(), entries), 0);
  EXPECT_TRUE(entries.empty());
}

TEST(Win32EnvTest, ReadOnlyAttributeIsKeptAndCleared) {
  TTempDir dir;
  const String path = dir / u"ro.txt";
  Put(path, "kept");
  ASSERT_EQ(E().SetAttributes(path, faReadOnly | faArchive), 0);
  uint32_t attributes = 0;
  ASSERT_EQ(E().GetAttributes(path, attributes), 0);
  EXPECT_EQ(attributes & (faReadOnly | faDirectory), uint32_t(faReadOnly));
  EXPECT_EQ(WriteFileAtomically(path, "lost"), kErrorAccessDenied);
  EXPECT_EQ(Get(path), "kept");

  ASSERT_EQ(E().SetAttributes(path, 0), 0);
  ASSERT_EQ(E().GetAttributes(path, attributes), 0);
  EXPECT_EQ(attributes & faReadOnly, 0u);
  EXPECT_EQ(E().DeleteFile(path), 0);
  EXPECT_EQ(E().GetAttributes(path, attributes), kErrorFileNotFound);
  EXPECT_EQ(E().GetAttributes(dir / u"no\\such\\x", attributes), kErrorPathNotFound);
}

// Wine keeps the read-only attribute as the Unix write permission, which the superuser is not
// held to: run as root, the system refuses nothing and the case has nothing to show.
TEST(Win32EnvTest, ReadOnlyFileRefusesWritersUnlessRunAsRootUnderWine) {
  TTempDir dir;
  const String path = dir / u"ro.txt";
  Put(path, "kept");
  ASSERT_EQ(E().SetAttributes(path, faReadOnly), 0);
  {
    std::unique_ptr<TFileHandle> probe;
    if (UnderWine() &&
        E().OpenFile(path, TAccess::Write, TShare::DenyNone, TCreate::OpenExisting, probe) == 0) {
      probe.reset();
      E().SetAttributes(path, 0);
      GTEST_SKIP() << "Wine run by the superuser does not enforce the read-only attribute";
    }
  }
  std::unique_ptr<TFileHandle> f;
  EXPECT_EQ(E().OpenFile(path, TAccess::Write, TShare::DenyNone, TCreate::OpenExisting, f),
            kErrorAccessDenied);
  EXPECT_EQ(E().DeleteFile(path), kErrorAccessDenied);
  // Windows refuses to rename over a read-only file too; Wine renames as Unix does, over it.
  if (!UnderWine()) {
    Put(dir / u"other.txt", "other");
    EXPECT_EQ(E().RenameFile(dir / u"other.txt", path, true), kErrorAccessDenied);
    EXPECT_EQ(E().ReplaceFile(dir / u"other.txt", path), kErrorAccessDenied);
    EXPECT_EQ(Get(dir / u"other.txt"), "other");
  }
  EXPECT_EQ(Get(path), "kept");
  E().SetAttributes(path, 0);
}

TEST(Win32EnvTest, ReplaceFileKeepsTheOldFileWhenItCannotReplaceIt) {
  TTempDir dir;
  const String target = dir / u"prog.exe", from = dir / u"prog.new";
  Put(target, "old");
  Put(from, "new");
  {
    // A program holding the target (as a running program is held) keeps both files as they were.
    std::unique_ptr<TFileHandle> holder;
    ASSERT_EQ(E().OpenFile(target, TAccess::Read, TShare::DenyWrite, TCreate::OpenExisting, holder),
              0);
    EXPECT_NE(E().ReplaceFile(from, target), 0);
    EXPECT_EQ(Get(target), "old");
    EXPECT_EQ(Get(from), "new");
  }
  // Once free, the new file takes the place and the old file's attributes.
  ASSERT_EQ(E().SetAttributes(target, faHidden | faArchive), 0);
  ASSERT_EQ(E().ReplaceFile(from, target), 0);
  EXPECT_EQ(Get(target), "new");
  EXPECT_FALSE(E().FileExists(from));
  uint32_t attributes = 0;
  ASSERT_EQ(E().GetAttributes(target, attributes), 0);
  if (!UnderWine()) {  // Wine's ReplaceFileW leaves the new file's own attributes
    EXPECT_NE(attributes & faHidden, 0u);
  }

  // A missing target is simply given the name; a folder is never replaced.
  Put(from, "first");
  EXPECT_EQ(E().ReplaceFile(from, dir / u"missing.exe"), 0);
  EXPECT_EQ(Get(dir / u"missing.exe"), "first");
  ASSERT_EQ(E().CreateDirectory(dir / u"folder"), 0);
  Put(from, "x");
  EXPECT_EQ(E().ReplaceFile(from, dir / u"folder"), kErrorAccessDenied);
  EXPECT_TRUE(E().DirectoryExists(dir / u"folder"));
  EXPECT_EQ(E().ReplaceFile(dir / u"none", dir / u"missing.exe"), kErrorFileNotFound);
  EXPECT_EQ(Get(dir / u"missing.exe"), "first");
}

TEST(Win32EnvTest, SystemCodePagesAgreeWithTheBuiltInTables) {
  // Every byte of the ANSI and OEM code pages decodes as the built-in tables decode it, and
  // every character they map encodes back to its byte.
  for (unsigned cp : {1252u, 850u}) {
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, char(b));
      String system;
      ASSERT_TRUE(E().FromCodePage(byte, cp, system));
      const String builtIn = FromBuiltInCodePage(byte, cp);
      EXPECT_EQ(system, builtIn) << "code page " << cp << " byte " << b;
      std::string back;
      ASSERT_TRUE(E().ToCodePage(system, cp, back));
      EXPECT_EQ(back, byte) << "code page " << cp << " byte " << b;
    }
  }
  struct Case {
    unsigned codePage;
    const char16_t* text;
    const char* bytes;
  } cases[] = {
      {1252, u"ação €", "a\xE7\xE3o \x80"},
      {850, u"ação", "a\x87\xC6o"},
      {1252, u"\u0142\u0416", "??"},  // no "best fit" look-alikes: '?' as the built-in tables
      {850, u"\u20AC", "?"},
      {65001, u"ação", "a\xC3\xA7\xC3\xA3o"},
      {1200, u"a\u00E7", "a\0\xE7\0"},
      {932, u"\u65E5", "\x93\xFA"},  // Shift-JIS, a double-byte code page of the system
  };
  for (const auto& c : cases) {
    const std::string expected(c.bytes,
                               c.codePage == 1200 ? 4 : std::char_traits<char>::length(c.bytes));
    std::string bytes;
    ASSERT_TRUE(E().ToCodePage(c.text, c.codePage, bytes)) << c.codePage;
    EXPECT_EQ(bytes, expected) << c.codePage;
    if (std::string(c.bytes).find('?') != std::string::npos) continue;
    String text;
    ASSERT_TRUE(E().FromCodePage(expected, c.codePage, text)) << c.codePage;
    EXPECT_EQ(text, c.text) << c.codePage;
  }
  String text;
  std::string bytes;
  EXPECT_FALSE(E().FromCodePage("x", 12345, text)) << "an unknown code page is refused";
  EXPECT_FALSE(E().ToCodePage(u"x", 12345, bytes));
}

TEST(Win32EnvTest, ProgramFolderIsTheExecutablesFolder) {
  TTempDir dir;
  const String before = ProgramFolder();
  ASSERT_TRUE(::SetCurrentDirectoryW(Wide(dir.Path()).c_str()));
  const String after = ProgramFolder();
  ::SetCurrentDirectoryW(Wide(before).c_str());
  EXPECT_EQ(after, before) << "the current folder plays no part";
  ASSERT_GE(before.size(), 3u);
  EXPECT_EQ(before[1], u':');
  EXPECT_EQ(before.back(), u'\\');
  EXPECT_EQ(ExtractFileName(E().ExecutablePath()).find(u"platform_tests"), 0u);
  EXPECT_TRUE(E().DirectoryExists(before));
}

TEST(Win32EnvTest, ProcessesLibrariesAndTheShell) {
  const String cmd = E().SystemFolder(Env::TSystemFolder::System) + u"\\cmd.exe";
  TProcessStart start;
  start.ApplicationName = cmd;
  start.CommandLine = u"cmd.exe /c exit 7";
  std::unique_ptr<TProcess> process;
  ASSERT_EQ(E().StartProcess(start, process), 0);
  process->Wait();
  EXPECT_EQ(process->ExitCode(), 7u);

  // The working folder is the started program's current folder.
  TTempDir dir;
  Put(dir / u"marker.txt", "x");
  start.CommandLine = u"cmd.exe /c if exist marker.txt exit 3";
  start.WorkingFolder = dir.Path();
  ASSERT_EQ(E().StartProcess(start, process), 0);
  process->Wait();
  EXPECT_EQ(process->ExitCode(), 3u);

  start = TProcessStart{};
  start.CommandLine = u"\"C:\\no such folder\\prog.exe\" -x";
  EXPECT_EQ(E().StartProcess(start, process), kErrorFileNotFound);
  EXPECT_EQ(E().ShellOpen(dir / u"missing.pdf", u"", u"", 1), kErrorFileNotFound);

  auto kernel = E().LoadLibrary(u"KERNEL32.DLL");
  ASSERT_NE(kernel, nullptr);
  EXPECT_NE(kernel->Symbol("GetTickCount64"), nullptr);
  EXPECT_EQ(kernel->Symbol("NoSuchExport"), nullptr);
  EXPECT_EQ(E().LoadLibrary(u"NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(LibraryFileName(u"DllInscE32.Dll"), u"DllInscE32.Dll");
}

TEST(Win32EnvTest, SystemFoldersAndVolumes) {
  const String windows = E().SystemFolder(Env::TSystemFolder::Windows);
  const String system = E().SystemFolder(Env::TSystemFolder::System);
  ASSERT_FALSE(windows.empty());
  EXPECT_NE(windows.back(), u'\\');
  EXPECT_EQ(system.rfind(windows, 0), 0u) << "the system folder lies in the Windows folder";
  EXPECT_TRUE(E().DirectoryExists(system));
  EXPECT_EQ(E().TempFolder().back(), u'\\');
  EXPECT_TRUE(E().DirectoryExists(E().TempFolder()));

  uint32_t serial = 0;
  EXPECT_EQ(E().VolumeSerial(windows.substr(0, 1) + u":\\", serial), 0);
  EXPECT_NE(E().VolumeSerial(u"%:\\", serial), 0);

  String name, version;
  E().OsProduct(name, version);
  EXPECT_NE(name.find(u"Windows"), String::npos);
  EXPECT_FALSE(version.empty());
  EXPECT_FALSE(E().HostName().empty());
  const String address = E().FirstIPv4();
  EXPECT_EQ(std::count(address.begin(), address.end(), u'.'), 3) << ToUtf8(address);
}

TEST(Win32EnvTest, LocalTimeConversionsRoundTrip) {
  // Dates on both sides of the daylight-saving changes, where a zone has them.
  for (TDateTime local :
       {TDateTime{2023, 1, 15, 10, 30, 5, 250}, TDateTime{2023, 7, 15, 23, 59, 59, 0}}) {
    const uint64_t ft = E().LocalToFileTime(local);
    ASSERT_NE(ft, 0u);
    EXPECT_EQ(E().FileTimeToLocal(ft), local);
  }
  EXPECT_EQ(E().LocalToFileTime(TDateTime{2023, 2, 30, 0, 0, 0, 0}), 0u) << "no such date";
}

TEST(Win32EnvTest, LocalePatternsInFormatDateTimeLetters) {
  struct Case {
    const char16_t* windows;
    const char16_t* date;  // as a date pattern
    const char16_t* time;  // as a time pattern
  } cases[] = {
      {u"dd/MM/yyyy", u"dd/mm/yyyy", nullptr},
      {u"M/d/yyyy", u"m/d/yyyy", nullptr},
      {u"dddd, d' de 'MMMM' de 'yyyy", u"dddd, d' de 'mmmm' de 'yyyy", nullptr},
      {u"gg yyyy'年'M'月'd'日'", u"yyyy'年'm'月'd'日'", nullptr},
      {u"'Mm' MM", u"'Mm' mm", nullptr},  // quoted letters are text
      {u"HH:mm:ss", nullptr, u"hh:nn:ss"},
      {u"h:mm:ss tt", nullptr, u"h:nn:ss AMPM"},
      {u"tt h:mm", nullptr, u"AMPM h:nn"},
      {u"HH'h'mm", nullptr, u"hh'h'nn"},
  };
  for (const auto& c : cases) {
    if (c.date) {
      EXPECT_EQ(win32::DelphiDatePattern(c.windows), c.date) << ToUtf8(c.windows);
    }
    if (c.time) {
      EXPECT_EQ(win32::DelphiTimePattern(c.windows), c.time) << ToUtf8(c.windows);
    }
  }
}

TEST(Win32EnvTest, BrazilianLocaleGivesTheTargetSystemsSettings) {
  // The values the program assumes for its users are what Windows' pt-BR locale holds.
  TFormatSettings read;
  read.DecimalSeparator = u'?';
  ASSERT_TRUE(win32::ReadFormatSettings(L"pt-BR", read));
  const TFormatSettings brazil = TFormatSettings::Brazil();
  EXPECT_EQ(read.DecimalSeparator, brazil.DecimalSeparator);
  EXPECT_EQ(read.ThousandSeparator, brazil.ThousandSeparator);
  EXPECT_EQ(read.DateSeparator, brazil.DateSeparator);
  EXPECT_EQ(read.TimeSeparator, brazil.TimeSeparator);
  EXPECT_EQ(read.ShortDateFormat, brazil.ShortDateFormat);
  EXPECT_EQ(read.LongTimeFormat, brazil.LongTimeFormat);
  EXPECT_EQ(read.ShortTimeFormat, brazil.ShortTimeFormat);
  EXPECT_EQ(read.CurrencyString, brazil.CurrencyString);
  EXPECT_EQ(read.LongMonthNames, brazil.LongMonthNames);
  EXPECT_EQ(read.LongDayNames, brazil.LongDayNames);
  // Quoted differently from one Windows version to another; the same text either way.
  const TDateTime day{2026, 1, 5, 9, 5, 7, 0};
  EXPECT_EQ(FormatDateTime(read.LongDateFormat, day), FormatDateTime(brazil.LongDateFormat, day))
      << ToUtf8(read.LongDateFormat);

  TFormatSettings us;
  ASSERT_TRUE(win32::ReadFormatSettings(L"en-US", us));
  EXPECT_EQ(us.DecimalSeparator, u'.');
  EXPECT_EQ(us.ShortDateFormat, u"m/d/yyyy");
  EXPECT_EQ(us.LongTimeFormat, u"h:nn:ss AMPM");
  EXPECT_EQ(us.LongDayNames[0], u"Sunday");
  EXPECT_EQ(us.TimePMString, u"PM");

  TFormatSettings untouched;
  EXPECT_FALSE(win32::ReadFormatSettings(L"xx-NOWHERE", untouched));
  EXPECT_EQ(untouched.ShortDateFormat, TFormatSettings::Brazil().ShortDateFormat);
  TFormatSettings user;
  EXPECT_TRUE(E().UserFormatSettings(user));
}

}  // namespace
