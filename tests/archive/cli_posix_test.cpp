// The quillon-zip program on hostile input, through the host's shell: an interrupt during a long
// extraction, a deep name under a 1 MiB stack, and what it prints for unusable names.
#include <gtest/gtest.h>

#include "archive/messages/ZMMsg.h"
#include "extract_support.h"

using namespace extract_test;

namespace {

const std::string kProgram = QUILLON_ZIP_PROGRAM;

// A deflated entry of `mib` MiB of zeros, streamed so the test never holds it whole.
std::string ZerosZip(const std::string& name, int mib) {
  const std::string block(1 << 20, '\0');
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string packed, out(1 << 16, '\0');
  uLong crc = crc32(0, nullptr, 0);
  for (int i = 0; i < mib; ++i) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), uInt(block.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    z.avail_in = uInt(block.size());
    const int flush = i + 1 == mib ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = uInt(out.size());
      deflate(&z, flush);
      packed.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  const uint32_t size = uint32_t(mib) << 20;
  std::string zip, central;
  auto header = [&](std::string& s, uint32_t sig, bool isCentral) {
    Put32(s, sig);
    if (isCentral) Put16(s, 20);
    Put16(s, 20);
    Put16(s, 0);
    Put16(s, 8);
    Put32(s, 0x58A17C20);
    Put32(s, uint32_t(crc));
    Put32(s, uint32_t(packed.size()));
    Put32(s, size);
    Put16(s, uint32_t(name.size()));
    Put16(s, 0);
    if (isCentral) {
      Put32(s, 0);  // comment length, disk
      Put16(s, 0);  // internal attributes
      Put32(s, 0x20);
      Put32(s, 0);  // offset of the local header
    }
    s += name;
  };
  header(zip, 0x04034B50, false);
  zip += packed;
  header(central, 0x02014B50, true);
  const uint32_t cdAt = uint32_t(zip.size());
  zip += central;
  Put32(zip, 0x06054B50);
  Put32(zip, 0);
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, uint32_t(central.size()));
  Put32(zip, cdAt);
  Put16(zip, 0);
  return zip;
}

int Shell(const std::string& command, std::string& output) {
  return testing_support::RunHostCapture(command, output);
}

// Runs quillon-zip in the background and sends it `signal` once it handles interrupts (it
// catches both SIGINT and SIGTERM: bits 2 and 15 of SigCgt, set one after the other) and
// `ready` (a shell condition) holds; prints "status N" with its exit status.
std::string SignalScript(const std::string& args, const fs::path& log, const std::string& signal,
                         const std::string& ready) {
  return Quote(kProgram) + " " + args + " >" + Quote(log) +
         " 2>&1 & pid=$!; n=0; "
         "until [ $(( (0x$(awk '/^SigCgt/{print $2}' /proc/$pid/status 2>/dev/null || echo 0) "
         "& 0x4002) == 0x4002 )) -eq 1 ] && " +
         ready +
         " || [ $n -ge 6000 ]; do sleep 0.005; n=$((n+1)); done; "
         "kill -s " +
         signal + " $pid; wait $pid; echo \"status $?\"";
}

}  // namespace

// SIGINT and SIGTERM cancel through the component, whenever they come: while the directory is
// read, between small files, in the middle of a large one. One status (5) every time, never a
// verdict on the archive, and no file left under a temporary name.
TEST(QuillonZipCli, InterruptCancelsTheExtractionWithOneStatus) {
  TTempDir tmp;
  WriteFile(tmp.Path / "big.zip", ZerosZip("big.bin", 384));
  std::vector<TZipItem> many;
  for (int i = 0; i < 200000; ++i)
    many.push_back({"d" + std::to_string(i % 100) + "/f" + std::to_string(i), "x", 0});
  WriteFile(tmp.Path / "many.zip", BuildZip(many));
  struct {
    const char* Moment;
    const char* Archive;
    bool WaitForFile;  // signalled once something shows up in the destination
  } cases[] = {
      {"as soon as it handles interrupts (reading the directory)", "many.zip", false},
      {"between small files", "many.zip", true},
      {"in the middle of a large file", "big.zip", true},
  };
  for (const auto& c : cases) {
    for (const char* signal : {"INT", "TERM"}) {
      SCOPED_TRACE(std::string(c.Moment) + ", SIG" + signal);
      const fs::path out = tmp.Path / "out";
      fs::remove_all(out);
      fs::create_directories(out);
      const std::string ready = c.WaitForFile ? "[ -n \"$(ls -A " + Quote(out) + ")\" ]" : "true";
      std::string output;
      ASSERT_EQ(Shell(SignalScript("extract -d " + Quote(out) + " " + Quote(tmp.Path / c.Archive),
                                   tmp.Path / "log", signal, ready),
                      output),
                0);
      EXPECT_EQ(output, "status 5\n") << ReadFile(tmp.Path / "log");
      for (auto& e : fs::recursive_directory_iterator(out))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
      if (c.Archive == std::string("big.zip")) {
        EXPECT_TRUE(fs::is_empty(out));
      }
    }
  }
}

