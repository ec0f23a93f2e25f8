// Archives made to hurt the extraction: names nested thousands of folders deep, entries without
// a usable name, and zip bombs whose entries share or quote each other's data.
#include <gtest/gtest.h>

#include "archive/messages/ZMMsg.h"
#include "extract_support.h"

using namespace extract_test;

namespace {

// The updater's extraction of one archive into `dest`.
struct TRun {
  TRun(const fs::path& archive, const fs::path& dest) {
    zm.SetUnattended(true);
    zm.SetZipFileName(FromUtf8(archive.string()));
    zm.SetExtrOptions(TZMExtrOpts{ExtrDirNames, ExtrForceDirs, ExtrOverWrite});
    zm.SetExtrBaseDir(FromUtf8(dest.string()));
    result = zm.Extract();
  }
  // The problem list: name -> message id.
  std::map<std::string, int> Skipped() { return ProblemList(zm); }
  std::vector<std::string> Extracted() {
    std::vector<std::string> out;
    for (int i = 0; i < zm.FSpecArgs().Count(); ++i)
      out.push_back(ziptest::SlashedName(zm.FSpecArgs()[i]));
    return out;
  }
  TZipManager zm;
  int result = 0;
};

std::string Repeat(const std::string& part, int times) {
  std::string s;
  s.reserve(part.size() * size_t(times));
  for (int i = 0; i < times; ++i) s += part;
  return s;
}

// Every file below root with its content; none when root was never made.
std::map<std::string, std::string> Files(const fs::path& root) {
  return fs::exists(root) ? Tree(root) : std::map<std::string, std::string>{};
}

// Every folder below root, by relative path.
std::vector<std::string> Folders(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(root, ec))
    if (e.is_directory()) out.push_back(fs::relative(e.path(), root).generic_string());
  return out;
}

}  // namespace

// Making the folders of a deep name is linear and never recursive: a name 32,000 folders deep
// (64 KB) is refused with the invalid-path code before anything is made, a deep name the system
// can hold is made level by level.
TEST(HostileArchive, DeepNames) {
  TTempDir tmp;
  const std::string deepOk = Repeat("d/", 50) + "x.txt";  // within MAX_PATH on Windows too
  WriteFile(tmp.Path / "ok.zip", BuildZip({{"first.txt", "1"}, {deepOk, "deep"}}));
  {
    TRun run(tmp.Path / "ok.zip", tmp.Path / "ok");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(Tree(tmp.Path / "ok"),
              (std::map<std::string, std::string>{{"first.txt", "1"}, {deepOk, "deep"}}));
  }
  const std::string tooDeep = Repeat("a/", 32000) + "f.txt";
  WriteFile(tmp.Path / "deep.zip", BuildZip({{"first.txt", "1"}, {tooDeep, "never"}}));
  TRun run(tmp.Path / "deep.zip", tmp.Path / "out");
  EXPECT_EQ(run.result, ZS_InvalidPath);
  EXPECT_EQ(run.Extracted(), (std::vector<std::string>{"first.txt"}));
  EXPECT_EQ(Folders(tmp.Path / "out"), std::vector<std::string>{});
}

// An entry without a usable name is not reported as extracted under another entry's name: it
// fails with the invalid-filename code. A folder entry naming the base folder itself ("./", as
// tools that archive "." write) stays a harmless success.
TEST(HostileArchive, EntriesWithoutAUsableName) {
  TTempDir tmp;
  WriteFile(tmp.Path / "n.zip", BuildZip({{"first.txt", "1"},
                                          {"", "lost"},
                                          {"./", ""},
                                          {".", "dot"},
                                          {"././", ""},
                                          {"last.txt", "2"}}));
  TRun run(tmp.Path / "n.zip", tmp.Path / "out");
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.Extracted(), (std::vector<std::string>{"first.txt", "./", "././", "last.txt"}));
  EXPECT_EQ(run.Skipped(),
            (std::map<std::string, int>{{"", ZS_InvalidFileName}, {".", ZS_InvalidFileName}}));
  EXPECT_EQ(Tree(tmp.Path / "out"),
            (std::map<std::string, std::string>{{"first.txt", "1"}, {"last.txt", "2"}}));
}

