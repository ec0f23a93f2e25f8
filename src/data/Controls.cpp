#include "data/Controls.h"

void TControl::ScaleBy(int numerator, int denominator) {
  Left = MulDiv(Left, numerator, denominator);
  Top = MulDiv(Top, numerator, denominator);
  Width = MulDiv(Width, numerator, denominator);
  Height = MulDiv(Height, numerator, denominator);
  Font.Size = MulDiv(Font.Size, numerator, denominator);
}
