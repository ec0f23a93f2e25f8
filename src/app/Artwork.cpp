// The pictures are drawn from signed-distance shapes: each shape answers, for a point, its
// distance to the shape's edge (negative inside), which gives the pixel's coverage for
// anti-aliasing at any size.
#include "app/Artwork.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

struct TRgb {
  float R = 0, G = 0, B = 0;
};

TRgb Mix(TRgb a, TRgb b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
}

constexpr TRgb Rgb(int r, int g, int b) { return {float(r), float(g), float(b)}; }

// --- shapes: signed distance in pixels --------------------------------------------------------

float Circle(float x, float y, float cx, float cy, float r) {
  return std::hypot(x - cx, y - cy) - r;
}

float RoundRect(float x, float y, float left, float top, float right, float bottom, float r) {
  const float cx = (left + right) / 2, cy = (top + bottom) / 2;
  const float hx = (right - left) / 2 - r, hy = (bottom - top) / 2 - r;
  const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
  const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

// A convex polygon, corners in clockwise order on screen (y down): the largest distance to
// its edges' lines (exact inside and along the edges, close enough at the corners).
float Convex(float x, float y, const std::vector<std::array<float, 2>>& p) {
  float d = -1e9f;
  for (size_t i = 0; i < p.size(); ++i) {
    const auto& a = p[i];
    const auto& b = p[(i + 1) % p.size()];
    const float ex = b[0] - a[0], ey = b[1] - a[1];
    const float len = std::hypot(ex, ey);
    // Outward normal of a clockwise (screen) polygon.
    d = std::max(d, ((x - a[0]) * ey - (y - a[1]) * ex) / len);
  }
  return d;
}

float Ring(float x, float y, float cx, float cy, float r, float width) {
  return std::fabs(std::hypot(x - cx, y - cy) - r) - width / 2;
}

float Coverage(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

// --- a float RGBA canvas ----------------------------------------------------------------------

class TCanvas {
 public:
  TCanvas(int width, int height) : FW(width), FH(height), FPixels(size_t(width) * height) {}
  int Width() const { return FW; }
  int Height() const { return FH; }

  // Paints `color(x, y)` over the canvas where `shape(x, y)` is inside, anti-aliased; only in
  // the box [x0, x1) x [y0, y1) (the shape's bounds).
  template <class TShape, class TColorAt>
  void Fill(float x0, float y0, float x1, float y1, const TShape& shape, const TColorAt& color) {
    const int ix0 = std::max(0, int(std::floor(x0)) - 1),
              iy0 = std::max(0, int(std::floor(y0)) - 1);
    const int ix1 = std::min(FW, int(std::ceil(x1)) + 1),
              iy1 = std::min(FH, int(std::ceil(y1)) + 1);
    for (int y = iy0; y < iy1; ++y)
      for (int x = ix0; x < ix1; ++x) {
        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
        const float a = Coverage(shape(px, py));
        if (a <= 0) continue;
        TPixel& dst = FPixels[size_t(y) * FW + x];
        const TRgb c = color(px, py);
        dst.Color = Mix(dst.Color, c, a);
        dst.Alpha = dst.Alpha + (1 - dst.Alpha) * a;
      }
  }

  // 0xAARRGGBB; with `opaque` the alpha is ignored (a picture on its background).
  uint32_t Argb(int x, int y, bool opaque) const {
    const TPixel& p = FPixels[size_t(y) * FW + x];
    auto channel = [](float v) { return uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
    if (opaque)
      return 0xFF000000u | channel(p.Color.R) << 16 | channel(p.Color.G) << 8 | channel(p.Color.B);
    // Colours were mixed over transparent black: undo that premultiplication.
    const float a = p.Alpha;
    if (a <= 0.0f) return 0;
    return channel(a * 255) << 24 | channel(p.Color.R / a) << 16 | channel(p.Color.G / a) << 8 |
           channel(p.Color.B / a);
  }

 private:
  struct TPixel {
    TRgb Color;  // mixed over black
    float Alpha = 0;
  };
  int FW, FH;
  std::vector<TPixel> FPixels;
};

const TRgb kBlueLight = Rgb(46, 120, 214);
const TRgb kBlueDark = Rgb(16, 58, 132);
const TRgb kPaper = Rgb(250, 251, 253);
const TRgb kLine = Rgb(150, 168, 196);
const TRgb kGreen = Rgb(38, 170, 90);
const TRgb kOrange = Rgb(242, 140, 36);

// The emblem: a blue disc with a sheet of paper (an invoice) and a green badge with an arrow
// pointing down (an update arriving). Centre (cx, cy), radius r; every part scales with r.
void DrawEmblem(TCanvas& c, float cx, float cy, float r) {
  const float s = r / 64.0f;  // designed at radius 64
  c.Fill(
      cx - r, cy - r, cx + r, cy + r, [=](float x, float y) { return Circle(x, y, cx, cy, r); },
      [=](float, float y) { return Mix(kBlueLight, kBlueDark, (y - (cy - r)) / (2 * r)); });
  c.Fill(
      cx - r, cy - r, cx + r, cy + r,
      [=](float x, float y) { return Ring(x, y, cx, cy, r - 5 * s, 2.5f * s); },
      [=](float, float) { return Rgb(120, 176, 240); });

  // The sheet, its corner folded at the top right.
  const float l = cx - 26 * s, t = cy - 36 * s, rt = cx + 22 * s, b = cy + 34 * s, fold = 14 * s;
  c.Fill(
      l, t, rt, b,
      [=](float x, float y) {
        const float sheet = RoundRect(x, y, l, t, rt, b, 3 * s);
        const float cut = Convex(x, y, {{rt - fold, t - 1}, {rt + 1, t - 1}, {rt + 1, t + fold}});
        return std::max(sheet, -cut);
      },
      [=](float, float) { return kPaper; });
  c.Fill(
      rt - fold, t, rt, t + fold,
      [=](float x, float y) {
        return Convex(x, y, {{rt - fold, t}, {rt, t + fold}, {rt - fold, t + fold}});
      },
      [=](float, float) { return Rgb(196, 210, 232); });
  for (int i = 0; i < 4; ++i) {
    const float ly = t + (24 + 11 * i) * s, lr = rt - (i == 3 ? 22 : 8) * s;
    c.Fill(
        l, ly - 3 * s, rt, ly + 3 * s,
        [=](float x, float y) {
          return RoundRect(x, y, l + 8 * s, ly - 2.2f * s, lr, ly + 2.2f * s, 2.2f * s);
        },
        [=](float, float) { return kLine; });
  }

  // The badge.
  const float bx = cx + 24 * s, by = cy + 26 * s, br = 20 * s;
  c.Fill(
      bx - br - 4 * s, by - br - 4 * s, bx + br + 4 * s, by + br + 4 * s,
      [=](float x, float y) { return Circle(x, y, bx, by, br + 3 * s); },
      [=](float, float) { return kPaper; });
  c.Fill(
      bx - br, by - br, bx + br, by + br,
      [=](float x, float y) { return Circle(x, y, bx, by, br); },
      [=](float, float y) { return Mix(Rgb(60, 196, 112), kGreen, (y - (by - br)) / (2 * br)); });
  c.Fill(
      bx - br, by - br, bx + br, by + br,
      [=](float x, float y) {
        const float shaft =
            RoundRect(x, y, bx - 4 * s, by - 12 * s, bx + 4 * s, by + 2 * s, 1.5f * s);
        const float head =
            Convex(x, y, {{bx + 11 * s, by - 1 * s}, {bx, by + 12 * s}, {bx - 11 * s, by - 1 * s}});
        return std::min(shaft, head);
      },
      [=](float, float) { return Rgb(255, 255, 255); });
}

// Reduces the picture to at most 256 colours, black first: the colours are grouped at 5 bits
// per channel, the most frequent groups become the palette (each group's mean colour), and every
// group takes the nearest palette entry.
void ToPalette(ui::TBitmap& picture) {
  constexpr size_t kBins = 1 << 15;
  auto bin = [](uint32_t argb) {
    return size_t(((argb >> 19) & 0x1F) << 10 | ((argb >> 11) & 0x1F) << 5 | ((argb >> 3) & 0x1F));
  };
  std::vector<std::array<uint64_t, 4>> sums(kBins);  // sum of R, G, B, and the count
  for (uint32_t p : picture.Pixels) {
    auto& s = sums[bin(p)];
    s[0] += (p >> 16) & 0xFF, s[1] += (p >> 8) & 0xFF, s[2] += p & 0xFF, s[3] += 1;
  }
  auto mean = [&](size_t b) {
    const auto& s = sums[b];
    return 0xFF000000u | uint32_t(s[0] / s[3]) << 16 | uint32_t(s[1] / s[3]) << 8 |
           uint32_t(s[2] / s[3]);
  };
  std::vector<std::pair<uint64_t, size_t>> byCount;
  for (size_t b = 1; b < kBins; ++b)
    if (sums[b][3] > 0) byCount.push_back({sums[b][3], b});
  std::sort(byCount.rbegin(), byCount.rend());
  std::vector<uint32_t> palette = {0xFF000000u};
  for (size_t i = 0; i < byCount.size() && palette.size() < 256; ++i)
    palette.push_back(mean(byCount[i].second));

  std::vector<uint32_t> mapped(kBins, 0);
  for (size_t b = 0; b < kBins; ++b) {
    if (sums[b][3] == 0) continue;
    const uint32_t p = mean(b);
    long best = -1;
    for (uint32_t q : palette) {
      const long dr = long((p >> 16) & 0xFF) - long((q >> 16) & 0xFF);
      const long dg = long((p >> 8) & 0xFF) - long((q >> 8) & 0xFF);
      const long db = long(p & 0xFF) - long(q & 0xFF);
      const long d = dr * dr + dg * dg + db * db;
      if (best < 0 || d < best) best = d, mapped[b] = q;
    }
  }
  for (uint32_t& p : picture.Pixels) p = mapped[bin(p)];
}

}  // namespace

ui::TBitmap SplashPicture() {
  constexpr int W = 682, H = 333;
  TCanvas c(W, H);
  // The card: light above, the brand's blue band below (behind the status line and the bar).
  const float l = 56, t = 78, r = 636, b = 326, band = 264;
  c.Fill(
      l, t, r, b, [=](float x, float y) { return RoundRect(x, y, l, t, r, b, 22); },
      [=](float, float y) {
        return y < band ? Mix(Rgb(250, 251, 253), Rgb(208, 220, 238), (y - t) / (band - t))
                        : Mix(Rgb(22, 66, 138), Rgb(12, 40, 92), (y - band) / (b - band));
      });
  // Soft circles in the light part's right corner, and the orange rule over the band.
  for (int i = 0; i < 3; ++i) {
    const float cx = 600 - 30 * i, cy = 70 + 10 * i, rad = 110 - 25 * i;
    c.Fill(
        std::max(l, cx - rad - 5), std::max(t, cy - rad - 5), std::min(r, cx + rad + 5),
        std::min(band, cy + rad + 5),
        [=](float x, float y) {
          return std::max(
              {Ring(x, y, cx, cy, rad, 10), RoundRect(x, y, l, t, r, band, 22), -(band - y)});
        },
        [=](float, float) { return Rgb(226, 234, 246); });
  }
  c.Fill(
      l, band - 2, r, band + 2,
      [=](float x, float y) {
        return RoundRect(x, y, l + 1, band - 1.5f, r - 1, band + 1.5f, 1.5f);
      },
      [=](float, float) { return kOrange; });
  // The emblem rises above the card.
  DrawEmblem(c, 138, 146, 70);

  ui::TBitmap picture{W, H, std::vector<uint32_t>(size_t(W) * H)};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) picture.Pixels[size_t(y) * W + x] = c.Argb(x, y, true);
  ToPalette(picture);
  return picture;
}

ui::TBitmap ApplicationIconImage(int size) {
  TCanvas c(size, size);
  const float half = float(size) / 2;
  DrawEmblem(c, half, half, half - std::max(0.5f, float(size) / 64));
  ui::TBitmap image{size, size, std::vector<uint32_t>(size_t(size) * size)};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) image.Pixels[size_t(y) * size + x] = c.Argb(x, y, false);
  return image;
}

std::vector<ui::TBitmap> ApplicationIcon() {
  std::vector<ui::TBitmap> images;
  for (int size : {128, 64, 48, 32, 16}) images.push_back(ApplicationIconImage(size));
  return images;
}
