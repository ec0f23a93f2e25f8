#include "ui/qt/QtSplashWindow.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QScreen>

#include "ui/qt/QtConvert.h"

namespace ui::qt {

namespace {

Qt::CursorShape ToQtCursor(TCursor cursor) {
  switch (cursor) {
    case TCursor::crHandPoint: return Qt::PointingHandCursor;
    case TCursor::crHourGlass: return Qt::WaitCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

TQtSplashWindow::~TQtSplashWindow() = default;

void TQtSplashWindow::LoadDesign(const TSplashDesign& design) {
  FForm.reset();
  FDesign = design;
  FVisibilitySet = false;

  FForm = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
  QWidget* form = FForm.get();
  form->setObjectName(ToQString(design.Name));
  form->setWindowTitle(ToQString(design.Caption));
  form->setFixedSize(design.ClientWidth, design.ClientHeight);
  form->setFont(ToQFont(design.Font));
  QPalette palette = form->palette();
  palette.setColor(QPalette::Window, ToQColor(design.Color));
  form->setPalette(palette);
  form->setAutoFillBackground(true);

  FPanel = new QFrame(form);
  FPanel->setObjectName(QStringLiteral("JvPanel1"));
  FPanel->setFrameShape(QFrame::NoFrame);
  FPanel->setGeometry(0, 0, design.ClientWidth, design.ClientHeight);

  FImage = new QLabel(FPanel);
  FImage->setObjectName(QStringLiteral("Image1"));
  FImage->setGeometry(FPanel->rect());
  FImage->setScaledContents(true);
  FImage->setPixmap(QPixmap::fromImage(ToQImage(design.Picture)));
  FImage->setCursor(ToQtCursor(design.PictureCursor));

  FStatus = new TQtLabel(FPanel, design.Status);
  FStatus->setObjectName(QStringLiteral("lblStatus"));
  FTitle = new TQtLabel(FPanel, design.Title);
  FTitle->setObjectName(QStringLiteral("lblTitulo"));
  FDescription = new TQtLabel(FPanel, design.Description);
  FDescription->setObjectName(QStringLiteral("lblDescricao"));

  FProgress = new QProgressBar(FPanel);
  FProgress->setObjectName(QStringLiteral("ProgressBar1"));
  FProgress->setGeometry(design.Progress.Left, design.Progress.Top, design.Progress.Width,
                         design.Progress.Height);
  FProgress->setRange(design.Progress.Min, design.Progress.Max);
  FProgress->setValue(design.Progress.Position);
  FProgress->setTextVisible(false);

  if (design.ScreenCenter) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->geometry();
      form->move(area.x() + (area.width() - design.ClientWidth) / 2,
                 area.y() + (area.height() - design.ClientHeight) / 2);
    }
  }
  form->setWindowState(design.StartMinimized ? Qt::WindowMinimized : Qt::WindowNoState);
  Changed();
}

QImage TQtSplashWindow::Render() const {
  if (!FForm) return QImage();
  QImage image(FForm->size(), QImage::Format_RGB32);
  image.fill(ToQColor(FDesign.Color));
  // The panel holds every control and fills the client area; unlike the window it has no mask,
  // which would limit the rendering to the mask's bounding box.
  FPanel->render(&image, FPanel->pos(), QRegion(), QWidget::DrawChildren);
  return image;
}

QRegion TQtSplashWindow::VisibleRegion() const {
  const QImage image = Render();
  if (image.isNull()) return QRegion();
  const QColor see = ToQColor(FDesign.TransparentColorValue);
  // The mask image's set bits are the see-through colour; as a bitmap they are color0, which a
  // region built from a bitmap leaves out.
  const QImage bits =
      image.createMaskFromColor(qRgb(see.red(), see.green(), see.blue()), Qt::MaskInColor);
  return QRegion(QBitmap::fromImage(bits));
}

void TQtSplashWindow::Changed() {
  if (!FForm || !FDesign.TransparentColor) return;
  QRegion visible = VisibleRegion();
  // An empty mask would mean "no mask" (all visible); keep one pixel-free region instead.
  if (visible.isEmpty()) visible = QRegion(0, 0, 1, 1);
  FForm->setMask(visible);
}

void TQtSplashWindow::SetCaption(const String& caption) {
  FDesign.Caption = caption;
  if (FForm) FForm->setWindowTitle(ToQString(caption));
}

void TQtSplashWindow::SetTitle(const String& title) {
  if (!FTitle) return;
  FTitle->SetCaption(title);
  Changed();
}

void TQtSplashWindow::SetDescription(const String& text) {
  if (!FDescription) return;
  FDescription->SetCaption(text);
  Changed();
}

void TQtSplashWindow::SetStatus(const String& text) {
  if (!FStatus) return;
  FStatus->SetCaption(text);
  Changed();
}

void TQtSplashWindow::SetProgress(int position) {
  if (!FProgress) return;
  FProgress->setValue(position);
  Changed();
}

void TQtSplashWindow::SetTitleFontSize(int points) {
  if (!FTitle) return;
  FTitle->SetFontHeight(FontHeightForPoints(points));
  Changed();
}

void TQtSplashWindow::SetTitleEnabled(bool enabled) {
  if (!FTitle) return;
  FTitle->setEnabled(enabled);
  FTitle->repaint();
  Changed();
}

void TQtSplashWindow::SetVisible(bool visible) {
  if (!FForm) return;
  FVisibilitySet = true;
  FForm->setVisible(visible);
}

void TQtSplashWindow::SetMinimized(bool minimized) {
  if (!FForm) return;
  const Qt::WindowStates state = FForm->windowState();
  FForm->setWindowState(minimized ? (state | Qt::WindowMinimized) : (state & ~Qt::WindowMinimized));
}

void TQtSplashWindow::BringToFront() {
  if (!FForm) return;
  FForm->raise();
  FForm->activateWindow();
}

void TQtSplashWindow::ShowOnRun() {
  if (!FForm || FVisibilitySet) return;
  FVisibilitySet = true;
  FForm->setVisible(true);
}

}  // namespace ui::qt
