#include "core_standalone/x11_session.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xresource.h>
#include <X11/extensions/randrproto.h>
#include <poll.h>
// Xlib's protocol header defines these as macros.
#undef min
#undef max

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "common/number_text.hpp"
#include "platform/x11/x_errors.hpp"

namespace qlr::core {

namespace {

/// How long a window manager has to answer the request for the frame it would add.
constexpr std::chrono::milliseconds FRAME_ANSWER_WAIT{500};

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

/// Whether the requests made in its life raised X errors (a window manager's check window that is
/// gone, say): the session's display is watched, so they are counted instead of ending the program.
class CaughtXErrors {
 public:
  explicit CaughtXErrors(Display* display) : display_(display) {
    XSync(display_, False);
    before_ = platform::x_errors_seen(display_);
  }
  ~CaughtXErrors() { XSync(display_, False); }
  CaughtXErrors(const CaughtXErrors&) = delete;
  CaughtXErrors& operator=(const CaughtXErrors&) = delete;
  bool any() {
    XSync(display_, False);
    return platform::x_errors_seen(display_) != before_;
  }

 private:
  Display* display_;
  uint64_t before_ = 0;
};

/// Up to `count` 32-bit values of a property (CARDINAL or WINDOW); nothing when it is absent.
std::optional<std::vector<long>> long_property(Display* display, Window window, const char* name, Atom type,
                                               long count) {
  const Atom atom = XInternAtom(display, name, True);
  if (atom == 0) return std::nullopt;
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(display, window, atom, 0, count, False, type, &actual, &format, &n, &after, &data);
  std::optional<std::vector<long>> values;
  if (status == Success && data && format == 32 && actual == type) {
    const auto* longs = reinterpret_cast<const long*>(data);
    values.emplace(longs, longs + n);
  }
  if (data) XFree(data);
  return values;
}

struct Area {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

/// The primary monitor as RandR describes it (1.5, GetMonitors), else its first monitor; nothing
/// without RandR 1.5.
std::optional<Area> primary_monitor(Display* dpy) {
  const std::optional<int> opcode = randr_1_5_opcode(dpy);
  if (!opcode) return std::nullopt;
  CaughtXErrors caught(dpy);
  LockDisplay(dpy);
  xRRGetMonitorsReq* request = nullptr;
  GetReq(RRGetMonitors, request);
  request->reqType = static_cast<CARD8>(*opcode);
  request->randrReqType = X_RRGetMonitors;
  request->window = static_cast<CARD32>(DefaultRootWindow(dpy));
  request->get_active = xTrue;
  xRRGetMonitorsReply reply{};
  if (!_XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xFalse)) {
    UnlockDisplay(dpy);
    SyncHandle();
    return std::nullopt;
  }
  std::vector<char> data(static_cast<size_t>(reply.length) * 4);
  if (!data.empty()) _XRead(dpy, data.data(), static_cast<long>(data.size()));
  UnlockDisplay(dpy);
  SyncHandle();

