// Reading crafted archives: end records, stubs, Zip64, name decoding, folders, duplicates and
// damaged directories.
#include <gtest/gtest.h>

#include <set>

#include "ZipTestKit.h"
#include "archive/ZMEntry.h"

// Entries are written with designated initializers that name only the fields that matter.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace ziptest;

namespace {

// Two stored entries of 5 and 6 bytes. LoadCases computes byte positions from the first name's
// length of 5, so renaming it moves the bytes that test damages.
TZipBuilder TwoFiles() {
  TZipBuilder b;
  b.Add({.Name = "a.txt", .Data = "alpha"}).Add({.Name = "dir/b.txt", .Data = "bravo!"});
  return b;
}

// Count is what stays listed even after an error: records read before the damage are kept, so a
// fault in the second record still leaves 1.
struct TLoadCase {
  const char* Label;
  std::string Bytes;
  int ErrCode;
  int Count;
  int WarnCount;  // OnMessage calls with the error code
};

}  // namespace

TEST(ZMDirectory, LoadCases) {
  TZipBuilder withComment = TwoFiles();
  withComment.Comment = "archive comment";
  TZipBuilder garbage = withComment;
  garbage.Trailer = std::string(100, 'g');
  // No entries and no comment, yet the end record announces 5 comment bytes that the file does not
  // have.
  TZipBuilder falseLen;
  falseLen.CommentLenField = 5;
  TZipBuilder sfx = TwoFiles();
  // The stub is 302 bytes long. With adjusted offsets the first local header is recorded at 302;
  // in the unadjusted variant below it is recorded at 0, and the reader must find the difference
  // itself and warn with 160.
  sfx.Prefix = "MZ" + std::string(300, 's');
  TZipBuilder unadjusted = sfx;
  unadjusted.AdjustOffsets = false;
  TZipBuilder badSig = TwoFiles();
  std::string badSigBytes = badSig.Build();
  // Start of the second central record: the first one's position, plus 46 fixed bytes, plus the 5
  // of "a.txt". It has no extra field or comment to add. Changing the byte there spoils the
  // signature's 'P'.
  const size_t second = badSigBytes.find(std::string("PK\x01\x02", 4)) + 46 + 5;
  badSigBytes[second] = 'X';
  const std::string two = TwoFiles().Build();
  std::string truncated = two;  // the last record's name runs past the end of the file
  // Bytes 28 and 29 of a central record hold the name length, low byte first, so these two make it
  // 0x2000, or 8192 bytes.
  truncated[second + 28] = '\x00';
  truncated[second + 29] = '\x20';
  TZipBuilder hostileCount = TwoFiles();
  // 65534 is the largest count that is not the 0xFFFF marker for Zip64, so the reader takes it at
  // face value and runs out of records after two.
  hostileCount.TotalEntriesField = 0xFFFE;
  TZipBuilder hugeSize = TwoFiles();
  hugeSize.CentralSizeField = 0x7FFFFFF0;

  const TLoadCase cases[] = {
      {"end record alone", TZipBuilder().Build(), 0, 0, 0},
      {"two files", two, 0, 2, 0},
      {"comment", withComment.Build(), 0, 2, 0},
      {"comment and garbage", garbage.Build(), 159, 2, 1},
      {"false comment length", falseLen.Build(), 159, 0, 1},
      {"stub, adjusted offsets", sfx.Build(), 0, 2, 0},
      {"stub, offsets not adjusted", unadjusted.Build(), 160, 2, 1},
      {"no end record", std::string(70000, 'z'), 105, 0, 1},
      {"shorter than an end record", "PK\x05\x06", 105, 0, 1},
      {"bad central signature", badSigBytes, 34, 1, 1},
      {"truncated record", truncated, 31, 1, 1},
      {"entry count beyond the file", hostileCount.Build(), 31, 2, 1},
      {"central size beyond the file", hugeSize.Build(), 160, 2, 1},
  };
  for (const TLoadCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // The folder and the component are new for each case, so no code, message or listing carries
    // over from the one before.
    TTempDir dir;
    TZipFixture f;
    f.Zip.SetUnattended(true);
    f.Load(dir.Write("t.zip", c.Bytes));
    EXPECT_EQ(f.Zip.ErrCode(), c.ErrCode);
    EXPECT_EQ(f.Zip.Count(), c.Count);
    // For a clean load this asks that no message with code 0 was sent; otherwise the error must be
    // reported exactly as often as the table says.
    EXPECT_EQ(f.CountCode(c.ErrCode), c.ErrCode ? c.WarnCount : 0);
    EXPECT_TRUE(f.Ui.Dialogs.empty());
    if (c.ErrCode == 0) {
      EXPECT_EQ(f.Zip.ErrMessage(), u"Success");
    }
  }
}

