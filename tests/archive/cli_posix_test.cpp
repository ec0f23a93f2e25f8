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

}  // namespace

// SIGINT and SIGTERM cancel through the component: the file being written is removed, nothing
// is left in the destination, and the program exits with the cancel's code.
TEST(QuillonZipCli, InterruptCancelsTheExtraction) {
  TTempDir tmp;
  WriteFile(tmp.Path / "big.zip", ZerosZip("big.bin", 384));
  for (const char* signal : {"INT", "TERM"}) {
    SCOPED_TRACE(signal);
    const fs::path out = tmp.Path / (std::string("out-") + signal);
    fs::create_directories(out);
    // Started in the background; signalled as soon as its temporary file shows up.
    const std::string script = Quote(kProgram) + " extract -d " + Quote(out) + " " +
                               Quote(tmp.Path / "big.zip") + " >" + Quote(tmp.Path / "log") +
                               " 2>&1 & pid=$!; n=0; "
                               "while [ -z \"$(ls -A " +
                               Quote(out) +
                               ")\" ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done; "
                               "kill -s " +
                               signal + " $pid; wait $pid; echo \"status $?\"";
    std::string output;
    ASSERT_EQ(Shell(script, output), 0);
    EXPECT_EQ(output, "status " + std::to_string(ZS_UserAbort) + "\n")
        << ReadFile(tmp.Path / "log");
    EXPECT_TRUE(fs::is_empty(out));
  }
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
  EXPECT_EQ(status, ZS_InvalidPath) << output;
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
                      Quote(tmp.Path / "n.zip") + " 2>&1",
                  output),
            0);
  EXPECT_EQ(output,
            "extracted: first.txt\n"
            "extracted: last.txt\n"
            "skipped:  (26: Invalid Filename: '')\n"
            "skipped: . (26: Invalid Filename: '.')\n"
            "skipped: \\x00\\x00b\\x7F (26: Invalid Filename: '\\x00\\x00b\\x7F')\n");
}
