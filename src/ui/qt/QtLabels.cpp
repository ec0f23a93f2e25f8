#include "ui/qt/QtLabels.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "ui/BoxBlur.h"
#include "ui/qt/QtConvert.h"

namespace ui::qt {

namespace {

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;

// A box blur of the alpha channel, `radius` pixels each way, horizontally then vertically.
void BlurAlpha(QImage& image, int radius) {
  if (radius <= 0) return;
  const int w = image.width(), h = image.height();
  std::vector<int> alpha(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) alpha[size_t(y) * w + x] = qAlpha(line[x]);
  }
  BoxBlur(alpha, w, h, radius);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = qRgba(0, 0, 0, alpha[size_t(y) * w + x]);
  }
}

}  // namespace

TQtLabel::TQtLabel(QWidget* parent, const TLabelDesign& design) : QWidget(parent), FDesign(design) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  setFont(ToQFont(FDesign.Font));
  Relayout();
}

void TQtLabel::SetCaption(const String& caption) {
  FDesign.Caption = caption;
  Relayout();
  update();
}

void TQtLabel::SetFontHeight(int height) {
  FDesign.Font.Height = height;
  setFont(ToQFont(FDesign.Font));
  Relayout();
  update();
}

// The margins place the shadow's box: left/top edges at text + (-Left, -Top), right/bottom at
// text + (Right, Bottom). Moving the text by the mean of both and blurring by half their
// difference covers exactly that box.
int TQtLabel::ShadowOffsetX() const { return (FDesign.ShadowRight - FDesign.ShadowLeft) / 2; }
int TQtLabel::ShadowOffsetY() const { return (FDesign.ShadowBottom - FDesign.ShadowTop) / 2; }
int TQtLabel::ShadowBlur() const {
  return std::max(0, (FDesign.ShadowRight + FDesign.ShadowLeft) / 2);
}

void TQtLabel::Relayout() {
  const QSize text = QFontMetrics(font()).size(kTextFlags, ToQString(FDesign.Caption));
  int width = text.width(), height = text.height();
  if (FDesign.Shadow) {
    width += std::max(0, ShadowOffsetX() + ShadowBlur());
    height += std::max(0, ShadowOffsetY() + ShadowBlur());
  }
  setGeometry(FDesign.Left, FDesign.Top, std::max(FDesign.Width, width),
              std::max(FDesign.Height, height));
}

QImage TQtLabel::ShadowImage() const {
  QImage shape(size(), QImage::Format_ARGB32_Premultiplied);
  shape.fill(Qt::transparent);
  {
    QPainter p(&shape);
    p.setFont(font());
    p.setPen(Qt::black);
    p.drawText(rect().translated(ShadowOffsetX(), ShadowOffsetY()), kTextFlags,
               ToQString(FDesign.Caption));
  }
  shape = shape.convertToFormat(QImage::Format_ARGB32);
  BlurAlpha(shape, ShadowBlur());
  // Colour the blurred shape.
  const QColor color = ToQColor(FDesign.ShadowColor);
  for (int y = 0; y < shape.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(shape.scanLine(y));
    for (int x = 0; x < shape.width(); ++x)
      line[x] = qRgba(color.red(), color.green(), color.blue(), qAlpha(line[x]));
  }
  return shape;
}

void TQtLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (FDesign.Shadow) p.drawImage(0, 0, ShadowImage());
  p.setFont(font());
  p.setPen(isEnabled() ? ToQColor(FDesign.Font.Color)
                       : palette().color(QPalette::Disabled, QPalette::WindowText));
  p.drawText(rect(), kTextFlags, ToQString(FDesign.Caption));
}

void TQtLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) Relayout();
  QWidget::changeEvent(event);
}

}  // namespace ui::qt
