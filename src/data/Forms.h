// Stand-ins for the toolkit's form and screen: what the system's helpers ask of a window.
#pragma once

#include <vector>

#include "core/String.h"
#include "data/Controls.h"
#include "ui/UI.h"

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

class TForm : public TControl {
 public:
  // Shows the form modally and answers how it was closed. The base form has no contents and
  // closes at once with mrNone; concrete forms override it.
  virtual ui::TModalResult ShowModal() { return ui::TModalResult::mrNone; }

  // Scales the form's size and font and every control it holds (position, size, font); the
  // form keeps its own position.
  void ScaleBy(int numerator, int denominator) override;

  // Places a control on the form (not owned: the caller keeps it alive while the form is).
  void InsertControl(TControl& control) { FControls.push_back(&control); }
  const std::vector<TControl*>& Controls() const { return FControls; }

  String Caption;
  TWindowState WindowState = TWindowState::wsNormal;
  // Whether the form adapts itself to the screen density when it is created.
  bool Scaled = true;

 private:
  std::vector<TControl*> FControls;
};

// The screen the application runs on: its density and its work area (the screen without the
// taskbar). The user interface sets the real values at start; tests set their own.
class TScreen {
 public:
  int PixelsPerInch = 96;
  int WorkAreaLeft = 0;
  int WorkAreaTop = 0;
  int WorkAreaWidth = 1920;
  int WorkAreaHeight = 1040;
};

// The one screen object of the process.
TScreen& Screen();
