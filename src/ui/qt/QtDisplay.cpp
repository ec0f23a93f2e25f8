// Whether the windowed front end can start: Qt ends the process when its platform cannot reach
// the display, so the program asks first and falls back to the console.
#include <xcb/xcb.h>

#include <cstdlib>

#include "ui/qt/QtUI.h"

namespace ui::qt {

bool DisplayReachable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;  // a platform chosen explicitly (offscreen, wayland...)
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  const bool reachable = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reachable;
}

}  // namespace ui::qt
