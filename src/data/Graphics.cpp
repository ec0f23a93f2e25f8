#include "data/Graphics.h"

#include <cstdlib>

namespace {

// The standard Windows colour scheme, by system colour index.
TColor SystemColor(int index) {
  switch (index) {
    case 5: return 0xFFFFFF;   // window background
    case 8: return 0x000000;   // window text
    case 13: return 0xD77800;  // selection (0x0078D7 as RGB)
    case 14: return 0xFFFFFF;  // selected text
    case 15: return 0xF0F0F0;  // button face
    case 16: return 0xA0A0A0;  // button shadow
    case 17: return 0x6D6D6D;  // disabled text
    case 18: return 0x000000;  // button text
    default: return 0x000000;
  }
}

}  // namespace

TColor ColorToRGB(TColor color) {
  if (color < 0) return SystemColor(color & 0xFF);
  return color;
}

int TCanvas::TextWidth(StringView text) const {
  const int64_t scaled = int64_t(FFont.Size) * FFont.PixelsPerInch * 9;
  int charWidth = int((scaled + 576) / 1152);  // 72 points per inch, 9/16 of the height
  if (charWidth < 1) charWidth = 1;
  return int(text.size()) * charWidth;
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const int64_t product = int64_t(number) * numerator;
  int64_t quotient = product / denominator;
  const int64_t remainder = product % denominator;
  if (2 * std::llabs(remainder) >= std::llabs(int64_t(denominator)))
    quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
  return int(quotient);
}
