#pragma once
// An X11 window with an OpenGL 3.3 core context (GLX), used both as a program's top-level window and as
// a child embedded in a window that a plug-in host hands over. The windows of a process on one display
// share one connection, opened with the GL frame buffer configuration and visual they all use: a host
// that opens and closes editors all day makes no new connection per window, and can watch the
// connection's file descriptor for us. Each window reads only its own events from it.
//
// The window reports what happened as a flat list of WindowEvent records; translating them for a GUI
// toolkit is the caller's business. It also serves the CLIPBOARD and PRIMARY selections, receives file drops
// through XDND (version 5) and sets the pointer shape. Every call belongs to the thread that opened the
// window.
//
// Other clients cannot end the process through it: the connection's X errors are counted (see
// x_errors.hpp), a selection request is answered only to a requestor that still exists, a drag only
// while its source does (asked when it enters, then watched for its end), and a lost server shows as
// connection_lost(). GL draws into a child of the window whose size is bounded (see width()).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/x11/fullscreen_steps.hpp"

namespace qlr::platform {

/// Modifier bits as carried by input events.
enum ModifierBits : uint32_t {
  kModShift = 1u << 0,
  kModCtrl = 1u << 1,
  kModAlt = 1u << 2,
  kModSuper = 1u << 3,
};

/// One thing that happened to the window since the previous poll.
struct WindowEvent {
  enum class Kind {
    PointerMove,    // x, y
    PointerButton,  // button (1 left, 2 middle, 3 right), pressed, x, y
    PointerLeave,
    Scroll,  // scroll_x, scroll_y in wheel steps (positive = up / left)
    Key,     // keysym, keycode (X keycode), pressed, repeat, text
    Focused,
    Unfocused,
    Resize,  // width, height
    Exposed,
    CloseRequest,  // the window manager's close button (top-level windows only)
    DropHover,     // x, y, files: files are being dragged over the window
    DropLeave,     // the drag left without a drop
    Drop,          // x, y, files
  };
  Kind kind = Kind::Exposed;
  int x = 0, y = 0;
  int width = 0, height = 0;
  int button = 0;
  bool pressed = false;
  bool repeat = false;
  float scroll_x = 0, scroll_y = 0;
  uint32_t keysym = 0;
  uint32_t keycode = 0;
  uint32_t modifiers = 0;  // ModifierBits at the time of the event
  uint32_t time_ms = 0;    // the server's time of a pointer or key event, in ms (wraps around); else 0
  std::string text;        // UTF-8 text typed by a key press
  std::vector<std::string> files;  // dropped URIs decoded to local paths; non-file URIs stay as given
};

/// The pointer shapes the editor asks for.
enum class PointerShape {
  Arrow,
  Text,
  Hand,
  ResizeAll,
  ResizeNS,
  ResizeEW,
  ResizeNESW,
  ResizeNWSE,
  NotAllowed,
  Hidden,
  Help,
  ContextMenu,
  Grab,      ///< an open hand: the thing under the pointer can be dragged
  Grabbing,  ///< a closed hand: it is being dragged
};

/// How to open a window.
/// The two selections a desktop keeps: the clipboard (copy, paste) and the primary one (the text
/// selected last, pasted with a middle click).
enum class Selection { Clipboard, Primary };

struct WindowOptions {
  uint64_t parent = 0;  // host window id to embed into; 0 opens a top-level window
  int width = 1180;
  int height = 760;
  std::string title = "Quillora V2";
  // The window's WM_CLASS (instance and class names), by which task bars name and group it and desktop
  // entries find it. Top-level windows only, as the title.
  std::string class_instance = "quillora_v2_standalone";
  std::string class_name = "Quillora V2";
  const char* display_name = nullptr;  // null: $DISPLAY
};

/// Whether a connection to the display is open in this process (the windows on it and whoever holds
/// their connection_share keep it). [main-thread]
bool x11_connection_open(const char* display_name = nullptr);

class X11Window {
 public:
  /// Opens the window with its GL context made current. [main-thread]
  static Result<std::unique_ptr<X11Window>> open(const WindowOptions& options);
  ~X11Window();
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  /// Makes this window's GL context current on the calling thread.
  void make_current();
  void swap_buffers();
  /// Appends the pending events to out without blocking.
  void poll_events(std::vector<WindowEvent>& out);
  /// The display connection's file descriptor (readable when events wait).
  int connection_fd() const;
  /// Whether the connection to the X server was lost (the server went away): the window shows nothing
  /// more and hears nothing more, and its owner should close it.
  bool connection_lost() const;
  /// Whether events for this window wait to be polled once the server has answered a round trip, so
  /// that everything it did for the requests made so far has been handed over.
  bool events_after_round_trip();
  /// Whether a user can see the window: it is mapped, not covered whole by other windows, and neither
  /// hidden nor iconic by the window manager's word; an embedded window must also be viewable, which
  /// is asked of the server at most every 250 ms, or now with `ask_now`. Once the window shows again,
  /// the next poll brings an Exposed event.
  bool shown(bool ask_now = false);
  /// A share of the display connection: holding it keeps the connection for the next window.
  std::shared_ptr<void> connection_share() const;
  /// The X id of the window (what a parent or a test inspects).
  uint64_t native_id() const;

  void set_cursor(PointerShape shape);
  /// Takes ownership of the CLIPBOARD selection (or PRIMARY: the text selected last on the display)
  /// with the given UTF-8 text.
  void set_clipboard_text(std::string text, Selection which = Selection::Clipboard);
  /// The selection's text, waiting at most a short while for its owner; empty when none.
  std::string clipboard_text(Selection which = Selection::Clipboard);
  /// Asks for a new inner size (the window manager or the embedding host may refuse), within the
  /// drawable's bounds.
  void resize(int width, int height);
  /// The drawable's size: the window's, but never beyond the screen or 8192 pixels a side. A window
  /// granted more (a server without a window manager grants 16000 x 16000) shows the drawable at its
  /// top left, on black.
  int width() const { return width_; }
  int height() const { return height_; }
  /// Full screen and back for a top-level window: the window manager's full-screen state when one
  /// supports it, else the window covers the screen and the next call puts its box back. An embedded
  /// window is left alone.
  void toggle_fullscreen();
  /// Points per pixel of the screen from the Xft.dpi resource (96 dpi = 1.0); nothing when unset.
  std::optional<double> dpi_scale() const;

 private:
  X11Window() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int width_ = 0, height_ = 0;
};

/// Decodes one line of a text/uri-list: "file://host/path" with %XX escapes → "/path". Other URIs are
/// returned unchanged; comment lines and blanks give nothing.
std::optional<std::string> uri_to_path(std::string_view line);

}  // namespace qlr::platform
