/*
 * Exercises TUtil::GetIni and TUtil::SetIni on real files, in a temporary folder that each test
 * makes for itself. Reads are checked for how names, blanks, quotes and missing entries are
 * treated. Writes are mostly compared byte for byte, which shows that comments, line endings and
 * encoding survive. The tests of refused or failed writes start from a known file, expect an
 * Exception and then confirm that the file has not changed.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "core/Exception.h"
#include "core/Text.h"
#include "platform/Env.h"
#include "util/UUtils.h"

using testing_support::ReadFileBytes;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

// A realistic configuration of the main application: several sections, comments, blank lines,
// CRLF line endings and Windows-1252 text.
const std::string kVelmoIni =
    "; configuração do sistema\r\n"
    "[Parceiro]\r\n"
    "Nome=Acme Sistemas\r\n"
    "\r\n"
    "[Sistema]\r\n"
    "Versao=4.2.1\r\n"
    "Update = UPDATE \r\n"
    "Caminho=\"C:\\Quillon\\Dados\"\r\n"
    "\r\n"
    "[Banco]\r\n"
    "Servidor=localhost\r\n"
    "Porta=3050\r\n"
    "Usuario=SYSDBA\r\n"
    "\r\n"
    "[Impressora]\r\n"
    "Modelo=Elgin i9\r\n"
    "Descri\xE7\xE3o=T\xE9rmica\r\n";

TEST(ConfigTest, ReadsByTheProfileRules) {
  TTempDir dir;
  const String ini = dir / u"velmo.ini";
  // The second [sistema] differs from the first only in case, so it is the same section again and
  // is never searched: Other gives the default. The line with nothing before its equals sign is a
  // key with an empty name.
  WriteFileBytes(ini,
                 "[Sistema]\r\nUpdate=\r\nBlank =   spaced value  \r\n = empty key\r\n"
                 "Quoted=\"UNPACK\"\r\n"
                 "Single=' x '\r\nHalf=\"open\r\nlong=" +
                     std::string(3000, 'x') +
                     "\r\n[sistema]\r\nOther=second section ignored\r\n"
                     "[parceiro]\r\nnome=Caf\xE9\r\n");
  // A matching pair of quotes is removed and the blanks inside it are kept, so ' x ' gives x with
  // a blank on each side. A quote without its partner stays in the value, as in "open.
  struct Case {
    const char16_t *section, *key, *expected;
  } cases[] = {
      {u"Sistema", u"Update", u""},  // present and empty is not the default
      {u"Sistema", u"Missing", u"DEFAULT"},
      {u"Nada", u"Update", u"DEFAULT"},
      {u"Sistema", u"Blank", u"spaced value"},
      {u"Sistema", u"Quoted", u"UNPACK"},
      {u"Sistema", u"Single", u" x "},
      {u"Sistema", u"Half", u"\"open"},
      {u"SISTEMA", u"UPDATE", u""},
      {u"Sistema", u"Other", u"DEFAULT"},
      {u"Parceiro", u"Nome", u"Café"},
      // The caller's names are taken without the blanks around them, as the file's are.
      {u"  Sistema\t", u" Blank ", u"spaced value"},
      {u"Sistema", u"", u"empty key"},
      {u" Sistema ", u"  ", u"empty key"},
      {u"Parceiro", u"", u"DEFAULT"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TUtil::GetIni(c.section, c.key, u"DEFAULT", ini), c.expected)
        << ToUtf8(c.section) << "/" << ToUtf8(c.key);
  // A value of 3000 characters is cut to 2047 without an error.
  EXPECT_EQ(TUtil::GetIni(u"Sistema", u"long", u"", ini).size(), 2047u);
  // A file that does not exist reads as the default and raises nothing.
  EXPECT_EQ(TUtil::GetIni(u"Sistema", u"Update", u"UPDATE", dir / u"none.ini"), u"UPDATE");
}

TEST(ConfigTest, Utf16FilesStayUtf16) {
  TTempDir dir;
  const String ini = dir / u"u16.ini";
  WriteFileBytes(ini, "\xFF\xFE" + ToUtf16LeBytes(u"[Parceiro]\r\nNome=São João\r\n"));
  EXPECT_EQ(TUtil::GetIni(u"Parceiro", u"Nome", u"", ini), u"São João");
  TUtil::SetIni(u"Parceiro", u"Nome", u"Ação", ini);
  // The bytes are compared because these letters also exist in Windows-1252: reading the value
  // back would succeed even if the write had changed the encoding.
  EXPECT_EQ(ReadFileBytes(ini), "\xFF\xFE" + ToUtf16LeBytes(u"[Parceiro]\r\nNome=Ação\r\n"));
}

TEST(ConfigTest, WritesChangeOnlyTheirValue) {
  TTempDir dir;
  const String ini = dir / u"velmo.ini";
  struct Case {
    const char16_t *section, *key, *value;
    // An existing key keeps its own spelling and the blanks around its equals sign; the blanks
    // after the old value go. A missing key is added at the end of its section but before the
    // blank line that closes it, so AtualDataBase follows Caminho directly.
    std::string from, to;  // the only change expected in the file
  } cases[] = {
      {u"Sistema", u"Update", u"UNPACK", "Update = UPDATE \r\n", "Update = UNPACK\r\n"},
      {u"sistema", u"update", u"UNPACK", "Update = UPDATE \r\n", "Update = UNPACK\r\n"},
      {u"Sistema", u"AtualDataBase", u"1", "Caminho=\"C:\\Quillon\\Dados\"\r\n\r\n",
       "Caminho=\"C:\\Quillon\\Dados\"\r\nAtualDataBase=1\r\n\r\n"},
      {u"Impressora", u"Descrição", u"Laser", "Descri\xE7\xE3o=T\xE9rmica\r\n",
       "Descri\xE7\xE3o=Laser\r\n"},
      // Names with blanks around them find the same key: no second one is appended.
      {u" Sistema ", u"\tUpdate ", u"UNPACK", "Update = UPDATE \r\n", "Update = UNPACK\r\n"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(ini, kVelmoIni);
    TUtil::SetIni(c.section, c.key, c.value, ini);
    std::string expected = kVelmoIni;
    // Each "from" text must occur in kVelmoIni, and its first occurrence must be the one meant. If
    // it were absent, find would return npos and replace would throw std::out_of_range.
    expected.replace(expected.find(c.from), c.from.size(), c.to);
    EXPECT_EQ(ReadFileBytes(ini), expected) << ToUtf8(c.key);
  }
  // A new section goes at the end, after a line ending added to an unterminated last line.
  WriteFileBytes(ini, "[A]\nx=1");
  TUtil::SetIni(u"Sistema", u"Update", u"UNPACK", ini);
  // The added lines follow the file's own LF endings.
  EXPECT_EQ(ReadFileBytes(ini), "[A]\nx=1\n[Sistema]\nUpdate=UNPACK\n");
}

TEST(ConfigTest, CreatesAMissingFile) {
  TTempDir dir;
  const String ini = dir / u"novo.ini";
  TUtil::SetIni(u"Sistema", u"Update", u"UNPACK", ini);
  // With no existing line ending to follow, a new file gets CRLF.
  EXPECT_EQ(ReadFileBytes(ini), "[Sistema]\r\nUpdate=UNPACK\r\n");
  EXPECT_EQ(TUtil::GetIni(u"Sistema", u"Update", u"", ini), u"UNPACK");
}

TEST(ConfigTest, FailedWriteRaisesAndKeepsTheOldFile) {
  TTempDir dir;
  // SetIni does not create missing folders, so this path fails, and the message has to name it.
  const String missingFolder = dir / u"nao/existe/velmo.ini";
  try {
    TUtil::SetIni(u"Sistema", u"Update", u"UNPACK", missingFolder);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Unable to write to " + missingFolder);
  }

  const String ini = dir / u"velmo.ini";
  WriteFileBytes(ini, kVelmoIni);
  // An ASSERT, because without the attribute the write below would have no reason to fail.
  ASSERT_EQ(platform::Env::Default().SetAttributes(ini, platform::faReadOnly), 0);
  EXPECT_THROW(TUtil::SetIni(u"Sistema", u"Update", u"UNPACK", ini), Exception);
  EXPECT_EQ(ReadFileBytes(ini), kVelmoIni);
}

TEST(ConfigTest, RefusesLineBreaksAndNulInEveryPart) {
  TTempDir dir;
  const String ini = dir / u"velmo.ini";
  WriteFileBytes(ini, kVelmoIni);
  // Built from a count and a character, since a NUL inside a plain literal could be taken as the
  // end of the text.
  const String nul(1, u'\0');
  // The first case shows what is at stake: stored as given, the value would read back as a new
  // [Servidor] section with its own ChavePublica, so writing one setting would change another.
  struct Case {
    const char* name;
    String section, key, value;
  } cases[] = {
      {"LF in the value", u"IBPT", u"versao", u"23.2.B\n[Servidor]\nChavePublica=RWQ"},
      {"CR in the value", u"IBPT", u"versao", u"23.2.B\r"},
      {"CRLF at the end of the value", u"Sistema", u"Update", u"UNPACK\r\n"},
      {"NUL in the value", u"Sistema", u"Update", u"UNPACK" + nul + u"x"},
      {"LF in the key", u"Sistema", u"Update\nChavePublica", u"x"},
      {"NUL in the key", u"Sistema", u"Update" + nul, u"x"},
      {"CR in the section", u"Servidor]\r[Sistema", u"Update", u"x"},
      {"LF in the section", u"Sistema\n", u"Update", u"x"},
  };
  for (const Case& c : cases) {
    try {
      TUtil::SetIni(c.section, c.key, c.value, ini);
      // ADD_FAILURE lets the remaining cases run, whereas FAIL would leave the test here.
      ADD_FAILURE() << c.name << ": stored";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Unable to write to " + ini +
                                 u": a section, key or value cannot hold a line break or a NUL "
                                 u"character")
          << c.name;
    }
    EXPECT_EQ(ReadFileBytes(ini), kVelmoIni) << c.name;
  }
  // Nothing was created either.
  EXPECT_FALSE(platform::Env::Default().FileExists(dir / u"novo.ini"));
  // The text has to be checked before the file is opened for writing, or a refused call would
  // leave a new file behind.
  EXPECT_THROW(TUtil::SetIni(u"A", u"B", u"C\n", dir / u"novo.ini"), Exception);
  EXPECT_FALSE(platform::Env::Default().FileExists(dir / u"novo.ini"));
}

// Names that would read back as other lines are refused like line breaks: the file stays as it
// was. Brackets, semicolons and equals signs elsewhere are ordinary characters.
TEST(ConfigTest, RefusesNamesThatReadAsOtherLines) {
  TTempDir dir;
  const String ini = dir / u"velmo.ini";
  struct Case {
    const char* name;
    String section, key;
  } cases[] = {
      {"= in the key", u"Servidor", u"Web=http://evil"},
      {"] in the section", u"Servidor]x", u"Web"},
      {"] closing the section early", u"Sistema]", u"Update"},
      {"key that reads as a section", u"Sistema", u"[k]"},
      {"key that reads as a comment", u"Sistema", u";Update"},
      {"blanks before [", u"Sistema", u"  [k"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(ini, kVelmoIni);
    try {
      TUtil::SetIni(c.section, c.key, u"v", ini);
      ADD_FAILURE() << c.name << ": stored";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Unable to write to " + ini +
                                 u": a section name cannot hold \"]\", and a key cannot hold "
                                 u"\"=\" nor start with \"[\" or \";\"")
          << c.name;
    }
    EXPECT_EQ(ReadFileBytes(ini), kVelmoIni) << c.name;
  }
  // Position decides. A line splits at its first equals sign, so later ones belong to the value; a
  // "[" inside a section name, or a "]" or ";" after the start of a key, does not change how the
  // line reads.
  struct Stored {
    String section, key, value;
  } stored[] = {
      {u"Servidor", u"Web", u"http://x/?a=b;c=[d]"},
      {u"Nota[NF-e", u"k]1;x[", u"=;["},
  };
  for (const Stored& c : stored) {
    TUtil::SetIni(c.section, c.key, c.value, ini);
    EXPECT_EQ(TUtil::GetIni(c.section, c.key, u"<none>", ini), c.value) << ToUtf8(c.key);
  }
  // The first entry is read once more to show that adding the second section left it intact.
  EXPECT_EQ(TUtil::GetIni(u"Servidor", u"Web", u"<none>", ini), u"http://x/?a=b;c=[d]");
}

// An ANSI (Windows-1252) file cannot hold every text: what it cannot hold is refused rather
// than stored as question marks. A UTF-16 file takes any text.
TEST(ConfigTest, AnsiFilesRefuseTextTheyCannotHold) {
  TTempDir dir;
  const String ini = dir / u"velmo.ini";
  // One character outside the code page is enough to refuse the whole write: Windows-1252 has the
  // ó of "Łódź" but not its Ł or ź.
  struct Case {
    const char* name;
    String section, key, value;
  } cases[] = {
      {"Greek and Japanese value", u"Parceiro", u"Nome", u"Ω 日本"},
      {"emoji value", u"Parceiro", u"Nome", u"Acme \U0001F600"},
      {"Latin letter outside the code page", u"Parceiro", u"Nome", u"Łódź"},
      {"key", u"Parceiro", u"Nome日本", u"x"},
      {"section", u"Ωmega", u"Nome", u"x"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(ini, kVelmoIni);
    try {
      TUtil::SetIni(c.section, c.key, c.value, ini);
      ADD_FAILURE() << c.name << ": stored";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Unable to write to " + ini +
                                 u": the file's code page (Windows-1252) cannot hold the text")
          << c.name;
    }
    EXPECT_EQ(ReadFileBytes(ini), kVelmoIni) << c.name;
    // A file that does not exist yet would be written in the ANSI code page: not created.
    EXPECT_THROW(TUtil::SetIni(c.section, c.key, c.value, dir / u"novo.ini"), Exception);
    EXPECT_FALSE(platform::Env::Default().FileExists(dir / u"novo.ini")) << c.name;

    // The same text in a UTF-16 file.
    const String wide = dir / u"u16.ini";
    // This file has neither the key Nome日本 nor the section Ωmega, so the last two cases also add a
    // key and a section in UTF-16.
    WriteFileBytes(wide, "\xFF\xFE" + ToUtf16LeBytes(u"[Parceiro]\r\nNome=x\r\n"));
    TUtil::SetIni(c.section, c.key, c.value, wide);
    EXPECT_EQ(TUtil::GetIni(c.section, c.key, u"", wide), c.value) << c.name;
  }
  // Everything Windows-1252 has, the euro sign and its other letters included, is stored.
  WriteFileBytes(ini, kVelmoIni);
  // The euro sign, Œ and the curly quotes lie between 0x80 and 0x9F, where Windows-1252 differs
  // from Latin-1, so a plain Latin-1 conversion would fail here.
  TUtil::SetIni(u"Parceiro", u"Nome", u"Ação € Œuvre “aspas” ÿ", ini);
  EXPECT_EQ(TUtil::GetIni(u"Parceiro", u"Nome", u"", ini), u"Ação € Œuvre “aspas” ÿ");
  // The literal is split after \x93 because a hex escape takes in every hex digit that follows,
  // and the "a" of "aspas" is one.
  EXPECT_NE(ReadFileBytes(ini).find("Nome=A\xE7\xE3o \x80 \x8Cuvre \x93"
                                    "aspas\x94 \xFF\r\n"),
            std::string::npos);
}

}  // namespace
