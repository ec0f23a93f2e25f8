/*
 * Exercises the platform layer from outside: command-line and path text first, then files,
 * sharing, held folders, whole-file replacement and code pages. Tests that write files work in a
 * TTempDir of their own, make the calls on Env::Default() and read the result back by path. File
 * calls return 0 or an error code, and where a case depends on the reason for a refusal the exact
 * code is compared. Handles sit in unique_ptr, so leaving a scope or calling reset() is what
 * closes them, and several later steps depend on that moment.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "platform/FileUtil.h"
#include "platform/Folder.h"
#include "platform/OsError.h"
#include "platform/Path.h"

using namespace platform;
using testing_support::ReadFileBytes;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

TEST(PathTest, SplitCommandLineFollowsWindowsRules) {
  // Blanks split only outside quotes: the unquoted path in the third row breaks after C:\My, while
  // the quoted one stays whole. A closing quote does not end an argument, and an empty pair of
  // quotes still yields one, the empty string.
  struct Case {
    const char16_t* line;
    std::vector<String> args;
  } cases[] = {
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"\"C:\\My Prog\\p.exe\" -x", {u"C:\\My Prog\\p.exe", u"-x"}},
      {u"C:\\My Prog\\p.exe -x", {u"C:\\My", u"Prog\\p.exe", u"-x"}},
      {u"p \"a b\" c", {u"p", u"a b", u"c"}},
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},      // 3 backslashes + quote: one backslash, quote
      {u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},  // 2 backslashes + quote: one backslash, closes
      {u"p a\\b\\c", {u"p", u"a\\b\\c"}},        // backslashes not before a quote are literal
      {u"p \"\"", {u"p", u""}},
      {u"\"C:\\p.exe\"-x", {u"C:\\p.exe-x"}},  // parameters glued to the closing quote
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << ToUtf8(c.line);
}

TEST(PathTest, FileNameParts) {
  EXPECT_EQ(ChangeFileExt(u"/opt/app/atualizador", u".ini"), u"/opt/app/atualizador.ini");
  EXPECT_EQ(ChangeFileExt(u"C:\\App\\velmo.exe", u".log"), u"C:\\App\\velmo.log");
  // The dot in the folder name a.b is no extension. The name c has none, so .ini is appended
  // rather than replacing everything after the first dot.
  EXPECT_EQ(ChangeFileExt(u"/a.b/c", u".ini"), u"/a.b/c.ini");
  // The trailing delimiter stays, so a file name can be appended directly to the result.
  EXPECT_EQ(ExtractFilePath(u"/opt/app/x.exe"), u"/opt/app/");
  EXPECT_EQ(ExtractFileName(u"C:\\App\\velmo.exe"), u"velmo.exe");
}

TEST(EnvTest, ProgramFolderComesFromTheExecutableNotTheCurrentFolder) {
  const String folder = ProgramFolder();
  // Must stop the test on failure, since back() on an empty string is undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), PathDelim);
  EXPECT_TRUE(Env::Default().FileExists(Env::Default().ExecutablePath()));
}

TEST(EnvTest, SharingModesBetweenHandles) {
  TTempDir dir;
  const String path = dir / u"shared.bin";
  WriteFileBytes(path, "data");
  Env& env = Env::Default();
  // Sharing is checked in both directions: the second access against what the first handle allows,
  // and the first access against what the second allows. In the fourth row the first handle denies
  // nothing, yet the open fails because the second denies writing and the first already has write
  // access.
  struct Case {
    TAccess firstAccess;
    TShare firstShare;
    TAccess secondAccess;
    TShare secondShare;
    int expected;
  } cases[] = {
      {TAccess::Read, TShare::Exclusive, TAccess::Read, TShare::DenyNone, kErrorSharingViolation},
      {TAccess::Read, TShare::DenyWrite, TAccess::Read, TShare::DenyWrite, 0},
      {TAccess::Read, TShare::DenyWrite, TAccess::Write, TShare::DenyNone, kErrorSharingViolation},
      {TAccess::Write, TShare::DenyNone, TAccess::Read, TShare::DenyWrite, kErrorSharingViolation},
      {TAccess::ReadWrite, TShare::DenyNone, TAccess::Read, TShare::DenyNone, 0},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so both handles close before the next row; an Exclusive one left
    // open would refuse the opens that follow.
    std::unique_ptr<TFileHandle> first, second;
    ASSERT_EQ(env.OpenFile(path, c.firstAccess, c.firstShare, TCreate::OpenExisting, first), 0);
    EXPECT_EQ(env.OpenFile(path, c.secondAccess, c.secondShare, TCreate::OpenExisting, second),
              c.expected);
  }
  std::unique_ptr<TFileHandle> again;
  EXPECT_EQ(env.OpenFile(path, TAccess::Read, TShare::Exclusive, TCreate::OpenExisting, again), 0)
      << "closing a handle releases its sharing";
}

TEST(EnvTest, OpenErrorsUseSystemCodes) {
  TTempDir dir;
  std::unique_ptr<TFileHandle> f;
  Env& env = Env::Default();
  EXPECT_EQ(env.OpenFile(dir / u"none", TAccess::Read, TShare::DenyNone, TCreate::OpenExisting, f),
            kErrorFileNotFound);
  // A missing folder on the way gives a different code from a missing last name, even when the
  // call would create the file.
  EXPECT_EQ(
      env.OpenFile(dir / u"no/dir/x", TAccess::Write, TShare::DenyNone, TCreate::CreateAlways, f),
      kErrorPathNotFound);
  WriteFileBytes(dir / u"x", "1");
  EXPECT_EQ(env.OpenFile(dir / u"x", TAccess::Write, TShare::DenyNone, TCreate::CreateNew, f),
            kErrorFileExists);
}

TEST(EnvTest, TemporaryFileIsNewAndTakesTimesThroughItsHandle) {
  TTempDir dir;
  Env& env = Env::Default();
  std::unique_ptr<TFileHandle> f;
  WriteFileBytes(dir / u"taken", "keep");
  EXPECT_EQ(env.CreateTempFile(dir / u"taken", f), kErrorFileExists);
  EXPECT_EQ(ReadFileBytes(dir / u"taken"), "keep");
  EXPECT_EQ(env.CreateTempFile(dir / u"no/dir/x", f), kErrorPathNotFound);

  const String path = dir / u"t.tmp";
  ASSERT_EQ(env.CreateTempFile(path, f), 0);
  ASSERT_EQ(f->Write("abc", 3), 0);
  // Whole seconds let the comparison below be exact even where the file system stores nothing
  // finer.
  const uint64_t when = 132000000000000000ULL;  // 2019-04-18, whole seconds
  // Set after the write, because writing again would move the modified time on.
  ASSERT_EQ(f->SetTimes(TFileTimes{0, 0, when}), 0);
  f.reset();
  TFileTimes times;
  ASSERT_EQ(env.GetFileTimes(path, times), 0);
  EXPECT_EQ(times.Modified, when);
  EXPECT_EQ(ReadFileBytes(path), "abc");
  std::unique_ptr<TFileHandle> other;
  EXPECT_EQ(env.OpenFile(path, TAccess::Read, TShare::Exclusive, TCreate::OpenExisting, other), 0)
      << "a closed temporary file leaves no sharing behind";
}

// The replaced file is left under the temporary name (or removed), never anything else; the
// target always ends up with the new content. The same through a folder held open.
TEST(EnvTest, ReplaceFileKeepingOldLeavesOnlyTheOldFileBehind) {
  Env& env = Env::Default();
  // Each pass gets a fresh folder, so the second way of replacing starts from the same files as
  // the first.
  for (const bool viaFolder : {false, true}) {
    TTempDir dir;
    std::shared_ptr<TFolder> folder;
    ASSERT_EQ(env.OpenFolder(dir.Path(), folder), 0);
    struct Case {
      const char16_t* target;
      bool existed;
    } cases[] = {{u"present", true}, {u"missing", false}};
    WriteFileBytes(dir / u"present", "old");
    for (const auto& c : cases) {
      const String from = dir / u"new.tmp";
      WriteFileBytes(from, "new");
      ASSERT_EQ(viaFolder ? folder->ReplaceFile(u"new.tmp", c.target, true)
                          : env.ReplaceFileKeepingOld(from, dir / c.target),
                0)
          << ToUtf8(c.target) << " via folder " << viaFolder;
      EXPECT_EQ(ReadFileBytes(dir / c.target), "new") << ToUtf8(c.target);
      // With no earlier target the temporary name must be gone. With one, it may be gone or hold
      // the old bytes, and only the latter needs checking and deleting.
      if (!c.existed || !env.FileExists(from)) {
        EXPECT_FALSE(env.FileExists(from)) << ToUtf8(c.target);
      } else {
        EXPECT_EQ(ReadFileBytes(from), "old");
        EXPECT_EQ(viaFolder ? folder->DeleteFile(u"new.tmp") : env.DeleteFile(from), 0);
      }
    }
  }
}

// Folders held open: files are created (never over an existing name) and removed by name, a
// folder is not removed as a file, and a missing folder does not open. Many held at once work
// alike, however many the system lets the process hold.
TEST(EnvTest, FolderHeldOpenCreatesAndRemovesByName) {
  TTempDir dir;
  Env& env = Env::Default();
  std::shared_ptr<TFolder> missing;
  // The / operator binds tighter than +, so the delimiter goes on the end of the joined path.
  EXPECT_NE(env.OpenFolder(dir / u"no" + PathDelim, missing), 0);
  // All 150 are opened before any is used and stay open to the end, so the second loop works with
  // every folder held at once.
  std::vector<std::shared_ptr<TFolder>> folders(150);
  for (size_t i = 0; i < folders.size(); ++i) {
    const String path = dir / (u"f" + IntToStr(int(i)));
    ASSERT_EQ(env.CreateDirectory(path), 0);
    ASSERT_EQ(env.OpenFolder(path + PathDelim, folders[i]), 0);
    EXPECT_EQ(folders[i]->Path(), path + PathDelim);
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    TFolder& folder = *folders[i];
    std::unique_ptr<TFileHandle> f;
    ASSERT_EQ(folder.CreateTempFile(u"t.tmp", f), 0) << i;
    ASSERT_EQ(f->Write("abc", 3), 0);
    // Closed first, so that the open handle cannot stand in the way of the read and the delete by
    // name.
    f.reset();
    EXPECT_EQ(ReadFileBytes(folder.Path() + u"t.tmp"), "abc");
    const int again = folder.CreateTempFile(u"t.tmp", f);
    // Either code is accepted for a taken name; what matters is that the existing file is not
    // opened over.
    EXPECT_TRUE(again == kErrorFileExists || again == kErrorAlreadyExists) << again;
    EXPECT_EQ(folder.DeleteFile(u"t.tmp"), 0);
    EXPECT_FALSE(env.FileExists(folder.Path() + u"t.tmp"));
    EXPECT_EQ(folder.DeleteFile(u"t.tmp"), kErrorFileNotFound);
  }
  ASSERT_EQ(env.CreateDirectory(dir / u"f0" + PathDelim + u"sub"), 0);
  EXPECT_EQ(folders[0]->DeleteFile(u"sub"), kErrorAccessDenied);
  EXPECT_TRUE(env.DirectoryExists(dir / u"f0" + PathDelim + u"sub"));
}

TEST(FileUtilTest, AtomicWriteReplacesWholeFileOrNothing) {
  TTempDir dir;
  const String path = dir / u"velmo.ini";
  WriteFileBytes(path, "old");
  ASSERT_EQ(WriteFileAtomically(path, "new contents"), 0);
  EXPECT_EQ(ReadFileBytes(path), "new contents");

  // A reader holding the file without write sharing keeps it, and the old bytes stay.
  std::unique_ptr<TFileHandle> holder;
  ASSERT_EQ(Env::Default().OpenFile(path, TAccess::Read, TShare::DenyWrite, TCreate::OpenExisting,
                                    holder),
            0);
  EXPECT_EQ(WriteFileAtomically(path, "lost"), kErrorSharingViolation);
  // Released before the read-only case, so that the refusal there comes from the attribute and not
  // from sharing.
  holder.reset();
  EXPECT_EQ(ReadFileBytes(path), "new contents");

  ASSERT_EQ(Env::Default().SetAttributes(path, faReadOnly), 0);
  EXPECT_EQ(WriteFileAtomically(path, "lost"), kErrorAccessDenied);
  EXPECT_EQ(ReadFileBytes(path), "new contents");

  // One successful write and two refused ones have run by now, so a single entry shows that
  // failures clean up as well.
  std::vector<TDirEntry> entries;
  ASSERT_EQ(Env::Default().ListDirectory(dir.Path(), entries), 0);
  EXPECT_EQ(entries.size(), 1u) << "no temporary file is left behind";
}

TEST(EnvTest, CodePagesThroughTheConverter) {
  String text;
  ASSERT_TRUE(Env::Default().FromCodePage("\xE7", 28592, text));  // ISO-8859-2
  EXPECT_EQ(text, u"\u00E7");
  std::string bytes;
  // Code page 866 puts the capitals from U+0410 at 0x80 onwards, so U+0416 is six further on, at
  // 0x86.
  ASSERT_TRUE(Env::Default().ToCodePage(u"\u0416", 866, bytes));  // Cyrillic DOS
  EXPECT_EQ(bytes, "\x86");
}

}  // namespace
