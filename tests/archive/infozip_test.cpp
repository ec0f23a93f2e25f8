// Archives written at test time by Info-ZIP zip: plain, forced Zip64, split into X.z01 ...
// X.zip, and the same parts renamed to the numbered scheme X001.zip ...
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "ZipTestKit.h"

using namespace ziptest;

namespace {

// Deterministic, poorly compressible content.
std::string Content(int seed, size_t size) {
  std::string s(size, '\0');
  uint32_t x = 2463534242u + uint32_t(seed) * 7919u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x);
  }
  return s;
}

class InfoZip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
  }
  // Writes `count` files under src/ and answers their contents by stored name.
  std::map<std::string, std::string> MakeTree(int count, size_t size) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < count; ++i) {
      const std::string name =
          "src/d" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".bin";
      std::filesystem::create_directories(std::filesystem::path(Dir.File(name)).parent_path());
      files[name] = Content(i, size + size_t(i % 13));
      Dir.Write(name, files[name]);
    }
    return files;
  }
  void Zip(const std::string& args) {
    const std::string cmd =
        "cd " + testing_support::ShellQuote(testing_support::HostPath(FromUtf8(Dir.Path()))) +
        " && zip -q " + args + " >/dev/null 2>&1";
    ASSERT_EQ(testing_support::RunHostCommand(cmd), 0) << cmd;
  }
  // Checks that the listing holds exactly the files with their sizes and CRCs.
  void ExpectListing(TZipFixture& f, const std::map<std::string, std::string>& files, int dirs) {
    EXPECT_EQ(f.Zip.ErrCode(), 0) << ToUtf8(f.Zip.ErrMessage());
    ASSERT_EQ(f.Zip.Count(), int(files.size()));
    EXPECT_EQ(f.Zip.DirOnlyCnt(), dirs);
    for (int i = 0; i < f.Zip.Count(); ++i) {
      TZMDirEntry* e = f.Zip.DirEntry(i);
      const auto it = files.find(SlashedName(e->FileName()));
      ASSERT_NE(it, files.end()) << ToUtf8(e->FileName());
      EXPECT_EQ(e->UncompressedSize(), int64_t(it->second.size()));
      EXPECT_EQ(e->CRC32(), ZMCrc32(0, it->second.data(), it->second.size()));
    }
  }
  TTempDir Dir;
};

}  // namespace

TEST_F(InfoZip, PlainAndForcedZip64) {
  const auto files = MakeTree(20, 3000);
  Zip("-r plain.zip src");
  Zip("-r -fz z64.zip src");
  for (const char* name : {"plain.zip", "z64.zip"}) {
    SCOPED_TRACE(name);
    TZipFixture f;
    f.Load(Dir.File(name));
    ExpectListing(f, files, 8);
    EXPECT_TRUE(f.Ui.Dialogs.empty());
  }
  TZipFixture f;
  f.Load(Dir.File("z64.zip"));
  EXPECT_TRUE(f.Zip.Body().Current()->Z64());
}

TEST_F(InfoZip, SplitArchiveWithDirectoryAcrossParts) {
  // Enough entries for a central directory larger than one 64 KiB part.
  const auto files = MakeTree(1500, 100);
  Zip("-r -s 64k split.zip src");
  ASSERT_TRUE(std::filesystem::exists(Dir.File("split.z01")));
  // A middle part leads to the last one only when both carry the same MS-DOS time stamp (two
  // seconds apart are two stamps): the parts get the one time that a writer finishing within
  // the same two seconds leaves, then the first part an older one.
  auto stamp = [&](const char* part, time_t when) {
    utimbuf t{when, when};
    ASSERT_EQ(::utime(Dir.File(part).c_str(), &t), 0);
  };
  for (const char* part : {"split.z01", "split.z02", "split.zip"}) stamp(part, 1700000000);
  for (const char* open : {"split.zip", "split.z01"}) {
    SCOPED_TRACE(open);
    TZipFixture f;
    f.Load(Dir.File(open));
    ExpectListing(f, files, 8);
    TZMZipReader* zr = f.Zip.Body().Current();
    EXPECT_GT(zr->TotalDisks(), 2);
    EXPECT_TRUE(f.Zip.Body().IsSpanned());
    EXPECT_EQ(zr->Numbering(), TZipNumberScheme::ZnsExt);
  }
  stamp("split.z01", 1700000000 - 60);
  {
    SCOPED_TRACE("split.z01 of another time");
    TZipFixture f;
    f.Load(Dir.File("split.z01"));
    EXPECT_EQ(f.Zip.ErrCode(), int(ZS_NoValidZip)) << ToUtf8(f.Zip.ErrMessage());
    EXPECT_EQ(f.Zip.Count(), 0);
  }
  {
    SCOPED_TRACE("split.z01 of another time, any time allowed");
    TZipFixture f;
    f.Zip.SetSpanOptions(TZMSpanOpts{SpAnyTime});
    f.Load(Dir.File("split.z01"));
    ExpectListing(f, files, 8);
  }
}