// The exit statuses of an extraction: 0 when entries were left out only by the user's choice,
// 1 when any was skipped because of an error (the others are extracted), 3 when the archive
// cannot be read, 4 when an error stopped the run. The component's code and message are printed.
TEST(QuillonZipCli, ExitStatuses) {
  TTempDir tmp;
  const fs::path src = tmp.Path / "src";
  WriteFile(src / "secret.txt", "secret");
  ASSERT_TRUE(Shell("cd " + Quote(src) + " && zip -q -0 -P right " + Quote(tmp.Path / "pw.zip") +
                    " secret.txt"));
  TZipItem badCrc("bad.txt", Content(5000, 1, true)), badCrc2("bad2.txt", "short", 0);
  badCrc.BadCrc = badCrc2.BadCrc = true;
  TZipItem damaged("damaged.txt", Content(50000, 2, true));
  damaged.CorruptData = true;
  WriteFile(tmp.Path / "all-bad.zip", BuildZip({badCrc, badCrc2}));
  WriteFile(tmp.Path / "one-bad.zip", BuildZip({{"a.txt", "a"}, badCrc, {"b.txt", "b"}}));
  WriteFile(tmp.Path / "empty-name.zip", BuildZip({{"", "lost"}}));
  WriteFile(tmp.Path / "good.zip", BuildZip({{"a.txt", "a"}, {"b.txt", "b"}}));
  WriteFile(tmp.Path / "damaged.zip", BuildZip({{"a.txt", "a"}, damaged, {"b.txt", "b"}}));
  WriteFile(tmp.Path / "not-a-zip.zip", std::string(5000, 'x'));
  WriteFile(tmp.Path / "existing" / "a.txt", "old");
  struct {
    const char* Name;
    std::string Args;
    const char* Into;  // destination below tmp
    int Status;
    const char* Printed;  // a part of what it prints
  } cases[] = {
      {"every entry damaged", "all-bad.zip", "o1", 1, "skipped: bad2.txt (24: CRC error"},
      {"one of several damaged", "one-bad.zip", "o2", 1, "extracted: b.txt"},
      {"an only entry without a name", "empty-name.zip", "o3", 1, "skipped:  (26:"},
      {"wrong password", "-P wrong pw.zip", "o4", 1, "skipped: secret.txt"},
      {"all of them excluded", "-x '*.txt' good.zip", "o5", 0, "skipped: *.* (102"},
      {"one of them excluded", "-x a.txt good.zip", "o6", 0, "extracted: b.txt"},
      {"existing file kept without -o", "good.zip", "existing", 0,
       "skipped: a.txt (92: Cannot overwrite"},
      {"a spec naming nothing", "good.zip c.txt", "o7", 1, "skipped: c.txt (102"},
      {"a damaged stream stops the run", "damaged.zip", "o8", 4, "[161] ZLib Error: Data error"},
      {"not an archive", "not-a-zip.zip", "o9", 3, "not-a-zip.zip"},
      {"missing archive", "missing.zip", "o10", 3, "[86]"},
      {"no archive named", "", "o11", 2, "usage:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string output;
    const int status = Shell("cd " + Quote(tmp.Path) + " && " + Quote(kProgram) + " extract -d " +
                                 Quote(tmp.Path / c.Into) + " " + c.Args + " 2>&1",
                             output);
    EXPECT_EQ(status, c.Status) << output;
    EXPECT_NE(output.find(c.Printed), std::string::npos) << output;
  }
  EXPECT_EQ(ReadFile(tmp.Path / "existing" / "a.txt"), "old");
  EXPECT_EQ(Tree(tmp.Path / "o2"),
            (std::map<std::string, std::string>{{"a.txt", "a"}, {"b.txt", "b"}}));
}

// A name 32,000 folders deep under a 1 MiB stack (a Windows main thread's): refused with the
// invalid-path code, in well under 64 MiB, nothing made.
TEST(QuillonZipCli, DeepNameUnderAOneMebibyteStack) {
  TTempDir tmp;
  std::string deep;
  for (int i = 0; i < 32000; ++i) deep += "a/";
  WriteFile(tmp.Path / "deep.zip", BuildZip({{"first.txt", "1"}, {deep + "f.txt", "never"}}));
  std::string output;
  const int status =
      Shell("ulimit -s 1024 && /usr/bin/time -f 'rss %M' " + Quote(kProgram) + " extract -d " +
                Quote(tmp.Path / "out") + " " + Quote(tmp.Path / "deep.zip") + " 2>&1",
            output);
  EXPECT_EQ(status, 4) << output;  // the invalid path stops the run
  const size_t at = output.rfind("rss ");
  ASSERT_NE(at, std::string::npos) << output;
  EXPECT_LT(std::stol(output.substr(at + 4)), 64 * 1024) << "KiB";
  EXPECT_EQ(Tree(tmp.Path / "out"), (std::map<std::string, std::string>{{"first.txt", "1"}}));
  EXPECT_FALSE(fs::exists(tmp.Path / "out" / "a"));
}

// Each entry is printed under its own name: an entry without a usable name is reported as
// skipped, never as extracted under the previous entry's name, and control characters in a name
// are shown escaped (a zero byte once cut the line).
TEST(QuillonZipCli, PrintsEachEntrysOwnName) {
  TTempDir tmp;
  WriteFile(tmp.Path / "n.zip", BuildZip({{"first.txt", "1"},
                                          {"", "lost"},
                                          {".", "dot"},
                                          {std::string("\0\0b\x7F", 4), "zeros"},
                                          {"last.txt", "2"}}));
  std::string output;
  EXPECT_EQ(Shell(Quote(kProgram) + " extract -d " + Quote(tmp.Path / "out") + " " +
                      Quote(tmp.Path / "n.zip"),
                  output),
            1);
  EXPECT_EQ(output,
            "extracted: first.txt\n"
            "extracted: last.txt\n"
            "skipped:  (26: Invalid Filename: '')\n"
            "skipped: . (26: Invalid Filename: '.')\n"
            "skipped: \\x00\\x00b\\x7F (26: Invalid Filename: '\\x00\\x00b\\x7F')\n");
}