TEST(ZMDirectory, CommentIsReadAndGarbageIgnored) {
  TZipBuilder b = TwoFiles();
  b.Comment = "hello";
  b.Trailer = std::string(40, '\0');
  TTempDir dir;
  TZipFixture f;
  f.Zip.SetUnattended(true);
  f.Load(dir.Write("t.zip", b.Build()));
  EXPECT_EQ(f.Zip.ZipComment(), "hello");
  // The size counts the archive up to the end of its comment, so the 40 zero bytes after it are
  // left out.
  EXPECT_EQ(f.Zip.Body().ZipFileSize(), int64_t(b.Build().size()) - 40);
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"a.txt", "dir/b.txt"}));
}

// Unattended mode is not set here, so the same error 105 that LoadCases gets silently must appear
// as one dialog, under the title the fixture gave the user interface.
TEST(ZMDirectory, NotAZipShowsADialogAttended) {
  TTempDir dir;
  TZipFixture f;
  f.Load(dir.Write("text.zip", "just some text, certainly not an archive\n"));
  EXPECT_EQ(f.Zip.ErrCode(), 105);
  EXPECT_EQ(f.Zip.Count(), 0);
  ASSERT_EQ(f.Ui.Dialogs.size(), 1u);
  EXPECT_EQ(f.Ui.Dialogs[0].Request.Text, u"This archive is not a valid Zip archive");
  EXPECT_EQ(f.Ui.Dialogs[0].Request.Caption, u"Quillon");
}

// The code and message are set, but no dialog appears even though unattended mode is off. The name
// is kept and the directory update still fires once, with an empty listing.
TEST(ZMDirectory, MissingFileIsNotAnError) {
  TTempDir dir;
  TZipFixture f;
  f.Load(dir.File("missing.zip"));
  EXPECT_EQ(f.Zip.ErrCode(), 86);
  EXPECT_EQ(f.Zip.ErrMessage(), u"Input file does not exist");
  EXPECT_EQ(f.Zip.Count(), 0);
  EXPECT_TRUE(f.Ui.Dialogs.empty());
  EXPECT_EQ(f.DirUpdates, 1);
  EXPECT_EQ(ToUtf8(f.Zip.ZipFileName()), dir.File("missing.zip"));
}

TEST(ZMDirectory, Zip64ExtraFieldNeedsVersion45) {
  // The block holds the uncompressed size first. Both 32-bit fields in the central record are set
  // to 0xFFFFFFFF, which sends the reader to this block for the real values.
  std::string z64;
  Put64(z64, 5000000000ULL);  // uncompressed
  Put64(z64, 4900000000ULL);  // compressed
  for (uint16_t needed : {45, 20}) {
    SCOPED_TRACE(needed);
    TZipBuilder b;
    b.Add({.Name = "big.bin",
           .Data = "x",
           .Needed = needed,
           .CentralExtra = Extra(1, z64),
           .CSizeField = 0xFFFFFFFF,
           .USizeField = 0xFFFFFFFF});
    TTempDir dir;
    TZipFixture f;
    f.Load(dir.Write("t.zip", b.Build()));
    ASSERT_EQ(f.Zip.Count(), 1);
    // With version 20 the block is not used, and the sizes come out as 0 rather than as the
    // 0xFFFFFFFF markers.
    EXPECT_EQ(f.Zip.DirEntry(0)->UncompressedSize(), needed == 45 ? 5000000000LL : 0);
    EXPECT_EQ(f.Zip.DirEntry(0)->CompressedSize(), needed == 45 ? 4900000000LL : 0);
  }
  // A block too short for a value it must hold.
  TZipBuilder b;
  // Twelve bytes hold the whole uncompressed size but only half of the compressed one, which gives
  // error 136.
  b.Add({.Name = "big.bin",
         .Data = "x",
         .Needed = 45,
         .CentralExtra = Extra(1, z64.substr(0, 12)),
         .CSizeField = 0xFFFFFFFF,
         .USizeField = 0xFFFFFFFF});
  TTempDir dir;
  TZipFixture f;
  f.Zip.SetUnattended(true);
  f.Load(dir.Write("t.zip", b.Build()));
  EXPECT_EQ(f.Zip.ErrCode(), 136);
}

