// The updater's splash window in Qt: a frameless top-level widget built from a TSplashDesign.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QRegion>
#include <QWidget>
#include <memory>

#include "ui/UI.h"
#include "ui/qt/QtLabels.h"

namespace ui::qt {

// Children (object names as in the design): JvPanel1 filling the client area, and on it, from
// back to front, Image1, lblStatus, lblTitulo, lblDescricao and ProgressBar1.
//
// With the design's transparent colour on, every pixel of that colour in the composed window
// (picture and controls alike) is see-through: the window's mask is computed from a rendering of
// the window and recomputed after every change of a control, so it works without a compositor.
class TQtSplashWindow : public ISplashWindow {
 public:
  TQtSplashWindow() = default;
  ~TQtSplashWindow() override;

  void LoadDesign(const TSplashDesign& design) override;
  void SetCaption(const String& caption) override;
  void SetTitle(const String& title) override;
  void SetDescription(const String& text) override;
  void SetStatus(const String& text) override;
  void SetProgress(int position) override;
  void SetVisible(bool visible) override;
  void SetMinimized(bool minimized) override;
  void BringToFront() override;
  void SetTitleFontSize(int points) override;
  void SetTitleEnabled(bool enabled) override;

  // The top-level widget, or nullptr before LoadDesign.
  QWidget* Widget() const { return FForm.get(); }
  // Shows the window in its current window state (the message loop's start), unless the
  // program has already shown or hidden it.
  void ShowOnRun();
  // The window as composed now, without the mask (what the mask is computed from).
  QImage Render() const;
  // The see-through pixels: those of the transparent colour in Render().
  QRegion VisibleRegion() const;

 private:
  void Changed();  // recomputes the mask

  TSplashDesign FDesign;
  std::unique_ptr<QWidget> FForm;
  QFrame* FPanel = nullptr;
  QLabel* FImage = nullptr;
  TQtLabel* FStatus = nullptr;
  TQtLabel* FTitle = nullptr;
  TQtLabel* FDescription = nullptr;
  QProgressBar* FProgress = nullptr;
  bool FVisibilitySet = false;
};

}  // namespace ui::qt