TEST_F(InfoZip, NumberedPartsFoundFromTheBaseName) {
  const auto files = MakeTree(400, 300);
  Zip("-r -s 64k split.zip src");
  // Rename split.z01, split.z02, ..., split.zip to arch001.zip, arch002.zip, ... with one time.
  std::vector<std::string> parts;
  for (int n = 1;; ++n) {
    const std::string z = Dir.File("split.z" + std::string(n < 10 ? "0" : "") + std::to_string(n));
    if (!std::filesystem::exists(z)) break;
    parts.push_back(z);
  }
  parts.push_back(Dir.File("split.zip"));
  ASSERT_GE(parts.size(), 2u);
  for (size_t i = 0; i < parts.size(); ++i) {
    char num[24];
    std::snprintf(num, sizeof num, "%03zu", i + 1);
    const std::string to = Dir.File(std::string("arch") + num + ".zip");
    std::filesystem::rename(parts[i], to);
    utimbuf t{1700000000, 1700000000};
    ::utime(to.c_str(), &t);
  }
  char last[24];
  std::snprintf(last, sizeof last, "%03zu", parts.size());
  {
    SCOPED_TRACE("missing arch.zip");
    TZipFixture f;
    f.Load(Dir.File("arch.zip"));
    ExpectListing(f, files, 8);
    EXPECT_EQ(ToUtf8(f.Zip.Body().Current()->ArchiveName()),
              Dir.File(std::string("arch") + last + ".zip"));
    EXPECT_EQ(f.Zip.Body().Current()->Numbering(), TZipNumberScheme::ZnsName);
  }
  {
    SCOPED_TRACE("a middle part");
    TZipFixture f;
    f.Load(Dir.File("arch001.zip"));
    ExpectListing(f, files, 8);
    EXPECT_EQ(ToUtf8(f.Zip.Body().Current()->ArchiveName()), Dir.File("arch.zip"));
  }
  {
    SCOPED_TRACE("parts with different times");
    utimbuf t{1600000000, 1600000000};
    ::utime(Dir.File("arch002.zip").c_str(), &t);
    TZipFixture f;
    f.Zip.SetUnattended(true);
    f.Load(Dir.File("arch.zip"));
    EXPECT_EQ(f.Zip.ErrCode(), 86);
    EXPECT_EQ(f.Zip.Count(), 0);
  }
}

// An entry over 4 GiB (a sparse file of zeros): Info-ZIP writes Zip64 end records that the
// plain end record does not need. The archive is valid: it loads without a warning or a dialog
// (the updater would show one), and quillon-zip lists and extracts it with status 0.
TEST_F(InfoZip, EntryOverFourGibibytes) {
  constexpr uintmax_t kSize = 4500000000u;
  std::error_code ec;
  const auto space = std::filesystem::space(Dir.Path(), ec);
  if (ec || space.available < kSize + (uintmax_t(1) << 30))
    GTEST_SKIP() << "not enough free disk for a 4.5 GB file";
  std::filesystem::create_directories(Dir.File("src"));
  std::filesystem::resize_file(Dir.Write("src/huge.bin", ""), kSize);
  Zip("-1 -j big.zip src/huge.bin");
  std::filesystem::remove(Dir.File("src/huge.bin"));
  {
    TZipFixture f;
    f.Load(Dir.File("big.zip"));
    EXPECT_EQ(f.Zip.ErrCode(), 0) << ToUtf8(f.Zip.ErrMessage());
    EXPECT_TRUE(f.Ui.Dialogs.empty());
    ASSERT_EQ(f.Zip.Count(), 1);
    EXPECT_EQ(f.Zip.DirEntry(0)->UncompressedSize(), int64_t(kSize));
  }
#ifndef _WIN32  // the program of this system, run from the host's shell
  const std::string program = testing_support::ShellQuote(QUILLON_ZIP_PROGRAM);
  const std::string dir =
      testing_support::ShellQuote(testing_support::HostPath(FromUtf8(Dir.Path())));
  EXPECT_EQ(testing_support::RunHostCommand(program + " list " + dir + "/big.zip >/dev/null"), 0);
  EXPECT_EQ(testing_support::RunHostCommand(program + " extract -d " + dir + "/out " + dir +
                                            "/big.zip >/dev/null"),
            0);
  EXPECT_EQ(std::filesystem::file_size(Dir.File("out/huge.bin"), ec), kSize);
  std::filesystem::remove(Dir.File("out/huge.bin"), ec);
#endif
}
