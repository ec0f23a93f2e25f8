#include "ui/qt/QtConvert.h"

#include <QApplication>
#include <QPalette>
#include <QStringList>

namespace ui::qt {

QString ToQString(const String& text) {
  return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

String FromQString(const QString& text) {
  return String(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

QColor ToQColor(TColor color) {
  const uint32_t bits = uint32_t(color);
  if ((bits & 0xFF000000u) == 0xFF000000u) {
    // System colours by their index; the ones a form of this system uses.
    switch (bits & 0xFFu) {
      case 5: return QApplication::palette().color(QPalette::Base);              // window
      case 8: return QApplication::palette().color(QPalette::WindowText);        // window text
      case 15: return QApplication::palette().color(QPalette::Button);           // button face
      case 18: return QApplication::palette().color(QPalette::ButtonText);       // button text
      case 13: return QApplication::palette().color(QPalette::Highlight);        // highlight
      case 14: return QApplication::palette().color(QPalette::HighlightedText);  // its text
      default: return QApplication::palette().color(QPalette::WindowText);
    }
  }
  return QColor(int(bits & 0xFF), int((bits >> 8) & 0xFF), int((bits >> 16) & 0xFF));
}

QFont ToQFont(const TFontSpec& spec) {
  QStringList families;
  for (const String& family : spec.Families) families << ToQString(family);
  families << QStringLiteral("DejaVu Sans") << QStringLiteral("Liberation Sans")
           << QStringLiteral("sans-serif");
  QFont font;
  font.setFamilies(families);
  font.setStyleHint(QFont::SansSerif);
  // Negative: the character height without internal leading, which is the em size Qt sets.
  font.setPixelSize(spec.Height < 0 ? -spec.Height : (spec.Height > 0 ? spec.Height : 11));
  font.setBold(spec.Bold);
  return font;
}

QImage ToQImage(const TBitmap& bitmap) {
  if (bitmap.Width <= 0 || bitmap.Height <= 0 ||
      bitmap.Pixels.size() != size_t(bitmap.Width) * size_t(bitmap.Height))
    return QImage();
  QImage image(bitmap.Width, bitmap.Height, QImage::Format_ARGB32);
  for (int y = 0; y < bitmap.Height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < bitmap.Width; ++x) line[x] = bitmap.Pixels[size_t(y) * bitmap.Width + x];
  }
  return image;
}

}  // namespace ui::qt
