// The string scramblers, on UTF-16 code units.
#include <gtest/gtest.h>

#include "util/Scramble.h"
#include "util/UUtils.h"

namespace {

class ScrambleTest : public ::testing::Test {
 protected:
  void TearDown() override { ScrambleSettings() = TScrambleSettings::Defaults(); }
};

TEST_F(ScrambleTest, BuiltInConstants) {
  const TScrambleSettings defaults = TScrambleSettings::Defaults();
  EXPECT_EQ(defaults.Key.size(), 75u);
  for (char16_t c : defaults.Key) EXPECT_TRUE(c > u' ' && c < 127);
  EXPECT_GT(defaults.Offset, 0);
}

TEST_F(ScrambleTest, CriptografiaIsItsOwnInverse) {
  const String key = ScrambleSettings().Key;
  const String texts[] = {u"", u"senha123", u"Ação é útil", String(200, u'x'), u"\xFFFF\xD800z"};
  for (const String& t : texts) {
    const String once = TUtil::Criptografia(t);
    EXPECT_EQ(once.size(), t.size());
    EXPECT_EQ(TUtil::Criptografia(once), t);
    for (char16_t c : once) EXPECT_NE(c, 0);
  }
  // Position 76 uses the key's first unit again.
  const String text(76, u'\x0100');
  const String once = TUtil::Criptografia(text);
  EXPECT_EQ(once[0], char16_t(0x100 ^ key[0]));
  EXPECT_EQ(once[75], once[0]);
  EXPECT_EQ(once[74], char16_t(0x100 ^ key[74]));
}

TEST_F(ScrambleTest, CriptografiaKeyUnitsAndZeros) {
  const String key = ScrambleSettings().Key;
  // A unit equal to its key unit comes out unchanged.
  String text = u"ab";
  text[1] = key[1];
  EXPECT_EQ(TUtil::Criptografia(text)[1], key[1]);
  // A zero unit becomes its key unit and stays so: it is not restored.
  const String zero(1, u'\0');
  EXPECT_EQ(TUtil::Criptografia(zero), String(1, key[0]));
  EXPECT_EQ(TUtil::Criptografia(TUtil::Criptografia(zero)), String(1, key[0]));
}

TEST_F(ScrambleTest, EncryptDecrypt) {
  EXPECT_EQ(TUtil::EncryptStr(u""), u"");
  EXPECT_EQ(TUtil::DecryptSTR(u""), u"");
  const String twin = TUtil::EncryptStr(u"aa");
  EXPECT_NE(twin[0], twin[1]);  // the position enters the sum
  const unsigned offset = ScrambleSettings().Offset;
  EXPECT_EQ(twin[0], char16_t(u'a' + 1 + offset));
  EXPECT_EQ(twin[1], char16_t(u'a' + 2 + offset));

  const String texts[] = {u"senha", u"\xFFFF\xFFFE\xFFF0", String{u'\0', u'x'}, u"Ção"};
  for (const String& t : texts) {
    const String scrambled = TUtil::EncryptStr(t);
    EXPECT_EQ(scrambled.size(), t.size());
    EXPECT_NE(scrambled, t);
    EXPECT_EQ(TUtil::DecryptSTR(scrambled), t);
  }
  // Both directions wrap modulo 65536.
  EXPECT_EQ(TUtil::EncryptStr(u"\xFFFF")[0], char16_t(offset));
}

TEST_F(ScrambleTest, ReplacedConstantsAreUsed) {
  ScrambleSettings().Key = String(1, u'K');
  ScrambleSettings().Offset = 1;
  EXPECT_EQ(TUtil::Criptografia(u"\x0001\x0002"), String({char16_t(u'K' ^ 1), char16_t(u'K' ^ 2)}));
  EXPECT_EQ(TUtil::EncryptStr(u"a"), u"c");
}

}  // namespace
