// Conversions between the system's types and Qt's.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include "ui/UI.h"

namespace ui::qt {

QString ToQString(const String& text);
String FromQString(const QString& text);

// 0x00BBGGRR, or a system colour taken from the application's palette.
QColor ToQColor(TColor color);

// The families in order, then the toolkit's sans-serif; the pixel size is the height's size.
QFont ToQFont(const TFontSpec& font);

QImage ToQImage(const TBitmap& bitmap);

}  // namespace ui::qt
