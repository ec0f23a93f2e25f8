#include <gtest/gtest.h>

#include "archive/extract/ZMArgSplitter.h"
#include "archive/extract/ZMMatch.h"
#include "core/FormatSettings.h"
#include "core/Text.h"

namespace {

struct TMatchCase {
  const char16_t* Spec;
  const char16_t* Name;
  bool Match;
};

const TMatchCase kMatchCases[] = {
    {u"*.*", u"README", true},
    {u"*.*", u"a\\b\\c.txt", true},
    {u"*", u"a\\", true},
    {u"*.txt", u"a\\b\\c.TXT", true},
    {u"*.TXT", u"c.txt", true},
    {u"a?c.txt", u"abc.txt", true},
    {u"a?c.txt", u"a\\c.txt", false},
    {u"a?c.txt", u"a/c.txt", false},
    {u"data/*", u"data/notes.txt", true},
    {u"abc.*", u"abc", true},
    {u"abc.*", u"abc.txt", true},
    {u"abc.*", u"abc.tar.gz", false},
    {u"abc.", u"abc", true},
    {u"abc.", u"abc.txt", false},
    {u"*.", u"README", true},
    {u"*.", u"a.txt", false},
    {u"a/b/*.dll", u"a\\b\\x.dll", true},
    {u"a\\*", u"a\\b\\c.txt", true},
    {u"b*", u"a\\b.txt", false},
    {u"*.ini|*.log", u"x\\y.log", true},
    {u"  *.ini | *.log  ", u"y.ini", true},
    {u"*.ini|*.log", u"y.txt", false},
    {u"abc", u"ABC", true},
    {u"abc", u"abcd", false},
    {u"a*b*c", u"axxbyyc", true},
    {u"a*b*c", u"axxbyy", false},
    {u"*.t?t", u"x.txt", true},
    {u"*.t?t", u"x", false},
    {u"my file.txt", u"MY FILE.TXT", true},
    {u"", u"x", false},
    {u"*", u"  ", false},
    {u"|", u"x", false},
};

TEST(SpecMatches, Pairs) {
  for (const auto& c : kMatchCases)
    EXPECT_EQ(SpecMatches(c.Spec, c.Name), c.Match) << ToUtf8(c.Spec) << " vs " << ToUtf8(c.Name);
}

struct TSplitCase {
  const char16_t* Line;
  const char16_t* Main;
  const char16_t* Found;  // switch letters, in order
  std::vector<const char16_t*> Args;
};

const TSplitCase kSplitCases[] = {
    {u"*.*", u"*.*", u"", {}},
    {u"  a\\b.txt  ", u"a\\b.txt", u"", {}},
    {u"a/b/c.txt", u"a/b/c.txt", u"", {}},
    {u"*.* /O:N", u"*.*", u"O", {u"N"}},
    {u"/J+", u"", u"J", {u"+"}},
    {u"/j", u"", u"J", {u"+"}},
    {u"*.* /T- /S", u"*.*", u"TS", {u"-", u"+"}},
    {u"<secret pass", u"", u"<", {u"secret pass"}},
    {u"*.dll<pw", u"*.dll", u"<", {u"pw"}},
    {u"name.txt :: C:\\other\\name.txt", u"name.txt", u"", {}},
    {u"\"my  file.txt\" /O:y", u"my  file.txt", u"O", {u"Y"}},
    {u"*.* /O:+", u"*.*", u"O", {u"A"}},
    {u"*.* /E", u"*.*", u"E", {u"|"}},
    {u"*.* /E:*.ini|a/*.log", u"*.*", u"E", {u"*.ini|a\\*.log"}},
    {u"*.* /F:sub/dir", u"*.*", u"F", {u"sub\\dir"}},
    {u"*.* /F", u"*.*", u"F", {u""}},
    {u"*.* /X:old\\a::new", u"*.*", u"X", {u"old/a::new"}},
    {u"*.* /X:\"  ::  \"", u"*.*", u"", {}},
    {u"*.* /D:\"<31/12/2020\"", u"*.*", u"D", {u"<$519F0000"}},
    {u"*.* /D:01/02/2021 10:30:20", u"*.*", u"D", {u">$524153CA"}},
    {u"*.txt >> out\\dir", u"*.txt", u">", {u"out\\dir"}},
    {u"/C:1", u"", u"C", {u"1"}},
};

TEST(ArgSplitter, Lines) {
  FormatSettings() = TFormatSettings::Brazil();
  TZMArgSplitter sp;
  sp.SetOptions(1u << ZaoWildSpec);
  for (const auto& c : kSplitCases) {
    sp.SetRaw(c.Line);
    SCOPED_TRACE(ToUtf8(c.Line));
    EXPECT_FALSE(sp.Failed()) << ToUtf8(sp.ErrorMsg());
    EXPECT_EQ(sp.Main(), String(c.Main));
    EXPECT_EQ(sp.Found(), String(c.Found));
    ASSERT_EQ(sp.ArgCount(), c.Args.size());
    for (size_t i = 0; i < c.Args.size(); ++i) {
      EXPECT_EQ(sp.Arg(i), String(c.Args[i]));
    }
  }
}

struct TErrorCase {
  const char16_t* Allow;
  const char16_t* Line;
  TZASErrors Error;
};

const TErrorCase kErrorCases[] = {
    {u"><DEFJNOSTX", u"*.* /", ZasInvalid},        {u"><DEFJNOSTX", u"*.* /C:1", ZasDisallowed},
    {u"><DEFJNOSTX", u"*.* /Q", ZasDisallowed},    {u"><DEFJNOSTX", u"*.* /O:A /o:N", ZasDuplicate},
    {u"><DEFJNOSTX", u"*.* /J+-", ZasInvalid},     {u"><DEFJNOSTX", u"*.* /Jx", ZasInvalid},
    {u"><DEFJNOSTX", u"*.* /O", ZasInvalid},       {u"><DEFJNOSTX", u"*.* /O:Q", ZasInvalid},
    {u"><DEFJNOSTX", u"*.* /Ox", ZasInvalid},      {u"><DEFJNOSTX", u"*.* /X:nothing", ZasInvalid},
    {u"><DEFJNOSTX", u"*.* /D:yesterday", ZasBad}, {u"><DEFJNOSTX", u"*.* /D:31/02/2020", ZasBad},
    {u"><DEFJNOSTX", u"*.* /F:a\\..\\..", ZasBad}, {u"><DEFJNOSTX", u"*.* /F:a*b", ZasBad},
    {u"><DEFJNOSTX", u"*.* /F:con", ZasBad},       {u"><DEFJNOSTX", u"*.txt >> a|b", ZasBad},
    {u"CDEFJNOSTX<>", u"*.* /C:x", ZasBad},        {u"CDEFJNOSTX<>", u"*.* /C:12", ZasBad},
};

TEST(ArgSplitter, Errors) {
  for (const auto& c : kErrorCases) {
    TZMArgSplitter sp;
    sp.SetAllow(c.Allow);
    sp.SetOptions(1u << ZaoWildSpec);
    sp.SetRaw(c.Line);
    EXPECT_EQ(sp.Error(), c.Error) << ToUtf8(c.Line);
    EXPECT_TRUE(sp.Failed());
  }
}

TEST(ArgSplitter, AllowRejectsUnknownLettersAndResplits) {
  TZMArgSplitter sp;
  sp.SetRaw(u"*.* /C:1");
  EXPECT_FALSE(sp.Failed());
  sp.SetAllow(u"dejnostx<>");  // accepted, upper-cased, line split again without C
  EXPECT_EQ(sp.Allow(), u"DEJNOSTX<>");
  EXPECT_EQ(sp.Error(), ZasDisallowed);
  sp.SetAllow(u"DQ");
  EXPECT_EQ(sp.Error(), ZasInvalid);
  EXPECT_EQ(sp.ErrorMsg(), u"Q");
}

TEST(ArgSplitter, DaysBeforeToday) {
  TZMArgSplitter sp;
  sp.SetRaw(u"*.* /D:-000");
  ASSERT_FALSE(sp.Failed());
  const String v = sp.Arg(u'D');
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v.substr(0, 2), u">$");
  EXPECT_EQ(v.substr(6), u"0000");  // midnight
}

}  // namespace
