// The system's text type and the small string helpers every layer uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text is UTF-16 throughout: hashes, per-unit XOR and path-part limits are defined on
// UTF-16 code units. Convert at the edges only (see core/Text.h).
using String = std::u16string;
using StringView = std::u16string_view;

// ASCII-only case mapping plus the Latin-1 letters, as the Windows upper/lower-case tables do
// for the characters this system handles.
char16_t UpCaseChar(char16_t c);
char16_t LowCaseChar(char16_t c);
String UpperCase(StringView s);
String LowerCase(StringView s);
bool SameText(StringView a, StringView b);

// Removes characters <= ' ' from both ends (Delphi Trim rule), or one end.
String Trim(StringView s);
String TrimLeft(StringView s);
String TrimRight(StringView s);

String IntToStr(int64_t value);
String IntToHex(uint64_t value, int digits);
// Parses an optional sign and decimal digits (or "$"/"0x" hex), surrounding blanks allowed.
// Throws EConvertError "'%s' is not a valid integer value" otherwise.
int32_t StrToInt(StringView s);
int64_t StrToInt64(StringView s);
int32_t StrToIntDef(StringView s, int32_t def);
bool TryStrToInt64(StringView s, int64_t& out);

// ASCII literal helper for code that builds texts from narrow constants.
String AsciiToString(std::string_view ascii);
