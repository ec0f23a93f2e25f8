/*
 * Runs real extractions through TZipManager and compares the files on disk, the result code and
 * the lists of extracted and skipped names with what is expected. Archives come from the host's
 * own tools where their format matters, and from BuildZip where an entry must be damaged or oddly
 * named. A test prepares a TExtraction, changes its options if needed, calls Run and only then
 * reads the lists, because the same two lists carry the selection and the exclusions into the run.
 * A failing entry may be skipped while the run goes on, or may end it; the table near the end
 * fixes which message ids do which.
 */
#include <gtest/gtest.h>

#include "archive/ZipMgr.h"
#include "archive/extract/ZMUnzipOpr.h"
#include "archive/messages/ZMMsg.h"
#include "core/Text.h"
#include "extract_support.h"
#include "platform/Env.h"
#include "ui/scripted/ScriptedUI.h"

namespace {

using namespace extract_test;

String U(const fs::path& p) { return FromUtf8(p.string()); }

// The component set up as the updater uses it: folder names kept, existing files replaced,
// missing folders made.
struct TExtraction {
  // Without `overwrite` the option is left out of the set, so files already in the destination are
  // kept. Tests that need the password dialog switch unattended mode off again on zm before Run.
  explicit TExtraction(const fs::path& archive, const fs::path& dest, bool overwrite = true) {
    zm.SetUnattended(true);
    zm.SetZipFileName(U(archive));
    TZMExtrOpts o{ExtrDirNames, ExtrForceDirs};
    if (overwrite) o.Include(ExtrOverWrite);
    zm.SetExtrOptions(o);
    zm.SetExtrBaseDir(U(dest));
  }
  // A result of 0 does not mean that every entry was written: entries skipped for a bad name or
  // CRC leave it at 0, so tests look at Skipped as well.
  int Run() { return zm.Extract(); }
  // The problem list after the run: name -> message id.
  std::map<std::string, int> Skipped() { return ProblemList(zm); }
  // Reads FSpecArgs, which holds the wanted patterns before the run and the extracted names after
  // it, so it is meaningful only once Run has returned.
  std::vector<std::string> Extracted() {
    std::vector<std::string> out;
    for (int i = 0; i < zm.FSpecArgs().Count(); ++i) out.push_back(ToUtf8(zm.FSpecArgs()[i]));
    return out;
  }
  TZipManager zm;
};

// A source tree with folders, empty and large files, names without extension.
void MakeSourceTree(const fs::path& root) {
  WriteFile(root / "README", "read me\n");
  WriteFile(root / "empty.txt", "");
  // Noise hardly compresses and the text below compresses well, so the deflating tools meet both
  // kinds of data.
  WriteFile(root / "bin" / "app.dll", Content(150000, 1, false));
  WriteFile(root / "data" / "notes.txt", Content(250000, 2, true));
  WriteFile(root / "data" / "deep" / "er" / "x.cfg", Content(40000, 3, true));
  // WriteFile makes the parent folders of its file, but a folder without files has to be made by
  // itself.
  fs::create_directories(root / "emptydir");
}

struct TToolCase {
  const char* Name;
  const char* Command;  // run inside the source folder; %A is the archive
};

// The archive lies outside the source folder, so "." does not take it in. Writing through a pipe
// keeps zip from going back to fill in sizes and CRC in the local header, which is why that row
// yields data descriptors.
const TToolCase kToolCases[] = {
    {"zip deflated", "zip -r -q %A ."},
    {"zip stored", "zip -r -q -0 %A ."},
    {"zip to a pipe (data descriptors)", "zip -r -q - . | cat > %A"},
    {"zip64 forced", "zip -r -q -fz %A ."},
    {"7z", "7z a -tzip -bd %A ."},
    {"7z stored", "7z a -tzip -mx=0 -bd %A ."},
    {"bsdtar", "bsdtar --format zip -cf %A ."},
    {"bsdtar stored", "bsdtar --format zip --options zip:compression=store -cf %A ."},
};

TEST(Extract, ArchivesOfOtherToolsExtractByteForByte) {
  for (const auto& c : kToolCases) {
    SCOPED_TRACE(c.Name);
    TTempDir tmp;
    // Neither "out" nor "out/new" exists yet, so the run has to make two levels of base folder.
    const fs::path src = tmp.Path / "src", dest = tmp.Path / "out" / "new",
                   zip = tmp.Path / "a.zip";
    MakeSourceTree(src);
    std::string cmd = c.Command;
    // Replaces the first %A only, so a command must hold it exactly once; without it find returns
    // npos and replace throws.
    cmd.replace(cmd.find("%A"), 2, Quote(zip));
    ASSERT_TRUE(Shell("cd " + Quote(src) + " && " + cmd)) << cmd;
    TExtraction ex(zip, dest);
    EXPECT_EQ(ex.Run(), 0) << ToUtf8(ex.zm.ErrMessage());
    EXPECT_TRUE(ex.Skipped().empty());
    // Compared inside EXPECT_TRUE, so a mismatch does not print hundreds of kilobytes of file
    // content.
    EXPECT_TRUE(Tree(dest) == Tree(src));
    // Tree lists regular files only, so the empty folder needs a check of its own.
    EXPECT_TRUE(fs::is_directory(dest / "emptydir"));
  }
}

TEST(Extract, SplitArchive) {
  TTempDir tmp;
  const fs::path src = tmp.Path / "src", dest = tmp.Path / "out";
  // Noise keeps its size when deflated: 300000 bytes in volumes of 65536 need five of them, so the
  // entry is sure to run across volume borders.
  WriteFile(src / "big.bin", Content(300000, 9, false));
  WriteFile(src / "small.txt", "small");
  ASSERT_TRUE(
      Shell("cd " + Quote(src) + " && zip -q -r -s 64k " + Quote(tmp.Path / "s.zip") + " ."));
  // Proves that zip really split the archive. The run below is given only s.zip, the last volume,
  // and has to find the others from it.
  ASSERT_TRUE(fs::exists(tmp.Path / "s.z01"));
  TExtraction ex(tmp.Path / "s.zip", dest);
  EXPECT_EQ(ex.Run(), 0) << ToUtf8(ex.zm.ErrMessage());
  EXPECT_TRUE(Tree(dest) == Tree(src));
}

TEST(Extract, ReplacesExistingFilesAndListsNames) {
  TTempDir tmp;
  const fs::path dest = tmp.Path / "out";
  // The old content is longer than the new on purpose: writing over it without cutting the file
  // would leave its tail behind "new".
  WriteFile(dest / "a" / "b.txt", "old content that is longer than the new one");
  WriteFile(tmp.Path / "a.zip", BuildZip({{"a/b.txt", "new"}, {"c.txt", "c"}}));
  TExtraction ex(tmp.Path / "a.zip", dest);
  EXPECT_EQ(ex.Run(), 0);
  EXPECT_EQ(ReadFile(dest / "a" / "b.txt"), "new");
  EXPECT_EQ(ex.zm.SuccessCnt(), 2);
  EXPECT_EQ(ex.Extracted().size(), 2u);
  EXPECT_EQ(ToUtf8(ex.zm.ErrMessage()), "Success");
  // No temporary file is left beside the targets.
  EXPECT_EQ(Tree(dest).size(), 2u);
}

// An existing file that may not be replaced is a skip and no error: the run returns 0 and the name
// is listed with ZS_NoOverwrite.
TEST(Extract, WithoutOverwriteExistingFilesAreSkipped) {
  TTempDir tmp;
  const fs::path dest = tmp.Path / "out";
  WriteFile(dest / "keep.txt", "old");
  WriteFile(tmp.Path / "a.zip", BuildZip({{"keep.txt", "new"}, {"other.txt", "x"}}));
  TExtraction ex(tmp.Path / "a.zip", dest, /*overwrite=*/false);
  EXPECT_EQ(ex.Run(), 0);
  EXPECT_EQ(ReadFile(dest / "keep.txt"), "old");
  EXPECT_EQ(ex.Skipped(), (std::map<std::string, int>{{"keep.txt", ZS_NoOverwrite}}));
}

// Names that would leave the base folder or that Windows cannot hold: skipped with 26.
TEST(Extract, HostileNamesAreSkippedAndNothingLeavesTheBase) {
  // Both separators are tried, since a stored backslash separates folders on Linux too. The last
  // name shows that dots are resolved before judging: "a/." is "a", the first ".." returns to the
  // base and the second one leaves it.
  const char* names[] = {
      "..\\x.dll",      "a\\..\\..\\x.dll", "C:\\x.dll", "\\x.dll", "\\\\server\\share\\x.dll",
      "../y.dll",       "/abs.dll",         "con.txt",   "LPT1",    "name.",
      "a/./../../z.dll"};
  TTempDir tmp;
  // The destination lies two levels down, so a name that climbs one level, such as "..\x.dll",
  // would land in "base" and show up in the tree compared below.
  const fs::path dest = tmp.Path / "base" / "inner";
  std::vector<TZipItem> items;
  for (const char* n : names) items.push_back({n, "payload"});
  items.push_back({"good/ok.txt", "fine"});
  WriteFile(tmp.Path / "h.zip", BuildZip(items));
  TExtraction ex(tmp.Path / "h.zip", dest);
  EXPECT_EQ(ex.Run(), 0);
  const auto skipped = ex.Skipped();
  for (const char* n : names) {
    std::string platformName = n;  // stored "/" may be shown with the platform's separator
    for (auto& c : platformName)
      if (c == '/') c = char(platform::PathDelim);
    EXPECT_TRUE(skipped.count(n) || skipped.count(platformName)) << n;
  }
  // Equal counts mean that the good entry was not listed and that no name appears twice in
  // different forms.
  EXPECT_EQ(skipped.size(), std::size(names));
  for (const auto& [n, id] : skipped) EXPECT_EQ(id, ZS_InvalidFileName) << n;
  // Only the good entry was written, inside the base.
  EXPECT_EQ(Tree(tmp.Path / "base"),
            (std::map<std::string, std::string>{{"inner/good/ok.txt", "fine"}}));
  EXPECT_EQ(Tree(tmp.Path).size(), 2u);  // h.zip and the good file
}

TEST(Extract, NormalisedNames) {
  TTempDir tmp;
  // Dots and backslashes are resolved, not refused, while the path stays inside the base:
  // "a/b/../c.txt" becomes "a/c.txt".
  WriteFile(tmp.Path / "n.zip",
            BuildZip({{"a\\.\\b.txt", "1"}, {"a/b/../c.txt", "2"}, {"w\\x.txt", "3"}}));
  TExtraction ex(tmp.Path / "n.zip", tmp.Path / "out");
  EXPECT_EQ(ex.Run(), 0);
  EXPECT_EQ(Tree(tmp.Path / "out"), (std::map<std::string, std::string>{
                                        {"a/b.txt", "1"}, {"a/c.txt", "2"}, {"w/x.txt", "3"}}));
}

// Runs `ex`, whose archive names victim.txt and new/made.txt through a link to `outside`: both
// are skipped as paths out of the base folder, and nothing outside changes.
void ExpectTheTwoEntriesThroughTheLinkRefused(TExtraction& ex, const fs::path& outside) {
  // The caller must have written victim.txt with exactly this content, and its archive may cause
  // no other skips, as the count below is fixed at two. The refusals leave the result at 0.
  EXPECT_EQ(ex.Run(), 0);
  EXPECT_EQ(ReadFile(outside / "victim.txt"), "precious");
  // Would exist if missing folders were made through the link before the path was checked.
  EXPECT_FALSE(fs::exists(outside / "new"));
  const auto skipped = ex.Skipped();
  EXPECT_EQ(skipped.size(), 2u);
  for (const auto& [n, id] : skipped) EXPECT_EQ(id, ZS_BuildPathError) << n;
}

TEST(Extract, SymbolicLinksInTheDestinationAreNotFollowedOut) {
  TTempDir tmp;
  const fs::path dest = tmp.Path / "out", outside = tmp.Path / "outside";
  fs::create_directories(dest);
  fs::create_directories(outside);
  WriteFile(outside / "victim.txt", "precious");
  // Windows lets only privileged users (or developer mode) make links, and Wine makes none.
  std::error_code ec;
  fs::create_directory_symlink(outside, dest / "link", ec);
  // Tried only when the first link was made, so that ec still holds the first error for the skip
  // message.
  if (!ec) fs::create_symlink(outside / "victim.txt", dest / "file.txt", ec);
  if (ec) GTEST_SKIP() << "this system lets the test make no symbolic link: " << ec.message();
  WriteFile(tmp.Path / "l.zip", BuildZip({{"link/victim.txt", "overwritten"},
                                          {"link/new/made.txt", "x"},
                                          {"file.txt", "replaces the link"}}));
  TExtraction ex(tmp.Path / "l.zip", dest);
  ExpectTheTwoEntriesThroughTheLinkRefused(ex, outside);
  // The link itself was replaced by a plain file.
  EXPECT_FALSE(fs::is_symlink(dest / "file.txt"));
  // A write through the link would have put this text into victim.txt, which the helper has
  // already found unchanged.
  EXPECT_EQ(ReadFile(dest / "file.txt"), "replaces the link");
}

// A folder found inside the base is trusted for the entries that follow, and so are folders
// below it that are no links: a link below such a folder is resolved like any other.
TEST(Extract, LinksBelowAFolderFoundInsideAreNotFollowedOut) {
  TTempDir tmp;
  const fs::path dest = tmp.Path / "out", outside = tmp.Path / "outside";
  fs::create_directories(dest / "a" / "b");
  fs::create_directories(outside);
  WriteFile(outside / "victim.txt", "precious");
  std::error_code ec;
  fs::create_directory_symlink(outside, dest / "a" / "b" / "link", ec);
  if (ec) GTEST_SKIP() << "this system lets the test make no symbolic link: " << ec.message();
  // The order of the entries matters: a/first.txt makes "a" a known folder before the link below
  // it is met, and the entries after each refusal show that the folder stays usable and that new
  // folders can still be made in it.
  WriteFile(tmp.Path / "l.zip", BuildZip({{"a/first.txt", "1"},
                                          {"a/b/link/victim.txt", "overwritten"},
                                          {"a/second.txt", "2"},
                                          {"a/b/link/new/made.txt", "x"},
                                          {"a/b/c/d/deep.txt", "3"}}));
  TExtraction ex(tmp.Path / "l.zip", dest);
  ExpectTheTwoEntriesThroughTheLinkRefused(ex, outside);
  EXPECT_EQ(ReadFile(dest / "a" / "b" / "c" / "d" / "deep.txt"), "3");
  EXPECT_EQ(ReadFile(dest / "a" / "second.txt"), "2");
}

TEST(Extract, EntriesAreNeverWrittenAsLinks) {
  TTempDir tmp;
  const fs::path src = tmp.Path / "src";
  WriteFile(src / "target.txt", "t");
  // The link is made and archived by the host's tools (a Windows test under Wine cannot make one).
  // It leads to a file of the test's own folder: nothing outside it is ever named.
  ASSERT_TRUE(Shell("ln -s target.txt " + Quote(src / "link")));
  ASSERT_TRUE(Shell("cd " + Quote(src) + " && zip -q -y " + Quote(tmp.Path / "y.zip") +
                    " link target.txt"));
  TExtraction ex(tmp.Path / "y.zip", tmp.Path / "out");
  EXPECT_EQ(ex.Run(), 0);
  EXPECT_FALSE(fs::is_symlink(tmp.Path / "out" / "link"));
  // With -y zip stores the path a link leads to as the content of its entry. The plain file
  // therefore holds the text "target.txt" and not "t", the content of the file the link led to.
  EXPECT_EQ(ReadFile(tmp.Path / "out" / "link"), "target.txt");
}

TEST(Extract, DamagedDeflateStopsAndKeepsTheOldFile) {
  TTempDir tmp;
  const fs::path dest = tmp.Path / "out";
  WriteFile(dest / "2.txt", "old two");
  TZipItem bad{"2.txt", Content(100000, 4, true)};
  // BuildZip overwrites the deflate stream from its third byte on, while sizes and CRC in the
  // headers still fit the good data, so the damage shows only when the entry is decoded.
  bad.CorruptData = true;
  WriteFile(tmp.Path / "d.zip", BuildZip({{"1.txt", "one"}, bad, {"3.txt", "three"}}));
  TExtraction ex(tmp.Path / "d.zip", dest);
  EXPECT_EQ(ex.Run(), ZS_ZLibDataError);
  EXPECT_EQ(ReadFile(dest / "1.txt"), "one");      // earlier entries stay
  EXPECT_EQ(ReadFile(dest / "2.txt"), "old two");  // the file it was replacing is untouched
  EXPECT_FALSE(fs::exists(dest / "3.txt"));        // the loop stopped
  EXPECT_EQ(Tree(dest).size(), 2u);                // no temporary file left
}

TEST(Extract, CrcMismatchIsSkippedAndKeepsTheOldFile) {
  TTempDir tmp;
  const fs::path dest = tmp.Path / "out";
  WriteFile(dest / "c.txt", "old");
  // Stored and deflated entries must behave alike. Both rounds share the destination, so c.txt has
  // to keep its old content through the first for the second to pass.
  for (int method : {0, 8}) {
    TZipItem bad{"c.txt", "new content", method};
    bad.BadCrc = true;
    // The same failure without an older file: nothing may appear under the new name.
    TZipItem missing{"n.txt", "new file", method};
    missing.BadCrc = true;
    WriteFile(tmp.Path / "c.zip", BuildZip({bad, missing, {"ok.txt", "ok"}}));
    TExtraction ex(tmp.Path / "c.zip", dest);
    EXPECT_EQ(ex.Run(), 0);
    EXPECT_EQ(ReadFile(dest / "c.txt"), "old");
    EXPECT_FALSE(fs::exists(dest / "n.txt"));
    EXPECT_EQ(ReadFile(dest / "ok.txt"), "ok");
    EXPECT_EQ(ex.Skipped(),
              (std::map<std::string, int>{{"c.txt", ZS_CRCError}, {"n.txt", ZS_CRCError}}));
  }
}

TEST(Extract, ReadOnlyTargetIsReplacedAndGetsStoredAttributes) {
  TTempDir tmp;
  const fs::path dest = tmp.Path / "out";
  WriteFile(dest / "ro.txt", "old");
  fs::permissions(dest / "ro.txt", fs::perms::owner_read);
  TZipItem ro{"ro.txt", "new read-only"};
  // Differs from the default 0x20 only in bit 0, the read-only flag.
  ro.ExtAttr = 0x21;  // read-only, archive
  WriteFile(tmp.Path / "r.zip", BuildZip({ro, {"rw.txt", "rw"}}));
  TExtraction ex(tmp.Path / "r.zip", dest);
  EXPECT_EQ(ex.Run(), 0);
  EXPECT_EQ(ReadFile(dest / "ro.txt"), "new read-only");
  EXPECT_EQ(fs::status(dest / "ro.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  // The entry after the read-only one must come out writable: the attribute belongs to one entry
  // and is not carried over to the next.
  EXPECT_NE(fs::status(dest / "rw.txt").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST(Extract, FileTimeComesFromTheEntry) {
  TTempDir tmp;
  // Files sharing a stamp and files with another one, in turn: each gets its own entry's time.
  struct Case {
    const char* name;
    int year, month, day, hour, minute, second;
  } cases[] = {{"a.txt", 2021, 3, 4, 10, 20, 30},
               {"b.txt", 2021, 3, 4, 10, 20, 30},
               {"c.txt", 2019, 11, 2, 23, 59, 58},
               {"d.txt", 2021, 3, 4, 10, 20, 30}};
  std::vector<TZipItem> items;
  for (const auto& c : cases) {
    TZipItem item{c.name, "x"};
    // The date goes into the high 16 bits as years since 1980, month and day, the time into the
    // low 16 as hours, minutes and half seconds. 2021-03-04 gives 41<<9 | 3<<5 | 4 = 0x5264 and
    // 10:20:30 gives 10<<11 | 20<<5 | 15 = 0x528F. Seconds are kept in steps of two, so the cases
    // must use even ones.
    item.DosTime = (uint32_t((c.year - 1980) << 9 | c.month << 5 | c.day) << 16) |
                   uint32_t(c.hour << 11 | c.minute << 5 | c.second / 2);
    items.push_back(item);
  }
  WriteFile(tmp.Path / "t.zip", BuildZip(items));
  TExtraction ex(tmp.Path / "t.zip", tmp.Path / "out");
  EXPECT_EQ(ex.Run(), 0);
  for (const auto& c : cases) {
    // Read back through the system's own clock conversion (local time, as the entry holds).
    auto& env = platform::Env::Default();
    platform::TFileTimes times;
    ASSERT_EQ(env.GetFileTimes((tmp.Path / "out" / c.name).u16string(), times), 0) << c.name;
    const TDateTime local = env.FileTimeToLocal(times.Modified);
    const int got[] = {local.Year, local.Month, local.Day, local.Hour, local.Minute, local.Second};
    const int want[] = {c.year, c.month, c.day, c.hour, c.minute, c.second};
    // Fields count from 0, the year, to 5, the second.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << c.name << " field " << i;
  }
}

TEST(Extract, Passwords) {
  TTempDir tmp;
  const fs::path src = tmp.Path / "src";
  WriteFile(src / "secret.txt", Content(50000, 8, true));
  WriteFile(src / "plain.txt", "plain");
  // The traditional scheme checks a password against one byte of a random header, so one
  // archive in 256 accepts a given wrong password (and then fails on the data). The archives
  // are made again until both wrong passwords used below fail the check, as they almost
  // always do.
  auto rejects = [&](const char* archive, const char16_t* password) {
    // A trial run into a folder of its own, removed afterwards so that no trial finds the files of
    // an earlier one. Only ZS_PasswordFail counts as a rejection: a wrong password that slips past
    // the check fails later with another result.
    TExtraction ex(tmp.Path / archive, tmp.Path / "probe");
    ex.zm.SetPassword(password);
    const bool rejected = ex.Run() == ZS_PasswordFail;
    fs::remove_all(tmp.Path / "probe");
    return rejected;
  };
  for (int attempt = 0;; ++attempt) {
    // Ends the test after ten attempts instead of looping on when the password is never rejected
    // for some other reason.
    ASSERT_LT(attempt, 10);
    // zip adds to an archive that already exists, so the old one has to go for secret.txt to be
    // encrypted anew with another random header. dd.zip needs no such step, because the shell's
    // ">" empties it.
    fs::remove(tmp.Path / "p.zip");
    ASSERT_TRUE(Shell("cd " + Quote(src) + " && zip -q -P 'senha certa' " +
                      Quote(tmp.Path / "p.zip") + " secret.txt"));
    // Adds a second entry without a password, so p.zip holds an encrypted and a plain file side by
    // side.
    ASSERT_TRUE(
        Shell("cd " + Quote(src) + " && zip -q " + Quote(tmp.Path / "p.zip") + " plain.txt"));
    ASSERT_TRUE(Shell("cd " + Quote(src) + " && zip -q -P 'senha certa' - secret.txt | cat > " +
                      Quote(tmp.Path / "dd.zip")));
    // Covers each pair of archive and wrong password used below; "errada" is tried on p.zip alone.
    // With three checks at 1 in 256 each, about one attempt in 85 has to be repeated.
    if (rejects("p.zip", u"senha errada") && rejects("p.zip", u"errada") &&
        rejects("dd.zip", u"senha errada"))
      break;
  }

  for (const char* archive : {"p.zip", "dd.zip"}) {
    SCOPED_TRACE(archive);
    {  // right password
      TExtraction ex(tmp.Path / archive, tmp.Path / "right");
      ex.zm.SetPassword(u"senha certa");
      EXPECT_EQ(ex.Run(), 0);
      EXPECT_TRUE(ReadFile(tmp.Path / "right" / "secret.txt") == ReadFile(src / "secret.txt"));
    }
    {  // wrong password, unattended: skipped with 111 and shown (recorded)
      TExtraction ex(tmp.Path / archive, tmp.Path / "wrong");
      ex.zm.SetPassword(u"senha errada");
      // Unlike a CRC skip, which leaves the result at 0, a rejected password is also what the run
      // returns.
      EXPECT_EQ(ex.Run(), ZS_PasswordFail);
      EXPECT_FALSE(fs::exists(tmp.Path / "wrong" / "secret.txt"));
      EXPECT_EQ(ex.Skipped()["secret.txt"], ZS_PasswordFail);
    }
    {  // no password at all
      TExtraction ex(tmp.Path / archive, tmp.Path / "none");
      EXPECT_EQ(ex.Run(), ZS_NoExtrPassword);
      EXPECT_FALSE(fs::exists(tmp.Path / "none" / "secret.txt"));
    }
    {  // a password on the filespec line is tried alone
      TExtraction ex(tmp.Path / archive, tmp.Path / "spec");
      // The text after "<" is the password for the entries the pattern selects. SetPassword is not
      // called here, so the run can succeed only through this line.
      ex.zm.FSpecArgs().Add(u"*.*<senha certa");
      EXPECT_EQ(ex.Run(), 0);
      EXPECT_TRUE(fs::exists(tmp.Path / "spec" / "secret.txt"));
    }
  }
  {  // attended: the dialog asks; a wrong answer, then the right one
    ui::TScriptedUI sui;
    ui::ScopedUI scoped(sui);
    // Replies are handed out in order. The first must be one that fails the password check, which
    // the loop above made sure of for p.zip; otherwise the second question would not come.
    sui.TextReplies = {String(u"errada"), String(u"senha certa")};
    TExtraction ex(tmp.Path / "p.zip", tmp.Path / "asked");
    ex.zm.SetUnattended(false);
    // The limit has to leave room for the two questions of this case.
    ex.zm.SetPasswordReqCount(3);
    EXPECT_EQ(ex.Run(), 0);
    // Two questions in total: the unencrypted plain.txt asks for none.
    EXPECT_EQ(sui.Inputs.size(), 2u);
    EXPECT_TRUE(fs::exists(tmp.Path / "asked" / "secret.txt"));
    EXPECT_TRUE(fs::exists(tmp.Path / "asked" / "plain.txt"));
  }
  {  // attended, cancelled: 143 stops the operation
    ui::TScriptedUI sui;
    ui::ScopedUI scoped(sui);
    // No reply is queued in this scripted UI, which makes the password question end as cancelled.
    TExtraction ex(tmp.Path / "p.zip", tmp.Path / "cancel");
    ex.zm.SetUnattended(false);
    EXPECT_EQ(ex.Run(), ZS_Canceled);
    EXPECT_FALSE(fs::exists(tmp.Path / "cancel" / "secret.txt"));
  }
}

TEST(Extract, Selection) {
  TTempDir tmp;
  // dup.txt is stored twice with different content, so the text found on disk tells which of the
  // two entries was written last.
  WriteFile(tmp.Path / "s.zip", BuildZip({{"README", "r"},
                                          {"a/b/c.TXT", "c"},
                                          {"a/x.ini", "i"},
                                          {"l.log", "l"},
                                          {"dup.txt", "first"},
                                          {"dup.txt", "second"},
                                          {"dir/", ""}}));
  struct {
    // A wildcard takes both dup.txt entries and the second overwrites the first, while the exact
    // name takes the first alone. "*.*" also matches README, which has no dot, "*.txt" matches
    // c.TXT whatever the case, and "|" separates patterns. After "/J+" folder names are dropped,
    // so "a/b/c.TXT" is written as "c.TXT".
    std::vector<const char16_t*> Specs, Excl;
    std::map<std::string, std::string> Want;
    int Result;
  } cases[] = {
      {{u"*.*"}, {u"*.ini|*.log"}, {{"README", "r"}, {"a/b/c.TXT", "c"}, {"dup.txt", "second"}}, 0},
      {{u"*.txt"}, {}, {{"a/b/c.TXT", "c"}, {"dup.txt", "second"}}, 0},
      {{u"dup.txt"}, {}, {{"dup.txt", "first"}}, 0},
      {{u"/J+", u"*.*"},
       {},
       {{"README", "r"}, {"c.TXT", "c"}, {"x.ini", "i"}, {"l.log", "l"}, {"dup.txt", "second"}},
       0},
      {{u"nothing.here"}, {}, {}, ZS_NothingToDo},
      {{u"*.* /C:1"}, {}, {}, ZS_InvalidParameter},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path dest = tmp.Path / ("o" + std::to_string(n++));
    TExtraction ex(tmp.Path / "s.zip", dest);
    for (auto* s : c.Specs) ex.zm.FSpecArgs().Add(s);
    for (auto* s : c.Excl) ex.zm.FSpecArgsExcl().Add(s);
    // n was raised when the folder was named, so the message counts from one: the case in "o0" is
    // reported as 1.
    EXPECT_EQ(ex.Run(), c.Result) << n;
    // Tree throws for a folder that does not exist, and a run that ends with an error need not
    // have made one.
    if (c.Result == 0) {
      EXPECT_EQ(Tree(dest), c.Want) << n;
    }
  }
}

TEST(Extract, MissingBaseFolderWithoutForceDirs) {
  TTempDir tmp;
  WriteFile(tmp.Path / "a.zip", BuildZip({{"a/b/c.txt", "c"}}));
  TExtraction ex(tmp.Path / "a.zip", tmp.Path / "missing");
  // Replaces the whole option set and so takes ExtrForceDirs out. The missing base folder then
  // ends the run before any entry is handled.
  ex.zm.SetExtrOptions({ExtrDirNames, ExtrOverWrite});
  EXPECT_EQ(ex.Run(), ZS_BuildBasePathError);
  EXPECT_FALSE(fs::exists(tmp.Path / "missing"));
}

TEST(Extract, TestOnlyWritesNothing) {
  TTempDir tmp;
  TZipItem bad{"bad.txt", "x"};
  bad.BadCrc = true;
  WriteFile(tmp.Path / "a.zip", BuildZip({{"good.txt", "g"}, bad}));
  TExtraction ex(tmp.Path / "a.zip", tmp.Path / "out");
  // ExtrForceDirs stays in the set to show that testing makes no folder even when it is allowed
  // to. The entries are still decoded and their CRCs compared, which is how bad.txt gets into the
  // problem list.
  ex.zm.SetExtrOptions({ExtrDirNames, ExtrForceDirs, ExtrTest});
  EXPECT_EQ(ex.Run(), 0);
  EXPECT_FALSE(fs::exists(tmp.Path / "out"));
  EXPECT_EQ(ex.Skipped(), (std::map<std::string, int>{{"bad.txt", ZS_CRCError}}));
  EXPECT_EQ(ex.Extracted(), std::vector<std::string>{"good.txt"});
}

TEST(Extract, ToCallersStream) {
  TTempDir tmp;
  WriteFile(tmp.Path / "a.zip",
            BuildZip({{"x/one.txt", Content(70000, 1, true)}, {"two.txt", "2"}}));
  TZipManager zm;
  zm.SetUnattended(true);
  zm.SetZipFileName(U(tmp.Path / "a.zip"));
  TZMMemoryStream out;
  // The entry is stored as "x/one.txt" and asked for with a backslash; the lookup must treat the
  // two separators alike. No base folder or extraction option is set, since the data goes to the
  // stream.
  EXPECT_EQ(zm.ExtractFileToStream(u"x\\one.txt", &out), 0);
  // Content is deterministic, so the same length and seed give the expected bytes again.
  EXPECT_TRUE(out.Data() == Content(70000, 1, true));
}

// Which failures are skipped (and why) and which stop the operation.
TEST(Extract, CheckSkipTable) {
  struct {
    int Id;
    TZMSkipTypes Reason;  // StNoSkip: the operation stops
  } cases[] = {
      {24, StCRCError},
      {26, StGeneralExtractError},
      {57, StGeneralExtractError},
      {71, StGeneralExtractError},
      {134, StGeneralExtractError},
      {30, StPathError},
      {45, StUser},
      {92, StNoOverwrite},
      {100, StOnFreshen},
      {111, StBadPassword},
      {128, StBadPassword},
      {118, StWarning},
      {120, StWarning},
      {131, StCompressionUnknown},
      {29, StNoSkip},
      {66, StNoSkip},
      {133, StNoSkip},
      {143, StNoSkip},
      {156, StNoSkip},
      {161, StNoSkip},
      {166, StNoSkip},
      {1, StNoSkip},
  };
  TZipManager zm;
  zm.SetUnattended(true);
  TZMUnzipOpr opr(zm.Body());
  for (const auto& c : cases) {
    // The operation reports into the manager's own list, so each case must start from an empty one
    // for the count of 1 to hold.
    zm.Body().ProblemList().Clear();
    // MakeExtErr packs the id together with other values. CheckSkip has to find the bare id in it,
    // which ErrCode confirms below, and returns true when the operation must stop.
    const bool fatal = opr.CheckSkip(u"e", MakeExtErr(ZM_ZMUnzipOpr, 7, c.Id));
    EXPECT_EQ(fatal, c.Reason == StNoSkip) << c.Id;
    if (c.Reason != StNoSkip) {
      // An assertion that ends the test, because the next line reads item 0 and needs it to exist.
      ASSERT_EQ(zm.Body().ProblemList().Count(), 1) << c.Id;
      auto* p = dynamic_cast<TZMProblemItem*>(zm.Body().ProblemList().Objects(0));
      ASSERT_TRUE(p);
      EXPECT_EQ(p->SkipCode(), c.Reason) << c.Id;
      EXPECT_EQ(p->ErrCode(), c.Id);
    }
  }
  // A reason listed in NoSkipping makes the skip fatal.
  zm.SetNoSkipping({StCRCError});
  TZMUnzipOpr strict(zm.Body());
  // The same id 24 that the table lists as a skip, here given as a plain negative code, which
  // CheckSkip must accept as well as the packed form.
  EXPECT_TRUE(strict.CheckSkip(u"e", -24));
}

}  // namespace
