#pragma once
// Finding the program's window on the X display.

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "standalone/program_run.hpp"

namespace qlr::testing {

/// The top-level window whose title starts with `title`, searched for up to `seconds`.
inline Window find_window(Display* d, const std::string& title, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
          const bool match = std::string(name).rfind(title, 0) == 0;
          XFree(name);
          if (match) {
            const Window w = children[i];
            XFree(children);
            return w;
          }
        }
      }
      if (children) XFree(children);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

/// Whether the window is mapped and viewable within `seconds`: only then can it take the input focus.
inline bool wait_viewable(Display* d, Window w, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A program starting next to many others on a busy machine can take a good while to show its window.
inline constexpr double kWindowWait = 60.0;

inline void send_client_message(Display* d, Window to, const char* type, long l0, long l1, long l2, long l3) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = to;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  XSendEvent(d, to, False, NoEventMask, &e);
}

inline void send_selection_request(Display* d, Window owner, Window requestor, const char* selection) {
  XEvent e{};
  e.xselectionrequest.type = SelectionRequest;
  e.xselectionrequest.owner = owner;
  e.xselectionrequest.requestor = requestor;
  e.xselectionrequest.selection = XInternAtom(d, selection, False);
  e.xselectionrequest.target = XInternAtom(d, "UTF8_STRING", False);
  e.xselectionrequest.property = XInternAtom(d, "QLR_TEST", False);
  e.xselectionrequest.time = CurrentTime;
  XSendEvent(d, owner, False, NoEventMask, &e);
}

/// Whether the program's GUI thread has read everything sent to its window so far: a request for a
/// selection it does not own, from a window of ours, is refused once it gets there.
inline bool answered_ping(Display* d, Window program, double seconds) {
  const Window asker = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  send_selection_request(d, program, asker, "QLR_TEST_PING");
  XFlush(d);
  bool answered = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!answered && std::chrono::steady_clock::now() < until) {
    XEvent e;
    if (XCheckTypedWindowEvent(d, asker, SelectionNotify, &e)) {
      answered = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  XDestroyWindow(d, asker);
  XFlush(d);
  return answered;
}

/// Runs the program on `display` until `with_window` returns, then closes it unless it has ended.
inline ProgramResult run_with_window(const std::string& display, const std::filesystem::path& dir,
                                     const std::vector<std::string>& args,
                                     const std::function<void(Display*, Window, pid_t)>& with_window) {
  const auto log_file = dir / "run.log";
  return run_program(args,
                     {"DISPLAY=" + display, "QLR2_LOG_FILE=" + log_file.string(),
                      "LOCALAPPDATA=" + dir.string(), "APPDATA=" + dir.string(), "QLR2_GPU_BACKEND=none"},
                     [&](pid_t pid) {
                       Display* d = XOpenDisplay(display.c_str());
                       ASSERT_NE(d, nullptr);
                       // Our own requests to windows that are not there are no failure of the test, nor is
                       // the server that a test ends.
                       XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
                       XSetIOErrorHandler([](Display*) { return 0; });
                       XSetIOErrorExitHandler(
                           d, [](Display*, void*) {}, nullptr);
                       Window w = 0;
                       const auto until =
                           std::chrono::steady_clock::now() + std::chrono::duration<double>(kWindowWait);
                       while (!w && !has_exited(pid) && std::chrono::steady_clock::now() < until)
                         w = find_window(d, "Quillora", 0.2);
                       if (w && wait_viewable(d, w, kWindowWait)) {
                         with_window(d, w, pid);
                       } else {
                         ADD_FAILURE() << "no window appeared";
                       }
                       if (w && !has_exited(pid)) {
                         send_client_message(d, w, "WM_PROTOCOLS",
                                             static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False)),
                                             CurrentTime, 0, 0);
                         XFlush(d);
                       }
                       XCloseDisplay(d);
                     });
}

}  // namespace qlr::testing
