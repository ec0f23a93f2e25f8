#include "data/Forms.h"

void TControl::ScaleBy(int numerator, int denominator) {
  Left = MulDiv(Left, numerator, denominator);
  Top = MulDiv(Top, numerator, denominator);
  Width = MulDiv(Width, numerator, denominator);
  Height = MulDiv(Height, numerator, denominator);
  Font.Size = MulDiv(Font.Size, numerator, denominator);
}

void TForm::ScaleBy(int numerator, int denominator) {
  Width = MulDiv(Width, numerator, denominator);
  Height = MulDiv(Height, numerator, denominator);
  Font.Size = MulDiv(Font.Size, numerator, denominator);
  for (TControl* control : FControls) control->ScaleBy(numerator, denominator);
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}