TEST(ZMDirectory, Zip64EndRecords) {
  TZipBuilder b = TwoFiles();
  // The ordinary end record then carries only 0xFFFF and 0xFFFFFFFF markers, so the two names can
  // be listed only by following the locator to the Zip64 record.
  b.Zip64EOC = true;
  TTempDir dir;
  TZipFixture f;
  f.Load(dir.Write("t.zip", b.Build()));
  EXPECT_EQ(f.Zip.ErrCode(), 0);
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"a.txt", "dir/b.txt"}));
  EXPECT_TRUE(f.Zip.Body().Current()->Z64());
}

TEST(ZMDirectory, NameDecoding) {
  const std::string oemName = "caf\x82.txt";   // é in code page 850
  const std::string ansiName = "caf\xE9.txt";  // é in code page 1252
  // The high byte of MadeBy is the host system: 20 is host 0 (MS-DOS), 0x0B32 is host 11 (NTFS)
  // with version 50, and 0x031E is host 3 (Unix). The same é is therefore byte 0x82 in the first
  // two and 0xE9 in the third. In the last row the block announces 8 data bytes but is cut to 4,
  // so it is ignored and the plain name stands.
  struct {
    const char* Label;
    TEntrySpec Spec;
    const char* Expected;
  } cases[] = {
      {"ascii", {.Name = "plain/name.txt"}, "plain/name.txt"},
      {"MS-DOS host, byte above 126", {.Name = oemName, .MadeBy = 20}, "café.txt"},
      {"NTFS 5.0 host", {.Name = oemName, .MadeBy = 0x0B32}, "café.txt"},
      {"Unix host uses the ANSI code page", {.Name = ansiName, .MadeBy = 0x031E}, "café.txt"},
      {"Unix host, UTF-8 bytes without bit 11", {.Name = "ma\xC3\xA7\xC3\xA3.txt"}, "maçã.txt"},
      {"bit 11: UTF-8", {.Name = "ma\xC3\xA7\xC3\xA3.txt", .Flag = 0x0800}, "maçã.txt"},
      {"bit 11 with invalid UTF-8 falls back to ANSI",
       {.Name = ansiName, .Flag = 0x0800},
       "café.txt"},
      {"Unicode Path, right CRC",
       {.Name = "x.txt", .CentralExtra = UnicodeBlock(0x7075, "x.txt", "\xC3\xA7.txt")},
       "ç.txt"},
      {"Unicode Path, wrong CRC",
       {.Name = "x.txt", .CentralExtra = UnicodeBlock(0x7075, "x.txt", "\xC3\xA7.txt", 1234)},
       "x.txt"},
      {"Unicode Path block running past the extra field",
       {.Name = "x.txt", .CentralExtra = UnicodeBlock(0x7075, "x.txt", "abc").substr(0, 8)},
       "x.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TZipBuilder b;
    b.Add(c.Spec);
    TTempDir dir;
    TZipFixture f;
    f.Load(dir.Write("t.zip", b.Build()));
    ASSERT_EQ(f.Zip.Count(), 1);
    EXPECT_EQ(ToUtf8(f.Zip.DirEntry(0)->FileName()), NativeName(c.Expected));
  }
}

TEST(ZMDirectory, FoldersAndDuplicates) {
  TZipBuilder b;
  b.Add({.Name = "dir/"})
      .Add({.Name = "dir/Read.me", .Data = "1"})
      .Add({.Name = "DIR/READ.ME", .Data = "22"});
  TTempDir dir;
  TZipFixture f;
  f.Load(dir.Write("t.zip", b.Build()));
  EXPECT_EQ(f.Zip.Count(), 2);
  EXPECT_EQ(f.Zip.DirOnlyCnt(), 1);
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"dir/Read.me", "DIR/READ.ME"}));
  // The reader numbers records in directory order, folders included, while Count and DirEntry skip
  // the hidden folder. Record 0 is thus "dir/", with an ExtIndex of -1.
  TZMZipReader* zr = f.Zip.Body().Current();
  // Lookup ignores case. Passing the previous hit continues the search after it, and the sizes 1
  // and 2 tell the two matches apart.
  TZMEntryBase* first = zr->FindName(FromUtf8(NativeName("dir/read.ME")), nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->UncompressedSize(), 1);
  TZMEntryBase* second = zr->FindName(FromUtf8(NativeName("DIR/read.me")), first);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->UncompressedSize(), 2);
  EXPECT_EQ(zr->FindName(u"dir/", nullptr), nullptr);  // folders are not listed
  EXPECT_TRUE(zr->RecAtN(0)->IsDirOnly());
  EXPECT_EQ(zr->RecAtN(0)->ExtIndex(), -1);

  // The folder entry now joins the listing, so Count rises to 3 and nothing is left to count as
  // hidden.
  f.Zip.SetUseDirOnlyEntries(true);
  EXPECT_EQ(f.Zip.Count(), 3);
  EXPECT_EQ(f.Zip.DirOnlyCnt(), 0);
  EXPECT_TRUE(f.Zip.DirEntry(0)->IsDirOnly());
}

