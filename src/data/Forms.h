// Stand-in for the toolkit's form: what the system's helpers ask of a window.
#pragma once

#include "core/String.h"
#include "ui/UI.h"

class TForm {
 public:
  virtual ~TForm() = default;
  // Shows the form modally and answers how it was closed. The base form has no contents and
  // closes at once with mrNone; concrete forms override it.
  virtual ui::TModalResult ShowModal() { return ui::TModalResult::mrNone; }

  String Name;
  String Caption;
};
