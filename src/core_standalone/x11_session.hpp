#pragma once
// The program's one connection to its X display, made before anything else needs the display and held
// until the program ends. The screen metrics are read through it.
//
// An X server that has no other client resets when its last client disconnects and drops the
// connections that arrive meanwhile. A program that opened and closed a connection of its own before
// its window's would leave the server without clients for a moment and could find itself refused.
// Held open, this connection keeps the server from resetting while the window connects.
//
// Its X errors never end the program, nor does the server going away: the program then ends through
// its own shutdown.

#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "core_standalone/standalone_cli.hpp"

struct _XDisplay;

namespace qlr::core {

/// Tells the server that this connection speaks RandR 1.5 (monitors); the extension's request code, or
/// nothing when the server has no RandR 1.5. [the connection's thread]
std::optional<int> randr_1_5_opcode(_XDisplay* display);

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
  /// The Xft.dpi resource (96 when unset), the work area of the primary monitor (its RandR rectangle,
  /// within the window manager's _NET_WORKAREA) and the frame a window manager that follows the
  /// desktop conventions says it would add to a new window (_NET_REQUEST_FRAME_EXTENTS, asked before
  /// any window is mapped; none without a window manager). Nothing when a window manager runs but does
  /// not answer. [main-thread]
  std::optional<ScreenMetrics> screen_metrics() const;

 private:
  X11Session(_XDisplay* display, std::string name) : display_(display), name_(std::move(name)) {}
  _XDisplay* display_;
  std::string name_;
};

}  // namespace qlr::core
