#pragma once
// The program's one connection to its X display, made before anything else needs the display and held
// until the program ends. The screen metrics are read through it.
//
// An X server that has no other client resets when its last client disconnects and drops the
// connections that arrive meanwhile. A program that opened and closed a connection of its own before
// its window's would leave the server without clients for a moment and could find itself refused.
// Held open, this connection keeps the server from resetting while the window connects.

#include <memory>
#include <string>

#include "common/result.hpp"
#include "core_standalone/standalone_cli.hpp"

struct _XDisplay;

namespace qlr::core {

class X11Session {
 public:
  /// Connects to the display named by $DISPLAY. Fails with the reason: DISPLAY unset, or what the
  /// connection attempt reported. [main-thread]
  static Result<std::unique_ptr<X11Session>> connect();
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  /// The display's name as Xlib resolved it (":0", "host:1.0").
  const std::string& name() const { return name_; }
  /// The Xft.dpi resource (96 when unset) and the window manager's work area (_NET_WORKAREA, else
  /// the whole screen). The frame a window manager adds is only known once a window is mapped, so it
  /// counts as none. [main-thread]
  ScreenMetrics screen_metrics() const;

 private:
  X11Session(_XDisplay* display, std::string name) : display_(display), name_(std::move(name)) {}
  _XDisplay* display_;
  std::string name_;
};

}  // namespace qlr::core
