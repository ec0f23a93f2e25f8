/*
 * Runs the same checks over each CRC-32 routine through one table of function pointers, so a new
 * routine is covered by adding a row. Known texts fix the absolute values, and the one-table
 * reference then serves as the yardstick for lengths, alignments and chained updates. The last
 * test checks the single-byte step, which works on the raw register.
 */
#include "archive/ZMCrc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using TCrcFn = uint32_t (*)(uint32_t, const void*, size_t);

struct TImpl {
  const char* Name;
  TCrcFn Fn;
};

const TImpl kImpls[] = {
    {"reference", ZMCrc32Reference},
    {"slicing", ZMCrc32Slicing},
    {"clmul", ZMCrc32Clmul},
    {"dispatch", ZMCrc32},
};

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(gen());
  return v;
}

TEST(Crc32, KnownValues) {
  struct {
    const char* Text;
    uint32_t Crc;
  } cases[] = {
      {"", 0},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const auto& impl : kImpls)
    for (const auto& c : cases)
      EXPECT_EQ(impl.Fn(0, c.Text, std::strlen(c.Text)), c.Crc) << impl.Name << " " << c.Text;
}

// Every length around the block sizes of the fast paths, at every alignment, against the
// one-table reference.
TEST(Crc32, FastPathsAgreeWithReference) {
  const auto data = RandomBytes(4096 + 64, 7);
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t len = 0; len <= 1100; ++len) {
      // The non-zero start value shows that each routine carries a previous CRC in. The furthest
      // byte read is 15 + 1100, well inside the buffer.
      const uint32_t want = ZMCrc32Reference(0x12345678, data.data() + offset, len);
      for (const auto& impl : kImpls)
        ASSERT_EQ(impl.Fn(0x12345678, data.data() + offset, len), want)
            << impl.Name << " offset " << offset << " length " << len;
    }
  }
}

// Block-by-block updates give the CRC of the whole, whatever the cut points.
TEST(Crc32, ChainedUpdatesEqualOneUpdate) {
  const auto data = RandomBytes(300000, 11);
  const uint32_t whole = ZMCrc32Reference(0, data.data(), data.size());
  std::mt19937 gen(3);
  for (const auto& impl : kImpls) {
    uint32_t crc = 0;
    size_t pos = 0;
    while (pos < data.size()) {
      // The step can be 0, so an empty update has to return the CRC it was given.
      const size_t n = std::min<size_t>(data.size() - pos, gen() % 70000);
      crc = impl.Fn(crc, data.data() + pos, n);
      pos += n;
    }
    EXPECT_EQ(crc, whole) << impl.Name;
  }
}

TEST(Crc32, ByteStepMatchesTable) {
  // The decryptor's key update is a CRC step on the un-inverted register.
  uint32_t reg = 0xFFFFFFFF;
  // The register starts at all ones and is inverted at the end by hand, since this step does
  // neither.
  for (char c : std::string("123456789")) reg = ZMCrc32Byte(reg, uint8_t(c));
  EXPECT_EQ(~reg, 0xCBF43926u);
}

}  // namespace
