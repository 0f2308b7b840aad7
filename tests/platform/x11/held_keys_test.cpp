#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/x11/x11_window.hpp"
#include "platform/x11/x_display.hpp"
// clang-format off
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace qlr::platform {
namespace {

using K = WindowEvent::Kind;

/// A window of ours and a connection of the test's own that types into it with XTest.
struct TypedWindow {
  std::unique_ptr<X11Window> window;
  Display* test = XOpenDisplay(nullptr);
  std::vector<WindowEvent> events;

  TypedWindow() {
    auto opened = X11Window::open({.width = 64, .height = 64});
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
  std::vector<WindowEvent> key_events(bool pressed) const {
    std::vector<WindowEvent> out;
    for (const WindowEvent& e : events)
      if (e.kind == K::Key && e.pressed == pressed) out.push_back(e);
    return out;
  }
};

TEST(HeldKeys, AKeyHeldWhileTheWindowStopsHearingItIsReleasedOnceAsItWasPressed) {
  QLR_REQUIRE_X_DISPLAY();
  const struct {
    const char* what;
    std::function<void(TypedWindow&, KeyCode)> happen;  // while the key is held
    std::function<void(TypedWindow&, KeyCode)> undo;    // after it was released
  } cases[] = {
      {"the focus goes to another window",
       [](TypedWindow& t, KeyCode) { XSetInputFocus(t.test, PointerRoot, RevertToNone, CurrentTime); },
       [](TypedWindow&, KeyCode) {}},
      {"the window is unmapped",
       [](TypedWindow& t, KeyCode) { XUnmapWindow(t.test, static_cast<Window>(t.window->native_id())); },
       [](TypedWindow&, KeyCode) {}},
      {"the layout changes under the key",
       [](TypedWindow& t, KeyCode code) {
         KeySym cyrillic[] = {XK_Cyrillic_ef, XK_Cyrillic_EF};
         XChangeKeyboardMapping(t.test, code, 2, cyrillic, 1);
       },
       [](TypedWindow& t, KeyCode code) {
         KeySym latin[] = {XK_a, XK_A};
         XChangeKeyboardMapping(t.test, code, 2, latin, 1);
         XSync(t.test, False);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypedWindow t;
    ASSERT_TRUE(t.window && t.test);
    const KeyCode a = XKeysymToKeycode(t.test, XK_a);
    t.key(a, true);
    ASSERT_EQ(t.key_events(true).size(), 1u);
    c.happen(t, a);
    t.settle();
    t.key(a, false);
    c.undo(t, a);
    const auto releases = t.key_events(false);
    EXPECT_EQ(releases.size(), 1u) << "the key goes up once";
    if (releases.empty()) continue;
    EXPECT_EQ(releases[0].keycode, a);
    EXPECT_EQ(releases[0].keysym, XK_a) << "the release names what the press did";
  }
}

TEST(HeldKeys, AButtonHeldWhenTheWindowIsUnmappedIsReleased) {
  QLR_REQUIRE_X_DISPLAY();
  TypedWindow t;
  ASSERT_TRUE(t.window && t.test);
  const auto id = static_cast<Window>(t.window->native_id());
  XWarpPointer(t.test, None, id, 0, 0, 0, 0, 10, 10);
  XTestFakeButtonEvent(t.test, 1, True, CurrentTime);
  t.settle();
  XUnmapWindow(t.test, id);
  t.settle();
  XTestFakeButtonEvent(t.test, 1, False, CurrentTime);
  t.settle();
  int presses = 0, releases = 0;
  for (const WindowEvent& e : t.events) {
    if (e.kind != K::PointerButton || e.button != 1) continue;
    (e.pressed ? presses : releases)++;
  }
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(releases, 1) << "a drag under way ends with the window out of sight";
}

}  // namespace
}  // namespace qlr::platform
