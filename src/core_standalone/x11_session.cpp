#include "core_standalone/x11_session.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cerrno>
#include <cstring>

#include "common/number_text.hpp"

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

Result<std::unique_ptr<X11Session>> X11Session::connect() {
  const char* resolved = XDisplayName(nullptr);
  const std::string name = resolved ? resolved : "";
  if (name.empty()) return fail("DISPLAY is not set");
  errno = 0;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    // Xlib gives no text of its own for a failed connection; errno holds what the socket reported.
    const int error = errno;
    return fail(
        "cannot open display \"" + name + "\": " +
        (error != 0 ? std::string(std::strerror(error)) : std::string("the server refused the connection")));
  }
  return std::unique_ptr<X11Session>(new X11Session(display, name));
}

X11Session::~X11Session() { XCloseDisplay(display_); }

ScreenMetrics X11Session::screen_metrics() const {
  ScreenMetrics m;
  m.dpi = xft_dpi(display_);
  if (!work_area(display_, m.work_width, m.work_height)) {
    const int screen = DefaultScreen(display_);
    m.work_width = DisplayWidth(display_, screen);
    m.work_height = DisplayHeight(display_, screen);
  }
  return m;
}

}  // namespace qlr::core
