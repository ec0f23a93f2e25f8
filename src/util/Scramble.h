// The constants of TUtil's string scramblers (Criptografia, EncryptStr/DecryptSTR). Texts
// scrambled by one program are unscrambled by another, so every program that exchanges them
// must use the same values. The defaults are build options (CMake cache variables
// QUILLON_SCRAMBLE_KEY and QUILLON_SCRAMBLE_OFFSET); a program may replace them at start,
// before it scrambles anything, for example from its configuration.
#pragma once

#include <cstdint>

#include "core/String.h"

struct TScrambleSettings {
  // The key of Criptografia, repeated along the text. REQUIRES: not empty, no zero unit.
  String Key;
  // The offset of EncryptStr/DecryptSTR, added to each code unit with its position.
  uint16_t Offset = 0;

  // The built-in values.
  static TScrambleSettings Defaults();
};

// The one process-wide instance, initialised to the built-in values.
TScrambleSettings& ScrambleSettings();
