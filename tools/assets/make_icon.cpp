// Writes the updater's icon (the images ApplicationIcon draws, the same the Linux program shows)
// as a Windows .ico file: make_icon <out.ico>. Each image is stored as a 32-bit BMP entry with
// its alpha channel and an AND mask that is set where the image is fully transparent.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "app/Artwork.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) { Put16(out, v & 0xFFFF), Put16(out, v >> 16); }

// BITMAPINFOHEADER (the height counts both the colour rows and the mask rows), the colour rows
// bottom-up as B, G, R, A, then the 1-bit mask rows bottom-up, each padded to 32 bits.
std::vector<uint8_t> BmpEntry(const ui::TBitmap& image) {
  std::vector<uint8_t> out;
  const int w = image.Width, h = image.Height;
  Put32(out, 40), Put32(out, uint32_t(w)), Put32(out, uint32_t(2 * h));
  Put16(out, 1), Put16(out, 32), Put32(out, 0);  // planes, bits, BI_RGB
  const uint32_t maskStride = uint32_t((w + 31) / 32 * 4);
  Put32(out, uint32_t(w * h * 4) + maskStride * uint32_t(h));
  Put32(out, 0), Put32(out, 0), Put32(out, 0), Put32(out, 0);
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) Put32(out, image.Pixels[size_t(y) * w + x]);  // 0xAARRGGBB
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(maskStride, 0);
    for (int x = 0; x < w; ++x)
      if ((image.Pixels[size_t(y) * w + x] >> 24) == 0)
        row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon <out.ico>\n");
    return 2;
  }
  const std::vector<ui::TBitmap> images = ApplicationIcon();
  std::vector<std::vector<uint8_t>> entries;
  for (const ui::TBitmap& image : images) {
    if (image.Width <= 0 || image.Width > 256 || image.Height != image.Width) {
      std::fprintf(stderr, "make_icon: an icon image must be square, 1 to 256 pixels\n");
      return 1;
    }
    entries.push_back(BmpEntry(image));
  }
  std::vector<uint8_t> file;
  Put16(file, 0), Put16(file, 1), Put16(file, uint32_t(images.size()));  // ICONDIR
  uint32_t offset = 6 + 16 * uint32_t(images.size());
  for (size_t i = 0; i < images.size(); ++i) {  // ICONDIRENTRY; 0 stands for 256
    file.push_back(uint8_t(images[i].Width & 0xFF)),
        file.push_back(uint8_t(images[i].Height & 0xFF));
    file.push_back(0), file.push_back(0);  // no palette, reserved
    Put16(file, 1), Put16(file, 32);       // planes, bits per pixel
    Put32(file, uint32_t(entries[i].size())), Put32(file, offset);
    offset += uint32_t(entries[i].size());
  }
  for (const auto& entry : entries) file.insert(file.end(), entry.begin(), entry.end());
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
