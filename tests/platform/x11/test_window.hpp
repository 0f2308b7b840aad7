#pragma once
// A window of the platform layer under test, and a connection of the test's own that acts on it as
// other clients and the user would (XTest keys and buttons, messages, mapping changes).

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/x11/x11_window.hpp"

namespace qlr::testing {

/// A window of ours and a connection of the test's own that types into it with XTest.
struct TypedWindow {
  std::unique_ptr<platform::X11Window> window;
  Display* test = XOpenDisplay(nullptr);
  std::vector<platform::WindowEvent> events;

  TypedWindow() {
    auto opened = platform::X11Window::open({.width = 64, .height = 64});
    if (!opened.ok() || !test) return;
    window = std::move(*opened);
    const auto id = static_cast<Window>(window->native_id());
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < until;) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(test, id, &a) && a.map_state == IsViewable) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XSetInputFocus(test, id, RevertToNone, CurrentTime);
    settle();
  }
  ~TypedWindow() {
    window.reset();
    if (test) XCloseDisplay(test);
  }

  /// Reads everything the server did for the requests made so far.
  void settle() {
    XSync(test, False);
    window->events_after_round_trip();
    window->poll_events(events);
  }
  void key(KeyCode code, bool down) {
    XTestFakeKeyEvent(test, code, down ? True : False, CurrentTime);
    settle();
  }
  std::vector<platform::WindowEvent> key_events(bool pressed) const {
    std::vector<platform::WindowEvent> out;
    for (const platform::WindowEvent& e : events)
      if (e.kind == platform::WindowEvent::Kind::Key && e.pressed == pressed) out.push_back(e);
    return out;
  }
};

}  // namespace qlr::testing
