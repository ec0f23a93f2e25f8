// The INI reader held against Windows' own profile reader: the same files read with
// TUtil::GetIni and GetPrivateProfileStringW must give the same answers. The buffer is 2048
// units, as the configuration reader's is. No difference is deliberate: ours reads the file
// itself only so that writes can keep every other line as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "core/Text.h"
#include "util/UUtils.h"

using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

constexpr wchar_t kMissing[] = L"<missing>";

struct TProfileCase {
  const char* Name;
  std::string Bytes;  // the file as it is on disk
  const char16_t* Section;
  const char16_t* Key;
};

std::string Utf16LeFile(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) bytes += {char(c & 0xFF), char(c >> 8)};
  return bytes;
}

std::vector<TProfileCase> Cases() {
  return {
      {"plain value", "[S]\r\nA=1\r\n", u"S", u"A"},
      {"blanks around key and value", "[S]\r\n  A  =   x y  \r\n", u"S", u"A"},
      {"double quotes removed", "[S]\r\nA=\"quoted value\"\r\n", u"S", u"A"},
      {"single quotes removed", "[S]\r\nA='quoted'\r\n", u"S", u"A"},
      {"blanks kept inside quotes", "[S]\r\nA=\"  in  \"\r\n", u"S", u"A"},
      {"unmatched quote kept", "[S]\r\nA=\"open\r\n", u"S", u"A"},
      {"section and key case", "[Sistema]\r\nUPDATE=UNPACK\r\n", u"SISTEMA", u"update"},
      {"blanks inside the brackets", "[ S ]\r\nA=1\r\n", u"S", u"A"},
      {"equals sign in the value", "[S]\r\nA=b=c\r\n", u"S", u"A"},
      {"empty value is not missing", "[S]\r\nA=\r\n", u"S", u"A"},
      {"line without equals is no key", "[S]\r\nA\r\n", u"S", u"A"},
      {"first of two equal keys", "[S]\r\nA=1\r\nA=2\r\n", u"S", u"A"},
      {"first of two equal sections", "[S]\r\nA=1\r\n[T]\r\nA=3\r\n[S]\r\nA=2\r\n", u"S", u"A"},
      {"semicolon line is a comment", "[S]\r\n;A=1\r\n", u"S", u"A"},
      {"key in another section", "[S]\r\nA=1\r\n[T]\r\nB=2\r\n", u"T", u"A"},
      {"key before any section", "A=1\r\n[S]\r\n", u"S", u"A"},
      {"LF line endings", "[S]\nA=1\nB=2\n", u"S", u"B"},
      {"no final line ending", "[S]\r\nA=last", u"S", u"A"},
      {"missing section", "[S]\r\nA=1\r\n", u"X", u"A"},
      {"blanks around the caller's names", "[S]\r\nA=1\r\n", u"  S\t", u" A  "},
      {"empty key", "[S]\r\nA=1\r\n=empty\r\n", u"S", u""},
      {"empty key with blanks", "[S]\r\n  = empty \r\nB=2\r\n", u"S", u" "},
      {"value of 2047 units", "[S]\r\nA=" + std::string(2047, 'v') + "\r\n", u"S", u"A"},
      {"value over 2047 units is cut", "[S]\r\nA=" + std::string(3000, 'w') + "\r\n", u"S", u"A"},
      {"UTF-16 file", Utf16LeFile(u"[Sess\u00E3o]\r\nDescri\u00E7\u00E3o=T\u00E9rmica \u20AC\r\n"),
       u"Sess\u00E3o", u"Descri\u00E7\u00E3o"},
      {"Windows-1252 file", "[S]\r\nA=T\xE9rmica \x80\r\n", u"S", u"A"},
  };
}

std::u16string ProfileApi(const TProfileCase& c, const String& file) {
  wchar_t buffer[2048];
  const std::wstring section(c.Section, c.Section + std::char_traits<char16_t>::length(c.Section));
  const std::wstring key(c.Key, c.Key + std::char_traits<char16_t>::length(c.Key));
  const std::wstring path(file.begin(), file.end());
  const DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), kMissing, buffer,
                                           DWORD(std::size(buffer)), path.c_str());
  return std::u16string(buffer, buffer + n);
}

TEST(ProfileParity, GetIniAnswersAsTheProfileApi) {
  // The ANSI rows mean the same on both sides only where the system's code page is ours.
  const bool ansiIs1252 = GetACP() == 1252;
  TTempDir dir;
  int n = 0;
  for (const TProfileCase& c : Cases()) {
    if (!ansiIs1252 && std::string(c.Name) == "Windows-1252 file") continue;
    SCOPED_TRACE(c.Name);
    const String file = dir / FromUtf8("case" + std::to_string(++n) + ".ini");
    WriteFileBytes(file, c.Bytes);
    const String ours = TUtil::GetIni(c.Section, c.Key, u"<missing>", file);
    const std::u16string theirs = ProfileApi(c, file);
    EXPECT_EQ(ToUtf8(ours), ToUtf8(theirs));
  }
}

}  // namespace