TEST(ZMDirectory, ViewsGoDeadWhenAnotherArchiveLoads) {
  TTempDir dir;
  TZipFixture f;
  f.Load(dir.Write("a.zip", TwoFiles().Build()));
  TZMDirEntry* view = f.Zip.DirEntry(1);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->UncompressedSize(), 6);
  // The key must grow when the directory is read again, which lets a holder of an older key notice
  // the change. The view taken earlier is read only before List.
  const int key = f.Zip.Body().LockKey();
  f.Zip.List();
  EXPECT_GT(f.Zip.Body().LockKey(), key);
  EXPECT_EQ(f.Zip.DirEntry(5), nullptr);
  EXPECT_EQ(f.Zip.ErrCode(), 112);  // an index out of range is reported
  EXPECT_EQ(f.Zip.ErrMessage(), u"Index (5) outside range 0..1");
}

TEST(ZMDirectory, NtfsTimesAndExtraLookup) {
  // Layout of the NTFS block: 4 reserved bytes, then attribute 1 with a size of 24 and three
  // 8-byte times, in the order modified, accessed, created. The times differ by one unit, so a
  // swap or a rounding would show.
  std::string ntfs(4, '\0');
  Put16(ntfs, 1);
  Put16(ntfs, 24);
  Put64(ntfs, 133000000000000000ULL);
  Put64(ntfs, 133000000000000001ULL);
  Put64(ntfs, 133000000000000002ULL);
  TZipBuilder b;
  b.Add({.Name = "t.txt", .Data = "t", .CentralExtra = Extra(0x000A, ntfs)});
  TTempDir dir;
  TZipFixture f;
  f.Load(dir.Write("t.zip", b.Build()));
  TZMEntryBase* e = f.Zip.Body().Current()->RecAtN(0);
  TNTFS_Times t;
  ASSERT_EQ(e->FetchNTFSTimes(t), 1);
  EXPECT_EQ(t.MTime, 133000000000000000ULL);
  EXPECT_EQ(t.ATime, 133000000000000001ULL);
  EXPECT_EQ(t.CTime, 133000000000000002ULL);
  // The data comes back without its 4-byte tag and size header, and a tag that is absent gives an
  // empty string.
  EXPECT_EQ(e->GetExtraData(0x000A), ntfs);
  EXPECT_EQ(e->GetExtraData(0x0001), "");
  // 46 fixed bytes, 5 of name, and 36 of extra field: the 4-byte header plus 32 of data.
  EXPECT_EQ(e->CentralSize(), 46 + 5 + 36);
}

// Every byte of a small archive (Zip64 records, a Zip64 extra block, a Unicode Path block, a
// comment) set to 0x00 and to 0xFF in turn: each load ends with a listing or one of the
// reader's codes, never a crash, a hang or an allocation driven by the damaged number.
TEST(ZMDirectory, DamagedBytesEndCleanly) {
  std::string z64;
  // Only the uncompressed size is masked in this entry, so the block needs just one 8-byte value.
  Put64(z64, 7);
  TZipBuilder b;
  b.Add({.Name = "a.txt",
         .Data = "alpha",
         .Needed = 45,
         .CentralExtra = Extra(1, z64),
         .USizeField = 0xFFFFFFFF});
  b.Add({.Name = "b.txt",
         .Data = "b",
         .CentralExtra = UnicodeBlock(0x7075, "b.txt", "\xC3\xA9.txt")});
  b.Comment = "c";
  b.Zip64EOC = true;
  const std::string good = b.Build();
  // 0 belongs here because some changes do no harm, for example writing 0x00 over a byte that is
  // already 0x00.
  const std::set<int> allowed = {0, 31, 34, 46, 54, 59, 86, 105, 114, 131, 136, 159, 160};
  TTempDir dir;
  const std::string path = dir.File("m.zip");
  // One component takes all the loads in turn, so state left behind by a damaged archive would
  // show up in the next load.
  TZipFixture f;
  f.Zip.SetUnattended(true);
  for (size_t i = 0; i < good.size(); ++i) {
    for (char v : {'\x00', '\xFF'}) {
      std::string bad = good;
      bad[i] = v;
      dir.Write("m.zip", bad);
      f.Load(path);
      EXPECT_TRUE(allowed.count(f.Zip.ErrCode())) << "byte " << i << ": " << f.Zip.ErrCode();
      // No damaged count field may make the listing longer than the two entries really present.
      EXPECT_LE(f.Zip.Count(), 2);
    }
  }
}