  std::optional<Area> first, primary;
  size_t at = 0;
  for (CARD32 i = 0; i < reply.nmonitors && at + sz_xRRMonitorInfo <= data.size(); ++i) {
    xRRMonitorInfo info;
    std::memcpy(&info, data.data() + at, sz_xRRMonitorInfo);
    at += sz_xRRMonitorInfo + static_cast<size_t>(info.noutput) * 4;
    const Area area{info.x, info.y, info.width, info.height};
    if (!first) first = area;
    if (info.primary && !primary) primary = area;
  }
  return primary ? primary : first;
}

/// The window manager's work area of the current desktop (_NET_WORKAREA).
std::optional<Area> net_work_area(Display* display) {
  const Window root = DefaultRootWindow(display);
  const auto all = long_property(display, root, "_NET_WORKAREA", XA_CARDINAL, 1024);
  if (!all || all->size() < 4) return std::nullopt;
  size_t desktop = 0;
  if (const auto current = long_property(display, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL, 1);
      current && !current->empty() && (static_cast<size_t>((*current)[0]) + 1) * 4 <= all->size()) {
    desktop = static_cast<size_t>((*current)[0]);
  }
  const long* v = all->data() + desktop * 4;
  return Area{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
              static_cast<int32_t>(v[3])};
}

/// Whether a window manager that follows the desktop conventions runs: the root names its check
/// window, and that window names itself.
bool window_manager_runs(Display* display) {
  CaughtXErrors caught(display);
  const auto check =
      long_property(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
  if (!check || check->empty()) return false;
  const Window window = static_cast<Window>((*check)[0]);
  const auto self = long_property(display, window, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
  return !caught.any() && self && !self->empty() && static_cast<Window>((*self)[0]) == window;
}

/// The frame (left + right, top + bottom) the window manager says it would put around a new top-level
/// window, asked before any window is mapped; nothing when it does not answer in time.
std::optional<std::pair<int32_t, int32_t>> requested_frame(Display* display) {
  const Window root = DefaultRootWindow(display);
  const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window probe = XCreateWindow(display, root, 0, 0, 1180, 760, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWEventMask, &attributes);
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = probe;
  message.xclient.message_type = request;
  message.xclient.format = 32;
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
  XFlush(display);

  std::optional<std::pair<int32_t, int32_t>> frame;
  const auto read = [&] {
    const auto v = long_property(display, probe, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
    if (v && v->size() == 4)
      frame.emplace(static_cast<int32_t>((*v)[0] + (*v)[1]), static_cast<int32_t>((*v)[2] + (*v)[3]));
  };
  const auto until = std::chrono::steady_clock::now() + FRAME_ANSWER_WAIT;
  while (!frame) {
    XEvent event;
    while (!frame && XCheckTypedWindowEvent(display, probe, PropertyNotify, &event)) {
      if (event.xproperty.atom == extents) read();
    }
    if (frame) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{ConnectionNumber(display), POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(left.count()));
    XEventsQueued(display, QueuedAfterReading);
  }
  if (!frame) read();  // set while we were not looking
  XDestroyWindow(display, probe);
  XFlush(display);
  return frame;
}

}  // namespace

std::optional<int> randr_1_5_opcode(Display* dpy) {
  int opcode = 0, first_event = 0, first_error = 0;
  if (!XQueryExtension(dpy, "RANDR", &opcode, &first_event, &first_error)) return std::nullopt;
  LockDisplay(dpy);
  xRRQueryVersionReq* version = nullptr;
  GetReq(RRQueryVersion, version);
  version->reqType = static_cast<CARD8>(opcode);
  version->randrReqType = X_RRQueryVersion;
  version->majorVersion = 1;
  version->minorVersion = 5;
  xRRQueryVersionReply reply{};
  const bool answered = _XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xTrue) != 0;
  UnlockDisplay(dpy);
  SyncHandle();
  if (!answered || reply.majorVersion < 1 || (reply.majorVersion == 1 && reply.minorVersion < 5))
    return std::nullopt;
  return opcode;
}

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
  platform::watch_x_display(display);
  return std::unique_ptr<X11Session>(new X11Session(display, name));
}

X11Session::~X11Session() {
  XCloseDisplay(display_);
  platform::unwatch_x_display(display_);
}

std::optional<ScreenMetrics> X11Session::screen_metrics() const {
  ScreenMetrics m;
  m.dpi = xft_dpi(display_);
  const int screen = DefaultScreen(display_);
  Area area = primary_monitor(display_).value_or(
      Area{0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)});
  if (const auto work = net_work_area(display_)) {
    // The desktop's work area, on the primary monitor only.
    const int32_t left = std::max(area.x, work->x), top = std::max(area.y, work->y);
    const int32_t right = std::min(area.x + area.width, work->x + work->width);
    const int32_t bottom = std::min(area.y + area.height, work->y + work->height);
    if (right > left && bottom > top) area = Area{left, top, right - left, bottom - top};
  }
  m.work_width = area.width;
  m.work_height = area.height;
  if (window_manager_runs(display_)) {
    const auto frame = requested_frame(display_);
    if (!frame) return std::nullopt;
    m.frame_width = frame->first;
    m.frame_height = frame->second;
  }
  return m;
}

}  // namespace qlr::core
