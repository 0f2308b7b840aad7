/*
 * Replaces Xlib's two process-wide handlers with ones that look the failing display up in a shared
 * list, guarded by one mutex. A watched display gets its error counted or its loss marked there,
 * which the query functions read back; any other display goes on to the handler saved at
 * installation. Watch a display before its first request that may fail, and unwatch it before
 * closing.
 */
#include "platform/x11/x_errors.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace qlr::platform {

namespace {

struct Watched {
  Display* display;
  uint64_t errors = 0;
  bool lost = false;
};

// Xlib calls the handlers on whichever thread made the failing call, a host's thread included.
std::mutex g_mutex;
std::vector<Watched> g_watched;
XErrorHandler g_previous_error = nullptr;
XIOErrorHandler g_previous_io_error = nullptr;

// Call with g_mutex held; the pointer is good only until g_watched next changes, as entries move.
Watched* find(Display* display) {
  const auto it = std::find_if(g_watched.begin(), g_watched.end(),
                               [&](const Watched& w) { return w.display == display; });
  return it == g_watched.end() ? nullptr : &*it;
}

int on_error(Display* display, XErrorEvent* error) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(g_mutex);
    if (Watched* w = find(display)) {
      ++w->errors;
      return 0;
    }
    // Copied out so the earlier handler runs after the lock is released; it could otherwise
    // deadlock by calling back into these functions.
    previous = g_previous_error;
  }
  return previous ? previous(display, error) : 0;
}

void note_lost(Display* display, void*) {
  std::lock_guard lock(g_mutex);
  if (Watched* w = find(display)) w->lost = true;
}

int on_io_error(Display* display) {
  XIOErrorHandler previous = nullptr;
  {
    std::lock_guard lock(g_mutex);
    if (Watched* w = find(display)) {
      // Returning hands the display to its exit handler (note_lost), which returns too.
      w->lost = true;
      return 0;
    }
    previous = g_previous_io_error;
  }
  return previous ? previous(display) : 0;
}

}  // namespace

void watch_x_display(Display* display) {
  std::lock_guard lock(g_mutex);
  if (find(display)) return;
  if (g_watched.empty()) {
    g_previous_error = XSetErrorHandler(on_error);
    g_previous_io_error = XSetIOErrorHandler(on_io_error);
  }
  g_watched.push_back({display});
  // Xlib's default exit handler ends the process even when the I/O error handler returns, so each
  // display needs its own replacement.
  XSetIOErrorExitHandler(display, note_lost, nullptr);
}

void unwatch_x_display(Display* display) {
  std::lock_guard lock(g_mutex);
  std::erase_if(g_watched, [&](const Watched& w) { return w.display == display; });
  if (!g_watched.empty() || !g_previous_error) return;
  // Xlib reveals the current handler only by replacing it: if the one displaced is not ours, it
  // was installed later and goes back.
  if (XErrorHandler now = XSetErrorHandler(g_previous_error); now != on_error) XSetErrorHandler(now);
  if (XIOErrorHandler now = XSetIOErrorHandler(g_previous_io_error); now != on_io_error)
    XSetIOErrorHandler(now);
  g_previous_error = nullptr;
  g_previous_io_error = nullptr;
}

uint64_t x_errors_seen(Display* display) {
  std::lock_guard lock(g_mutex);
  const Watched* w = find(display);
  return w ? w->errors : 0;
}

bool x_connection_lost(Display* display) {
  std::lock_guard lock(g_mutex);
  const Watched* w = find(display);
  return w && w->lost;
}

}  // namespace qlr::platform