TEST(ZMDirectory, EncodingChangeRedecodesNames) {
  TZipBuilder b;
  b.Add({.Name = "ma\xC3\xA7\xC3\xA3.txt", .Data = "m"});
  TTempDir dir;
  TZipFixture f;
  f.Load(dir.Write("t.zip", b.Build()));
  EXPECT_EQ(f.Names(), std::vector<std::string>{"maçã.txt"});
  const int updates = f.DirUpdates;
  // The stored bytes C3 A7 C3 A3 stay the same and only their reading changes: first as UTF-8,
  // here as code page 1252, and below as the OEM page 850.
  f.Zip.SetEncoding(ZeoNone);  // forced: the ANSI code page
  EXPECT_EQ(f.Names(), std::vector<std::string>{"maÃ§Ã£.txt"});
  EXPECT_GT(f.DirUpdates, updates);
  f.Zip.SetEncoding(ZeoOEM);
  EXPECT_EQ(f.Names(), std::vector<std::string>{"ma├º├ú.txt"});
  // The name index has to follow the new decoding too, or lookups would still expect the old
  // spelling.
  EXPECT_NE(f.Zip.Body().Current()->FindName(u"ma├º├ú.txt", nullptr), nullptr);
}

// The name index keeps one group per distinct name, so a name repeated many times costs no more
// than distinct names; lookups answer as before: the first entry of a name in directory order,
// duplicates in that order.
TEST(ZMDirectory, ManyEntriesOfOneName) {
  constexpr int kSame = 20000;
  TZipBuilder b;
  // Both spellings fall into one group because the index ignores case. Even records have the
  // second spelling and odd ones the first.
  for (int i = 0; i < kSame; ++i) b.Add({.Name = i % 2 ? "Dir/Same.txt" : "dir/SAME.TXT"});
  b.Add({.Name = "other.txt", .Data = "o"});
  TTempDir dir;
  TZipFixture f;
  f.Load(dir.Write("same.zip", b.Build()));
  ASSERT_EQ(f.Zip.Count(), kSame + 1);
  TZMZipReader* zr = f.Zip.Body().Current();
  TZMEntryBase* first = zr->RecAtN(0);
  EXPECT_EQ(zr->FindName(FromUtf8(NativeName("dir/same.txt")), nullptr), first);
  EXPECT_EQ(zr->FindName(FromUtf8(NativeName("DIR/SAME.TXT")), first), zr->RecAtN(1));
  EXPECT_EQ(zr->FindName(u"other.txt", nullptr), zr->RecAtN(kSame));
  // HTFirstDup answers the first entry of the group other than the one asked about: record 1 for
  // record 0, record 0 for the last, and null for a name that occurs once.
  EXPECT_EQ(zr->HTFirstDup(first), zr->RecAtN(1));
  EXPECT_EQ(zr->HTFirstDup(zr->RecAtN(kSame - 1)), first);
  EXPECT_EQ(zr->HTNextDup(zr->RecAtN(5)), zr->RecAtN(6));
  EXPECT_EQ(zr->HTNextDup(zr->RecAtN(kSame - 1)), nullptr);
  EXPECT_EQ(zr->HTFirstDup(zr->RecAtN(kSame)), nullptr);
  // Adding again changes nothing; adding a newcomer of that name answers the first one.
  EXPECT_EQ(zr->HTAdd(zr->RecAtN(7), true), nullptr);
  EXPECT_EQ(zr->HTNextDup(zr->RecAtN(7)), zr->RecAtN(8));
  // With the first entry out of the index, record 1 answers for the name. Adding with false only
  // reports that holder and leaves the index alone; adding with true puts the entry back at its
  // place in directory order, so it answers first again.
  zr->HTRemove(first);
  EXPECT_EQ(zr->FindName(FromUtf8(NativeName("dir/same.txt")), nullptr), zr->RecAtN(1));
  EXPECT_EQ(zr->HTAdd(first, false), zr->RecAtN(1));
  EXPECT_EQ(zr->FindName(FromUtf8(NativeName("dir/same.txt")), nullptr), zr->RecAtN(1));
  EXPECT_EQ(zr->HTAdd(first, true), zr->RecAtN(1));
  EXPECT_EQ(zr->FindName(FromUtf8(NativeName("dir/same.txt")), nullptr), first);
}
