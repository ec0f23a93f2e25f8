// String scrambling on UTF-16 code units: Criptografia (its own inverse) and the
// EncryptStr/DecryptSTR pair. Scramblers, not ciphers: whoever holds the constants undoes them.
#include "util/Scramble.h"
#include "util/ScrambleDefaults.h"
#include "util/UUtils.h"

TScrambleSettings TScrambleSettings::Defaults() {
  return {QUILLON_SCRAMBLE_KEY_LITERAL, uint16_t(QUILLON_SCRAMBLE_OFFSET_VALUE)};
}

TScrambleSettings& ScrambleSettings() {
  static TScrambleSettings settings = TScrambleSettings::Defaults();
  return settings;
}

String TUtil::Criptografia(String mStr) {
  const String& key = ScrambleSettings().Key;
  if (key.empty()) return mStr;
  for (size_t p = 0; p < mStr.size(); ++p) {
    const char16_t k = key[p % key.size()];
    // A unit equal to its key unit stays: XOR would make it zero.
    if (mStr[p] != k) mStr[p] = char16_t(mStr[p] ^ k);
  }
  return mStr;
}

String TUtil::EncryptStr(const String& Texto) {
  const unsigned offset = ScrambleSettings().Offset;
  String out(Texto);
  for (size_t p = 0; p < out.size(); ++p) out[p] = char16_t(out[p] + (p + 1) + offset);
  return out;
}

String TUtil::DecryptSTR(const String& Texto) {
  const unsigned offset = ScrambleSettings().Offset;
  String out(Texto);
  for (size_t p = 0; p < out.size(); ++p) out[p] = char16_t(out[p] - (p + 1) - offset);
  return out;
}
