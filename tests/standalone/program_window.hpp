#pragma once
// Finding the program's window on the X display.

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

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

}  // namespace qlr::testing
