// Stand-ins for the toolkit's colours, fonts and canvas: what the grid and window helpers read
// and set on them.
#pragma once

#include <cstdint>

#include "core/String.h"

// A colour word: 0x00BBGGRR (red in the low byte), or a system colour name (0x80000000 | the
// index of the system colour), which ColorToRGB turns into the colour currently in use.
using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSilver = 0xC0C0C0;

// System colours (index | 0x80000000, as the toolkit names them).
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;

// The colour word of `color`: system colours become the values of the current colour scheme
// (the standard Windows scheme here); plain colour words are returned unchanged.
TColor ColorToRGB(TColor color);

// Font style bits.
enum : uint32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint32_t;

struct TFont {
  String Name = u"Tahoma";
  int Size = 8;  // points
  TColor Color = clWindowText;
  TFontStyles Style = 0;
  int PixelsPerInch = 96;  // the density the font is measured at
};

// Measures text in the font it is given. Every character is taken as the font's average
// character width: 9/16 of the font's pixel height (Tahoma's proportion), at least 1 pixel.
class TCanvas {
 public:
  explicit TCanvas(const TFont& font) : FFont(font) {}
  const TFont& Font() const { return FFont; }
  int TextWidth(StringView text) const;

 private:
  const TFont& FFont;
};

// Windows MulDiv: number * numerator / denominator rounded half away from zero; -1 when the
// denominator is 0.
int MulDiv(int number, int numerator, int denominator);
