// The updater's own pictures, drawn by code (no outside artwork): the splash picture of the
// window and the application icon.
#pragma once

#include <vector>

#include "ui/UI.h"

// The splash picture: 682 x 333 on black, at most 256 colours (a palette image), opaque.
ui::TBitmap SplashPicture();

// The application icon in 128, 64, 48, 32 and 16 pixels square, 32 bits per pixel with alpha.
std::vector<ui::TBitmap> ApplicationIcon();

// One size of the icon.
ui::TBitmap ApplicationIconImage(int size);
