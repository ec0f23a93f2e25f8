// Conversions between the system's types and Win32's: texts, colours, pictures, icons, fonts.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/UI.h"

namespace ui::win32 {

// String is UTF-16, as Windows' wide texts are: the conversion copies code units.
std::wstring ToWide(const String& text);
String FromWide(const wchar_t* text, size_t length);

// 0x00BBGGRR as it is, or a system colour (high byte 0xFF) through GetSysColor.
COLORREF ToColorRef(TColor color);

// A 32-bit top-down DIB section holding the picture (alpha kept); nullptr for an empty or
// malformed picture. The caller deletes it.
HBITMAP ToDibSection(const TBitmap& bitmap);

// An icon from a picture with alpha; nullptr for an empty picture. The caller destroys it.
HICON ToIcon(const TBitmap& image);

// The picture of `images` whose width is the smallest one at least `size` (else the largest).
const TBitmap* ImageForSize(const std::vector<TBitmap>& images, int size);

// The first of `families` installed on this system, then the usual sans-serif faces of
// Windows (Segoe UI, Tahoma, Arial, Microsoft Sans Serif), then the face of the default GUI font.
std::wstring InstalledFamily(const std::vector<String>& families);

// The font `spec` describes, at `dpi` pixels per inch: its height (pixels at 96 dpi, negative
// = without internal leading, as LOGFONT's lfHeight) scaled, grey-scale anti-aliased so text
// can be composed over any picture. The caller deletes it.
HFONT CreateFontFor(const TFontSpec& spec, int dpi);

// A design length at 96 dpi, at `dpi`.
inline int Scaled(int length, int dpi) { return MulDiv(length, dpi, 96); }

}  // namespace ui::win32
