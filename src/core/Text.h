// Conversions between the system's UTF-16 text and byte encodings.
#pragma once

#include <string>
#include <string_view>

#include "core/String.h"

// Code page numbers as Windows names them.
enum : unsigned {
  CP_OEM_850 = 850,
  CP_ANSI_1252 = 1252,
  CP_LATIN1 = 28591,
  CP_UTF8_ID = 65001,
};

// UTF-8 <-> UTF-16. Invalid UTF-8 sequences decode to U+FFFD; unpaired surrogates encode as U+FFFD.
std::string ToUtf8(StringView s);
String FromUtf8(std::string_view bytes);
// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The ANSI code page of the target systems (Windows-1252). Unmappable characters become '?'.
std::string ToAnsi(StringView s);
String FromAnsi(std::string_view bytes);

// The OEM code page of the target systems (850). Unmappable characters become '?'.
std::string ToOem(StringView s);
String FromOem(std::string_view bytes);

// Single-byte tables built in: 850, 1252, 28591 and 65001. Any other code page goes through the
// platform's converter (platform/Env.h: Env::FromCodePage / Env::ToCodePage).
bool IsBuiltInCodePage(unsigned codePage);
std::string ToBuiltInCodePage(StringView s, unsigned codePage);
String FromBuiltInCodePage(std::string_view bytes, unsigned codePage);

// The ASCII letters of `s` in lower case, other bytes as they are (header names, URL schemes,
// host names).
std::string LowerAscii(std::string s);

// UTF-16LE byte image without BOM, and back (odd trailing byte ignored).
std::string ToUtf16LeBytes(StringView s);
String FromUtf16LeBytes(std::string_view bytes);
