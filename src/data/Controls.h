// Stand-in for the toolkit's visual control: a name, a position and size in pixels, a font.
#pragma once

#include "core/String.h"
#include "data/Graphics.h"

class TControl {
 public:
  TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;
  virtual ~TControl() = default;

  // Scales position, size and font size by numerator/denominator (MulDiv rounding).
  virtual void ScaleBy(int numerator, int denominator);

  String Name;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  TFont Font;
};
