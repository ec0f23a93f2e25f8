#include "ui/win32/Win32Convert.h"

#include <algorithm>

namespace ui::win32 {

std::wstring ToWide(const String& text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide texts are UTF-16");
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

String FromWide(const wchar_t* text, size_t length) {
  return String(reinterpret_cast<const char16_t*>(text), length);
}

COLORREF ToColorRef(TColor color) {
  const uint32_t bits = uint32_t(color);
  if ((bits & 0xFF000000u) == 0xFF000000u) return GetSysColor(int(bits & 0xFFu));
  return COLORREF(bits & 0x00FFFFFFu);  // COLORREF is 0x00BBGGRR as well
}

HBITMAP ToDibSection(const TBitmap& bitmap) {
  if (bitmap.Width <= 0 || bitmap.Height <= 0 ||
      bitmap.Pixels.size() != size_t(bitmap.Width) * size_t(bitmap.Height))
    return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = bitmap.Width;
  info.bmiHeader.biHeight = -bitmap.Height;  // top-down, as TBitmap's rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) return nullptr;
  // A 32-bit DIB's pixel is 0xAARRGGBB in a little-endian word, as TBitmap's.
  std::copy(bitmap.Pixels.begin(), bitmap.Pixels.end(), static_cast<uint32_t*>(bits));
  return dib;
}

HICON ToIcon(const TBitmap& image) {
  HBITMAP color = ToDibSection(image);
  if (!color) return nullptr;
  // With a 32-bit colour bitmap the alpha channel decides; the mask must still be there.
  HBITMAP mask = CreateBitmap(image.Width, image.Height, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  DeleteObject(color);
  if (mask) DeleteObject(mask);
  return icon;
}

const TBitmap* ImageForSize(const std::vector<TBitmap>& images, int size) {
  const TBitmap* fitting = nullptr;  // the smallest at least `size` wide
  const TBitmap* largest = nullptr;
  for (const TBitmap& image : images) {
    if (image.Width <= 0) continue;
    if (!largest || image.Width > largest->Width) largest = &image;
    if (image.Width >= size && (!fitting || image.Width < fitting->Width)) fitting = &image;
  }
  return fitting ? fitting : largest;
}

namespace {

int CALLBACK FoundFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;  // one match is enough
}

bool FamilyInstalled(HDC dc, const std::wstring& family) {
  if (family.empty() || family.size() >= LF_FACESIZE) return false;
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  family.copy(query.lfFaceName, family.size());
  bool found = false;
  EnumFontFamiliesExW(dc, &query, FoundFamily, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

}  // namespace

std::wstring InstalledFamily(const std::vector<String>& families) {
  std::vector<std::wstring> candidates;
  for (const String& family : families) candidates.push_back(ToWide(family));
  for (const wchar_t* common : {L"Segoe UI", L"Tahoma", L"Arial", L"Microsoft Sans Serif"})
    candidates.emplace_back(common);
  HDC dc = GetDC(nullptr);
  std::wstring chosen;
  for (const std::wstring& family : candidates)
    if (FamilyInstalled(dc, family)) {
      chosen = family;
      break;
    }
  ReleaseDC(nullptr, dc);
  if (chosen.empty()) {
    LOGFONTW gui{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(gui), &gui);
    chosen = gui.lfFaceName;
  }
  return chosen;
}

HFONT CreateFontFor(const TFontSpec& spec, int dpi) {
  LOGFONTW font{};
  font.lfHeight = Scaled(spec.Height != 0 ? spec.Height : -11, dpi);
  font.lfWeight = spec.Bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfOutPrecision = OUT_TT_PRECIS;
  font.lfQuality = ANTIALIASED_QUALITY;
  const std::wstring family = InstalledFamily(spec.Families);
  family.copy(font.lfFaceName, std::min<size_t>(family.size(), LF_FACESIZE - 1));
  return CreateFontIndirectW(&font);
}

}  // namespace ui::win32
