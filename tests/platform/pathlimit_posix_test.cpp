/*
 * Checks platform::PathTooLong with strings of one repeated character just below or at the limit,
 * for characters of one to four UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/Path.h"

namespace {

// PATH_MAX counts UTF-8 bytes and the terminating zero.
TEST(PathLimitPosix, CountsUtf8Bytes) {
  const struct {
    const char* Label;
    String Path;
    bool TooLong;
  } cases[] = {
      {"ASCII, one byte short", String(PATH_MAX - 1, u'a'), false},
      {"ASCII, at the limit", String(PATH_MAX, u'a'), true},
      {"two-byte characters", String(PATH_MAX / 2 - 1, u'\u00E9'), false},
      {"two-byte characters at the limit", String(PATH_MAX / 2, u'\u00E9'), true},
      {"three-byte characters", String(PATH_MAX / 3, u'\u20AC'), false},
      {"surrogate pairs, four bytes each",
       [] {
         // With a PATH_MAX of 4096, 1024 pairs are only 2048 UTF-16 units but 4096 bytes, which
         // leaves no room for the zero.
         String s;
         for (int i = 0; i < PATH_MAX / 4; ++i) s += u"\U0001F600";
         return s;
       }(),
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::PathTooLong(c.Path), c.TooLong) << c.Label;
}

}  // namespace
