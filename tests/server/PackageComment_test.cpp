/*
 * Checks ParsePackageComment against a table of accepted and refused comment texts, then checks
 * the raw words that a successful parse keeps.
 */
#include <gtest/gtest.h>

#include "server/PackageComment.h"

namespace {

// The rows fix the edges of the format: a version may have two or four parts but not five, the
// first of two size words wins (size=10 size=99 gives 10), extra spaces and a tab are skipped, and
// rollout=007 reads as 7 while rollout=0100 is refused.
TEST(PackageComment, VersionThenWordsOfWhichUnknownOnesAreIgnored) {
  const struct {
    const char* Text;
    bool Ok;
    const char* Version;
    // -1 stands for a comment that gives no size, which keeps it apart from size=0, an accepted
    // size.
    int64_t Size;
    // Rows that end at Size take these defaults, so an accepted comment without a rollout word
    // must give 100, and one without critical must give false.
    int Rollout = 100;
    bool Critical = false;
    const char* Invalid = "";  // the word whose value is refused
  } cases[] = {
      {"quillon 4.2.1.0", true, "4.2.1.0", -1},
      {"quillon 4.2.1.0 size=52428800", true, "4.2.1.0", 52428800},
      {"quillon 4.2 size=0", true, "4.2", 0},
      {"quillon 4.2.1.0 rollout=25 critical size=10", true, "4.2.1.0", 10, 25, true},
      {"quillon 4.2.1.0 rollout=0", true, "4.2.1.0", -1, 0},
      {"quillon 4.2.1.0 rollout=100", true, "4.2.1.0", -1, 100},
      {"quillon 4.2.1.0 rollout=007", true, "4.2.1.0", -1, 7},
      {"quillon 4.2.1.0 critical", true, "4.2.1.0", -1, 100, true},
      {"quillon 4.2.1.0  size=10\t", true, "4.2.1.0", 10},
      {"quillon 4.2.1.0 novo=x=y", true, "4.2.1.0", -1},
      {"quillon 4.2.1.0 size=10 size=99", true, "4.2.1.0", 10},
      // Errors: no version, a version that is not one, a size that is not a plain number.
      {"quillon", false, "", -1},
      {"quillon ", false, "", -1},
      {"quillon size=10", false, "", -1},
      {"quillon 4.2.1.0.5", false, "", -1},
      {"quillon 4..2", false, "", -1},
      {"quillon 1234567890", false, "", -1},
      {"Quillon 4.2.1.0", false, "", -1},
      {"quillonx 4.2.1.0", false, "", -1},
      {"timestamp:1700000000", false, "", -1},
      {"quillon 4.2.1.0 size=", false, "", -1},
      {"quillon 4.2.1.0 size=-1", false, "", -1},
      {"quillon 4.2.1.0 size=1e9", false, "", -1},
      {"quillon 4.2.1.0 size=9999999999999999999", false, "", -1, 100, false,
       "size=9999999999999999999"},
      {"quillon 4.2.1.0 size=12x", false, "", -1, 100, false, "size=12x"},
      // A rollout that is not 0 to 100, "critical" with a value.
      {"quillon 4.2.1.0 rollout=101", false, "", -1, 100, false, "rollout=101"},
      {"quillon 4.2.1.0 rollout=", false, "", -1, 100, false, "rollout="},
      {"quillon 4.2.1.0 rollout=-5", false, "", -1, 100, false, "rollout=-5"},
      {"quillon 4.2.1.0 rollout=0100", false, "", -1, 100, false, "rollout=0100"},
      {"quillon 4.2.1.0 rollout=ten", false, "", -1, 100, false, "rollout=ten"},
      {"quillon 4.2.1.0 critical=no", false, "", -1, 100, false, "critical=no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TPackageComment comment;
    EXPECT_EQ(ParsePackageComment(c.Text, comment), c.Ok);
    // A refused row with an empty Invalid, such as size=-1, makes no demand on comment.Invalid; an
    // accepted row must leave it empty.
    if (c.Ok || *c.Invalid) {
      EXPECT_EQ(comment.Invalid, c.Invalid);
    }
    if (!c.Ok) continue;
    EXPECT_EQ(comment.Version, c.Version);
    EXPECT_EQ(comment.Size, c.Size);
    EXPECT_EQ(comment.Rollout, c.Rollout);
    EXPECT_EQ(comment.Critical, c.Critical);
  }
  TPackageComment comment;
  // ASSERT, since the lookups below need the words of a successful parse.
  ASSERT_TRUE(ParsePackageComment("quillon 4.2.1.0 rollout=25 critical", comment));
  EXPECT_EQ(comment.Words.at("rollout"), "25");
  EXPECT_EQ(comment.Words.at("critical"), "");
}

}  // namespace
