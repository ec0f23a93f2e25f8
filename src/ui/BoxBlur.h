// The softness of the splash labels' shadow, the same on every front end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ui {

// Blurs a w x h plane of values (row by row) with a box `radius` pixels each way, horizontally
// then vertically; the edges repeat their last value. Nothing happens for a radius of 0 or less.
template <typename T>
void BoxBlur(std::vector<T>& values, int w, int h, int radius) {
  if (radius <= 0 || w <= 0 || h <= 0) return;
  std::vector<int> tmp(values.size());
  const int span = 2 * radius + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sum = 0;
      for (int k = -radius; k <= radius; ++k)
        sum += values[size_t(y) * w + std::clamp(x + k, 0, w - 1)];
      tmp[size_t(y) * w + x] = sum / span;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sum = 0;
      for (int k = -radius; k <= radius; ++k)
        sum += tmp[size_t(std::clamp(y + k, 0, h - 1)) * w + x];
      values[size_t(y) * w + x] = T(sum / span);
    }
}

}  // namespace ui
