// Extraction with worker threads decoding ahead must be indistinguishable from the sequential
// run: the same events in the same order (progress, messages, skips), the same result, lists
// and error text, and the same files with the same times, also when an entry fails, the run is
// stopped from the progress handler or cancelled.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>

#include "archive/ZipMgr.h"
#include "archive/extract/ZMDecodeAhead.h"
#include "archive/messages/ZMMsg.h"
#include "core/Format.h"
#include "core/Text.h"
#include "extract_support.h"
#include "platform/Env.h"

namespace {

using namespace extract_test;

String U(const fs::path& p) { return FromUtf8(p.string()); }

// What a run shows from outside.
struct TRunRecord {
  std::vector<std::string> Events;
  int Result = 0;
  std::string ErrMessage;
  std::vector<std::string> Extracted, Skipped;
  std::map<std::string, std::string> Files;
  std::map<std::string, int64_t> Times;

  bool operator==(const TRunRecord&) const = default;
};

// Stops the run (progress Stop flag) or cancels it at the n-th new file; 0 never.
struct TInterrupt {
  int StopAt = 0;
  int CancelAt = 0;
};

// The last-write time of a file as the system keeps it (FILETIME units).
int64_t ModifiedTime(const fs::path& p) {
  platform::TFileTimes times;
  EXPECT_EQ(platform::Env::Default().GetFileTimes(p.u16string(), times), 0) << p;
  return int64_t(times.Modified);
}

TRunRecord Extract(const fs::path& archive, const fs::path& dest, TInterrupt interrupt) {
  TRunRecord rec;
  TZipManager zm;
  zm.SetUnattended(true);
  zm.SetVerbose(true);
  zm.SetTrace(true);
  zm.SetZipFileName(U(archive));
  zm.SetExtrOptions(TZMExtrOpts{ExtrDirNames, ExtrForceDirs, ExtrOverWrite});
  zm.SetExtrBaseDir(U(dest));
  int newFiles = 0;
  zm.OnProgress = [&](TCustomZipManager*, TZMProgressDetails& d) {
    rec.Events.push_back("progress " + std::to_string(int(d.Order())) + " " + ToUtf8(d.ItemName()) +
                         " " + std::to_string(d.ItemNumber()) + " " + std::to_string(d.ItemSize()) +
                         " " + std::to_string(d.ItemPosition()) + " " +
                         std::to_string(d.TotalPosition()) + " " +
                         std::to_string(d.BytesWritten()) + " " + std::to_string(d.Delta()));
    if (d.Order() == TZMProgressType::NewFile) {
      ++newFiles;
      if (newFiles == interrupt.StopAt) d.SetStop(true);
      if (newFiles == interrupt.CancelAt) zm.SetCancel(true);
    }
  };
  zm.OnMessage = [&](TCustomZipManager*, int code, const String& text) {
    rec.Events.push_back("message " + std::to_string(code) + " " + ToUtf8(text));
  };
  zm.OnSkipped = [&](TCustomZipManager*, const String& name, TZMSkipTypes type, int& err) {
    rec.Events.push_back("skipped " + ToUtf8(name) + " " + std::to_string(int(type)) + " " +
                         std::to_string(err));
  };
  zm.OnCRC32Error = [&](TCustomZipManager*, const String& name, uint32_t found, uint32_t want,
                        bool&) {
    rec.Events.push_back("crc " + ToUtf8(name) + " " + std::to_string(found) + " " +
                         std::to_string(want));
  };
  rec.Result = zm.Extract();
  rec.ErrMessage = ToUtf8(zm.ErrMessage());
  for (int i = 0; i < zm.FSpecArgs().Count(); ++i)
    rec.Extracted.push_back(ToUtf8(zm.FSpecArgs()[i]));
  for (int i = 0; i < zm.FSpecArgsExcl().Count(); ++i)
    rec.Skipped.push_back(ToUtf8(zm.FSpecArgsExcl()[i]));
  if (fs::exists(dest)) {
    rec.Files = Tree(dest);
    for (auto& e : fs::recursive_directory_iterator(dest))
      if (e.is_regular_file())
        rec.Times[fs::relative(e.path(), dest).generic_string()] = ModifiedTime(e.path());
  }
  return rec;
}

// Entries of every kind the loop handles: deflated small and large (whole-buffer and stream
// decoding), stored, empty, folders, names with "./", a local name that differs, and the
// failures that are skipped (CRC, length, a bad name).
std::vector<TZipItem> MixedItems() {
  std::vector<TZipItem> items;
  items.push_back({"./top.txt", Content(1000, 1, true)});
  items.push_back({"dir/", "", 0});
  for (int i = 0; i < 40; ++i) {
    TZipItem it("dir/sub" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".dat",
                Content(size_t(i * 997 % 70000), uint32_t(i), i % 4 != 0), i % 5 == 0 ? 0 : 8);
    it.DosTime = 0x58A17C20 + uint32_t(i);
    items.push_back(it);
  }
  items.push_back({"big/whole.txt", Content(3 << 20, 50, true)});
  items.push_back({"big/stream.txt", Content(5 << 20, 51, true)});
  items.push_back({"big/stored.bin", Content(600000, 52, false), 0});
  items.push_back({"empty.txt", ""});
  TZipItem badCrc("bad/crc.txt", Content(5000, 60, true));
  badCrc.BadCrc = true;
  items.push_back(badCrc);
  TZipItem longer("bad/length.txt", Content(5000, 61, true));
  longer.USizeDelta = -1;
  items.push_back(longer);
  items.push_back({"bad/../../out.txt", "x"});
  TZipItem local("dir/local.txt", "local name differs");
  local.LocalName = "dir/other.txt";
  items.push_back(local);
  for (int i = 0; i < 20; ++i)
    items.push_back(
        {"tail/t" + std::to_string(i) + ".txt", Content(size_t(300 + i), 70u + i, true)});
  return items;
}

struct TCase {
  const char* Name;
  std::function<std::vector<TZipItem>()> Items;
  TInterrupt Interrupt;
};

const TCase kCases[] = {
    {"mixed", MixedItems, {}},
    {"a data error stops the run",
     [] {
       auto items = MixedItems();
       TZipItem corrupt("dir/corrupt.txt", Content(20000, 80, true));
       corrupt.CorruptData = true;
       items.insert(items.begin() + 20, corrupt);
       return items;
     },
     {}},
    {"stopped from the progress handler", MixedItems, {.StopAt = 15}},
    {"cancelled", MixedItems, {.CancelAt = 25}},
};

class ExtractParallel : public ::testing::TestWithParam<TCase> {
 protected:
  void TearDown() override { TZMDecodeAhead::SetWorkers(-1); }
};

TEST_P(ExtractParallel, SameEventsAndFilesAsSequential) {
  const TCase& c = GetParam();
  TTempDir tmp;
  const fs::path zip = tmp.Path / "a.zip", dest = tmp.Path / "out";
  WriteFile(zip, BuildZip(c.Items()));
  // An existing copy with other content, as an update finds it (and a read-only file).
  auto existing = [&] {
    RemoveAll(dest);
    WriteFile(dest / "dir" / "sub1" / "f1.dat", "old");
    WriteFile(dest / "big" / "stream.txt", "old");
    WriteFile(dest / "tail" / "t3.txt", "old");
    fs::permissions(dest / "tail" / "t3.txt", fs::perms::owner_write, fs::perm_options::remove);
    // One time for the old files, so that those left in place compare equal. Set and read
    // as the system's own file times: the C runtime's conversions on Windows round to seconds.
    for (auto& e : fs::recursive_directory_iterator(dest))
      if (e.is_regular_file()) {
        platform::TFileTimes old;
        old.Modified = 126000000000000000ULL;  // 2000-04-11
        ASSERT_EQ(platform::Env::Default().SetFileTimes(e.path().u16string(), old), 0);
      }
  };
  TRunRecord sequential, parallel, parallelFresh;
  existing();
  TZMDecodeAhead::SetWorkers(0);
  sequential = Extract(zip, dest, c.Interrupt);

  existing();
  TZMDecodeAhead::SetWorkers(2);
  const int64_t takenBefore = TZMDecodeAhead::Taken();
  parallel = Extract(zip, dest, c.Interrupt);
  EXPECT_GT(TZMDecodeAhead::Taken(), takenBefore) << "no entry was decoded ahead";

  EXPECT_EQ(parallel.Result, sequential.Result);
  EXPECT_EQ(parallel.ErrMessage, sequential.ErrMessage);
  EXPECT_EQ(parallel.Extracted, sequential.Extracted);
  EXPECT_EQ(parallel.Skipped, sequential.Skipped);
  EXPECT_TRUE(parallel.Files == sequential.Files);
  EXPECT_EQ(parallel.Times, sequential.Times);
  ASSERT_EQ(parallel.Events.size(), sequential.Events.size());
  for (size_t i = 0; i < parallel.Events.size(); ++i)
    ASSERT_EQ(parallel.Events[i], sequential.Events[i]) << "event " << i;

  // Into a folder that does not exist yet the results are the same as well.
  RemoveAll(dest);
  TZMDecodeAhead::SetWorkers(0);
  sequential = Extract(zip, dest, c.Interrupt);
  RemoveAll(dest);
  TZMDecodeAhead::SetWorkers(2);
  parallelFresh = Extract(zip, dest, c.Interrupt);
  EXPECT_TRUE(parallelFresh == sequential);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractParallel, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.Name;
  for (auto& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

}  // namespace
