// Screen metrics from X11: the Xft.dpi resource (96 when unset), the window manager's work area
// (_NET_WORKAREA, else the whole screen). The frame a window manager adds is only known once a window
// is mapped, so it counts as none.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include "common/number_text.hpp"
#include "core_standalone/standalone_cli.hpp"

namespace qlr::core {

namespace {

float xft_dpi(Display* display) {
  const char* resources = XResourceManagerString(display);
  if (!resources) return 96.0f;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(resources);
  float dpi = 96.0f;
  char* type = nullptr;
  XrmValue value{};
  if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    if (const auto parsed = parse_float<float>(std::string_view(value.addr)); parsed && *parsed > 0)
      dpi = *parsed;
  }
  if (db) XrmDestroyDatabase(db);
  return dpi;
}

bool work_area(Display* display, int32_t& width, int32_t& height) {
  const Atom atom = XInternAtom(display, "_NET_WORKAREA", True);
  if (atom == 0) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 4, False, XA_CARDINAL,
                                        &type, &format, &count, &after, &data);
  const bool ok = status == Success && data && format == 32 && count >= 4;
  if (ok) {
    const auto* values = reinterpret_cast<const long*>(data);
    width = static_cast<int32_t>(values[2]);
    height = static_cast<int32_t>(values[3]);
  }
  if (data) XFree(data);
  return ok;
}

}  // namespace

std::optional<ScreenMetrics> x11_screen_metrics() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  ScreenMetrics m;
  m.dpi = xft_dpi(display);
  if (!work_area(display, m.work_width, m.work_height)) {
    const int screen = DefaultScreen(display);
    m.work_width = DisplayWidth(display, screen);
    m.work_height = DisplayHeight(display, screen);
  }
  XCloseDisplay(display);
  return m;
}

}  // namespace qlr::core