namespace {

// A hand-laid archive: local records at the offsets the caller gives, so entries can share or
// quote data.
struct TRawEntry {
  std::string Name;
  uint32_t Offset;    // of its local header
  uint32_t CompSize;  // as the central record states it
  uint32_t Size;      // uncompressed
  uint32_t Crc;
  uint16_t Method = 8;
};

std::string LocalHeader(const std::string& name, uint16_t method, uint32_t crc, uint32_t csize,
                        uint32_t usize) {
  std::string s;
  Put32(s, 0x04034B50);
  Put16(s, 20);
  Put16(s, 0);
  Put16(s, method);
  Put32(s, 0x58A17C20);
  Put32(s, crc);
  Put32(s, csize);
  Put32(s, usize);
  Put16(s, uint32_t(name.size()));
  Put16(s, 0);
  return s + name;
}

// `body` holds the local records and data; the central directory follows it.
std::string WithCentral(const std::string& body, const std::vector<TRawEntry>& entries) {
  std::string central;
  for (const TRawEntry& e : entries) {
    Put32(central, 0x02014B50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, 0);
    Put16(central, e.Method);
    Put32(central, 0x58A17C20);
    Put32(central, e.Crc);
    Put32(central, e.CompSize);
    Put32(central, e.Size);
    Put16(central, uint32_t(e.Name.size()));
    Put32(central, 0);
    Put32(central, 0);
    Put32(central, 0x20);
    Put32(central, e.Offset);
    central += e.Name;
  }
  std::string zip = body + central;
  Put32(zip, 0x06054B50);
  Put32(zip, 0);
  Put16(zip, uint32_t(entries.size()));
  Put16(zip, uint32_t(entries.size()));
  Put32(zip, uint32_t(central.size()));
  Put32(zip, uint32_t(body.size()));
  Put16(zip, 0);
  return zip;
}

uint32_t Crc(const std::string& s) { return ZMCrc32Reference(0, s.data(), s.size()); }

struct TBombCase {
  const char* Label;
  std::string Zip;
  std::vector<std::string> Refused;  // skipped with the data-error code
  std::map<std::string, std::string> Written;
};

std::vector<TBombCase> BombCases() {
  std::vector<TBombCase> cases;
  {
    // 1,000 central records over one deflated MiB of zeros: 20 KB that would write 1 GB.
    const std::string plain(1 << 20, '\0'), packed = RawDeflate(plain);
    const uint32_t crc = Crc(plain);
    const std::string body =
        LocalHeader("0", 8, crc, uint32_t(packed.size()), uint32_t(plain.size())) + packed;
    std::vector<TRawEntry> entries;
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
      entries.push_back(
          {std::to_string(i), 0, uint32_t(packed.size()), uint32_t(plain.size()), crc});
      names.push_back(std::to_string(i));
    }
    cases.push_back({"many entries share one stream", WithCentral(body, entries), names, {}});
  }
  {
    // The first entry's stored data quotes the second entry's whole local record, as in
    // overlapping bombs where each entry's data contains the next one's header.
    const std::string inner = LocalHeader("b", 0, Crc("inner"), 5, 5) + "inner";
    const std::string body =
        LocalHeader("a", 0, Crc(inner), uint32_t(inner.size()), uint32_t(inner.size())) + inner +
        LocalHeader("c", 0, Crc("fine"), 4, 4) + "fine";
    const uint32_t bAt = 30 + 1, cAt = uint32_t(30 + 1 + inner.size());
    cases.push_back(
        {"a local header quoted inside another entry's data",
         WithCentral(body, {{"a", 0, uint32_t(inner.size()), uint32_t(inner.size()), Crc(inner), 0},
                            {"b", bAt, 5, 5, Crc("inner"), 0},
                            {"c", cAt, 4, 4, Crc("fine"), 0}}),
         {"a", "b"},
         {{"c", "fine"}}});
  }
  {
    // Data said to run on into the central directory.
    const std::string body = LocalHeader("ok", 0, Crc("good"), 4, 4) + "good" +
                             LocalHeader("long", 0, Crc("data"), 4, 4) + "data";
    cases.push_back(
        {"data running into the central directory",
         WithCentral(body, {{"ok", 0, 4, 4, Crc("good"), 0}, {"long", 36, 200, 4, Crc("data"), 0}}),
         {"long"},
         {{"ok", "good"}}});
  }
  return cases;
}

}  // namespace

// Entries whose data overlaps another entry's or the central directory are refused with the
// data-error code (Info-ZIP's rule since CVE-2019-13232); their neighbours are unaffected.
TEST(HostileArchive, OverlappingEntriesAreRefused) {
  for (const TBombCase& c : BombCases()) {
    SCOPED_TRACE(c.Label);
    TTempDir tmp;
    WriteFile(tmp.Path / "bomb.zip", c.Zip);
    TRun run(tmp.Path / "bomb.zip", tmp.Path / "out");
    EXPECT_EQ(run.result, 0);
    std::map<std::string, int> refused;
    for (const std::string& n : c.Refused) refused[n] = ZS_ZipDataError;
    EXPECT_EQ(run.Skipped(), refused);
    EXPECT_EQ(Files(tmp.Path / "out"), c.Written);
    // Still listed: the directory reader reports what is there.
    EXPECT_EQ(run.zm.Count(), int(c.Refused.size() + c.Written.size()));
  }
}
