/*
 * Pins down how CleanPath, JoinPath and WithBackslash treat paths, through tables and short checks
 * that touch no files. CleanPath rewrites its argument in place and returns a status: from zero up
 * the normalised path is compared as well, while a negative status is a refusal. The device forms
 * are the one part whose expected result depends on the running system.
 */
#include "archive/extract/ZMPaths.h"

#include <gtest/gtest.h>

#include "core/Text.h"
#include "platform/Env.h"

namespace {

struct TCleanCase {
  const char16_t* In;
  bool Strict;
  int Status;
  const char16_t* Out;  // the normalised path when Status >= 0
};

// Strict decides about leading dots: ".\a" passes unchanged without it and gives -10 with it.
// Climbing above a drive root, as "C:\..\x" does, gives -9 even without it.
const TCleanCase kCleanCases[] = {
    {u"a\\b\\c.txt", true, 0, u"a\\b\\c.txt"},
    {u"a/b/c.txt", true, 0, u"a\\b\\c.txt"},
    {u"a\\.\\b.txt", true, 0, u"a\\b.txt"},
    {u"a\\b\\..\\c.txt", true, 0, u"a\\c.txt"},
    {u"a\\b\\", true, 0, u"a\\b\\"},
    {u".gitignore", true, 0, u".gitignore"},
    {u"a\\.config\\x", true, 0, u"a\\.config\\x"},
    {u"", true, 1, u""},
    {u"*.txt", false, 2, u"*.txt"},
    {u"C:\\x.dll", true, 0, u"C:\\x.dll"},
    {u"C:\\a\\..\\x.dll", false, 0, u"C:\\x.dll"},
    {u"\\x.dll", true, 0, u"\\x.dll"},
    {u"\\\\server\\share\\x.dll", true, 0, u"\\\\server\\share\\x.dll"},
    {u"//server/share/x", true, 0, u"\\\\server\\share\\x"},
    {u"\\\\?\\C:\\long", true, 0, u"\\\\?\\C:\\long"},
    {u".\\a", false, 0, u".\\a"},
    {u"..\\x", false, 0, u"..\\x"},
    // refusals
    {u"\\\\server", true, -2, nullptr},
    {u"\\\\server\\share", true, -2, nullptr},
    {u"a\\\\b", true, -3, nullptr},
    {u"a \\b", true, -4, nullptr},
    {u"name.", true, -5, nullptr},
    {u"a\\b.\\c", true, -5, nullptr},
    {u"a\\b:c", true, -7, nullptr},
    {u"a|b", true, -7, nullptr},
    {u"a\x01"
     "b",
     true, -7, nullptr},
    {u"con.txt", true, -8, nullptr},
    {u"LPT1", true, -8, nullptr},
    {u"a\\Nul", true, -8, nullptr},
    {u"com10", true, 0, u"com10"},
    {u"conin", true, 0, u"conin"},
    {u"console", true, 0, u"console"},
    {u"..\\x.dll", true, -9, nullptr},
    {u"a\\..\\..\\x.dll", true, -9, nullptr},
    {u"\\..\\x", true, -9, nullptr},
    {u"C:\\..\\x", false, -9, nullptr},
    {u".\\a", true, -10, nullptr},
    {u"a\\..", true, -11, nullptr},
};

TEST(CleanPath, Table) {
  for (const auto& c : kCleanCases) {
    String p = c.In;
    const int st = CleanPath(p, c.Strict);
    EXPECT_EQ(st, c.Status) << ToUtf8(c.In);
    // Refusal rows hold a null Out, from which no String may be built.
    if (c.Status >= 0 && st >= 0) {
      EXPECT_EQ(p, String(c.Out));
    }
  }
}

// Forms that Windows takes for devices as well: refused there; ordinary names elsewhere.
TEST(CleanPath, DeviceFormsOfTheSystem) {
  const char16_t* const forms[] = {u"COM1 .txt", u"a\\lpt1 .log\\b", u"CONIN$",    u"conout$.x",
                                   u"com0",      u"LPT\u00B3",       u"nul  .x.y", u"Aux .c"};
  const bool windows = platform::PathDelim == u'\\';
  for (const char16_t* form : forms) {
    String p = form;
    EXPECT_EQ(CleanPath(p, true), windows ? ZCP_DEVICE : ZCP_OK) << ToUtf8(form);
  }
}

// A part of 255 characters is the longest accepted; 256 gives -6.
TEST(CleanPath, PartLengthLimit) {
  String p = String(255, u'a');
  EXPECT_EQ(CleanPath(p, true), 0);
  p = String(256, u'a');
  EXPECT_EQ(CleanPath(p, true), -6);
}

// No separator is added after an empty base, a trailing backslash or a bare drive: "C:" and "a"
// give "C:a", since "C:\a" would name the drive's root instead of its current folder.
TEST(JoinPath, OneSeparator) {
  EXPECT_EQ(JoinPath(u"C:\\base\\", u"a\\b"), u"C:\\base\\a\\b");
  EXPECT_EQ(JoinPath(u"C:\\base", u"a"), u"C:\\base\\a");
  EXPECT_EQ(JoinPath(u"C:", u"a"), u"C:a");
  EXPECT_EQ(JoinPath(u"\\", u"a"), u"\\a");
  EXPECT_EQ(JoinPath(u"", u"a"), u"a");
  EXPECT_EQ(WithBackslash(u"a", true), u"a\\");
  EXPECT_EQ(WithBackslash(u"a\\", true), u"a\\");
  EXPECT_EQ(WithBackslash(u"a\\", false), u"a");
}

}  // namespace
