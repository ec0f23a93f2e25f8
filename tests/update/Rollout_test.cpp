#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/Text.h"
#include "update/Rollout.h"

namespace {

// 10,000 identifiers as NewIdentifier writes them (32 hex digits), fixed so that the counts do
// not change between runs.
std::vector<String> Identifiers() {
  std::vector<String> ids;
  for (uint64_t i = 0; i < 10000; ++i) {
    String text;
    for (uint64_t half : {i * 0x9E3779B97F4A7C15ull, ~i * 0xC2B2AE3D27D4EB4Full})
      for (int shift = 60; shift >= 0; shift -= 4)
        text += u"0123456789abcdef"[(half >> shift) & 15];
    ids.push_back(text);
  }
  return ids;
}

int Taking(const std::vector<String>& ids, const String& version, int percent, bool critical) {
  int n = 0;
  for (const String& id : ids) n += update::InRollout(id, version, percent, critical);
  return n;
}

TEST(Rollout, ThePercentageOfClientsThatTakeAReleaseNow) {
  const std::vector<String> ids = Identifiers();
  const struct {
    const char16_t* Version;
    int Percent;
    bool Critical;
    int Min, Max;  // clients of the 10,000 that take it
  } cases[] = {
      {u"4.2.1.0", 10, false, 900, 1100},  // 10% +- 1% of the clients
      {u"4.2.2.0", 10, false, 900, 1100},     {u"5.0.0.0", 10, false, 900, 1100},
      {u"4.2.1.0", 50, false, 4900, 5100},    {u"4.2.1.0", 1, false, 50, 150},
      {u"4.2.1.0", 100, false, 10000, 10000}, {u"4.2.1.0", 0, false, 0, 0},  // a stopped rollout
      {u"4.2.1.0", 0, true, 10000, 10000},  // critical skips the phasing
      {u"4.2.1.0", 10, true, 10000, 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Version) + " at " + std::to_string(c.Percent) + "%" +
                 (c.Critical ? " critical" : ""));
    const int n = Taking(ids, c.Version, c.Percent, c.Critical);
    EXPECT_GE(n, c.Min);
    EXPECT_LE(n, c.Max);
  }
}

TEST(Rollout, EachClientKeepsItsAnswerAndEachReleaseDrawsItsOwnClients) {
  const std::vector<String> ids = Identifiers();
  std::set<size_t> first, second;
  for (size_t i = 0; i < ids.size(); ++i) {
    const bool at10 = update::InRollout(ids[i], u"4.2.1.0", 10, false);
    // The same client and release: the same answer at every start.
    EXPECT_EQ(update::InRollout(ids[i], u"4.2.1.0", 10, false), at10);
    EXPECT_EQ(update::RolloutPlace(ids[i], u"4.2.1.0"), update::RolloutPlace(ids[i], u"4.2.1.0"));
    // Widening a rollout keeps the clients it already had.
    if (at10) {
      EXPECT_TRUE(update::InRollout(ids[i], u"4.2.1.0", 30, false));
    }
    if (at10) first.insert(i);
    if (update::InRollout(ids[i], u"4.2.2.0", 10, false)) second.insert(i);
  }
  // Another release is not offered first to the same 10%: about a tenth of them again.
  size_t both = 0;
  for (size_t i : first) both += second.count(i);
  EXPECT_LT(both, first.size() / 5);
}

TEST(Rollout, IdentifiersAreRandomHexOfThirtyTwoDigits) {
  const String a = update::NewIdentifier(), b = update::NewIdentifier();
  EXPECT_TRUE(update::IsIdentifier(a)) << ToUtf8(a);
  EXPECT_NE(a, b);
  for (const char16_t* bad :
       {u"", u"0123456789abcdef0123456789abcde", u"0123456789ABCDEF0123456789abcdef",
        u"0123456789abcdef0123456789abcdefa", u"0123456789abcdef 123456789abcdef"})
    EXPECT_FALSE(update::IsIdentifier(bad)) << ToUtf8(bad);
}

}  // namespace
