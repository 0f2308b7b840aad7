/*
 * Probes the X server by opening a connection and closing it again.
 */
#include "app/standalone/display_probe.hpp"

#include <X11/Xlib.h>

namespace qlr::app {

bool display_available() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

}  // namespace qlr::app
