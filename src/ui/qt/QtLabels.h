// The window's labels: a plain transparent label and one with a drop shadow.
#pragma once

#include <QImage>
#include <QWidget>

#include "ui/UI.h"

namespace ui::qt {

// A label that draws its caption at its top-left corner on a transparent background, in its
// font's colour (greyed while disabled), optionally over a drop shadow. It keeps its design
// rectangle and grows to the right and down when the text does not fit (TLabelDesign).
class TQtLabel : public QWidget {
 public:
  TQtLabel(QWidget* parent, const TLabelDesign& design);

  void SetCaption(const String& caption);
  const String& Caption() const { return FDesign.Caption; }
  // Font height in pixels, as TFontSpec stores it.
  void SetFontHeight(int height);

  // The shadow's offset and blur radius derived from the margins.
  int ShadowOffsetX() const;
  int ShadowOffsetY() const;
  int ShadowBlur() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Relayout();
  QImage ShadowImage() const;

  TLabelDesign FDesign;
};

}  // namespace ui::qt
