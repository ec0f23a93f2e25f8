#include "data/Forms.h"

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
