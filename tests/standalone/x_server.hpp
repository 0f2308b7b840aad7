#pragma once
// An X server of the test's own (Xvfb) and, on it, the least of a window manager: what a program can
// learn about the desktop before it maps its window.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core_standalone/x11_session.hpp"
#include "platform/x11/x_display.hpp"

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xlibint.h>
#include <X11/extensions/randrproto.h>
// clang-format on
// Xlib's protocol header defines these as macros.
#undef min
#undef max


namespace qlr::testing {

/// An Xvfb of our own with the server's default behaviour: with no client left it resets, and a
/// client that connects meanwhile is dropped.
class BareXServer {
 public:
  explicit BareXServer(const std::string& screen = "1920x1080x24") {
    name_ = start_xvfb(screen.c_str(), /*noreset=*/false, pid_);
    if (name_.empty()) return;
    listening_ = sockets();
  }
  ~BareXServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  BareXServer(const BareXServer&) = delete;
  BareXServer& operator=(const BareXServer&) = delete;

  /// The display name, empty when the server could not be started.
  const std::string& name() const { return name_; }

  /// Ends the server at once, as a crash would: its clients' connections break.
  void kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  /// Waits until the server has closed every client's connection (`limit` at most); whether it has. A
  /// server that closed its last client resets before it takes the next one, so a program started
  /// after this finds it with no client at all, never half way through closing the last.
  bool wait_until_no_client(std::chrono::seconds limit) const {
    for (const auto end = std::chrono::steady_clock::now() + limit;;) {
      if (sockets() <= listening_) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  /// The server's open sockets: those it listens on, and one per client.
  std::size_t sockets() const {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
      std::error_code link_ec;
      if (std::filesystem::read_symlink(fd.path(), link_ec).string().starts_with("socket:")) ++n;
    }
    return n;
  }

  pid_t pid_ = 0;
  std::string name_;
  std::size_t listening_ = 0;
};

/// A rectangle of the screen, in pixels.
struct ScreenArea {
  long x = 0, y = 0, width = 0, height = 0;
};

/// Adds a monitor of no output to the server's RandR list (what a user's tool does to split a
/// screen); whether the server took it.
inline bool add_monitor(Display* dpy, const char* name, ScreenArea a, bool primary) {
  const std::optional<int> opcode = core::randr_1_5_opcode(dpy);
  if (!opcode) return false;
  const Atom atom = XInternAtom(dpy, name, False);
  LockDisplay(dpy);
  xRRSetMonitorReq* request = nullptr;
  GetReq(RRSetMonitor, request);
  request->reqType = static_cast<CARD8>(*opcode);
  request->randrReqType = X_RRSetMonitor;
  request->window = static_cast<CARD32>(DefaultRootWindow(dpy));
  request->monitor.name = static_cast<CARD32>(atom);
  request->monitor.primary = primary;
  request->monitor.automatic = xFalse;
  request->monitor.noutput = 0;
  request->monitor.x = static_cast<INT16>(a.x);
  request->monitor.y = static_cast<INT16>(a.y);
  request->monitor.width = static_cast<CARD16>(a.width);
  request->monitor.height = static_cast<CARD16>(a.height);
  request->monitor.widthInMillimeters = static_cast<CARD32>(a.width / 4);
  request->monitor.heightInMillimeters = static_cast<CARD32>(a.height / 4);
  UnlockDisplay(dpy);
  SyncHandle();
  XSync(dpy, False);
  return true;
}

/// The least of a window manager that follows the desktop conventions: it owns the check window,
/// publishes its work area and, unless it is told to stay silent, answers _NET_REQUEST_FRAME_EXTENTS
/// with the frame it would add. It neither frames nor places windows.
class TestWindowManager {
 public:
  /// left, right, top, bottom
  using Extents = std::array<long, 4>;

  TestWindowManager(const std::string& display, ScreenArea work_area, Extents extents, bool answers = true)
      : display_(XOpenDisplay(display.c_str())), extents_(extents), answers_(answers) {
    if (!display_) return;
    // A window that was gone before its answer was set is no failure of the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Window root = DefaultRootWindow(display_);
    check_ = XCreateSimpleWindow(display_, root, -10, -10, 1, 1, 0, 0, 0);
    const long check = static_cast<long>(check_);
    XChangeProperty(display_, check_, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
    XChangeProperty(display_, root, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
    const long supported[] = {static_cast<long>(atom("_NET_REQUEST_FRAME_EXTENTS")),
                              static_cast<long>(atom("_NET_FRAME_EXTENTS")),
                              static_cast<long>(atom("_NET_WORKAREA"))};
    XChangeProperty(display_, root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported), 3);
    const long work[] = {work_area.x, work_area.y, work_area.width, work_area.height};
    XChangeProperty(display_, root, atom("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(work), 4);
    XSelectInput(display_, root, SubstructureNotifyMask);
    XSync(display_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~TestWindowManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
  }
  TestWindowManager(const TestWindowManager&) = delete;
  TestWindowManager& operator=(const TestWindowManager&) = delete;

  bool ok() const { return display_ != nullptr; }
  Display* display() const { return display_; }
  /// How many frame requests it was sent.
  int requests() const { return requests_.load(); }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  void serve() {
    const Atom request = atom("_NET_REQUEST_FRAME_EXTENTS");
    const Atom frame = atom("_NET_FRAME_EXTENTS");
    while (!stop_) {
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type != ClientMessage || e.xclient.message_type != request) continue;
        ++requests_;
        if (!answers_) continue;
        XChangeProperty(display_, e.xclient.window, frame, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(extents_.data()), 4);
        XFlush(display_);
      }
      pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&pfd, 1, 10);
    }
  }

  Display* display_;
  Window check_ = 0;
  Extents extents_;
  bool answers_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace qlr::testing
