/*
 * Checks that a key or button held down while the window loses it still comes up once in the
 * events it reports. The test's own connection fakes the press, disturbs the window through focus,
 * mapping or layout, and then fakes the physical release, which must not add a second one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/x11/test_window.hpp"
#include "platform/x11/x11_window.hpp"
#include "platform/x11/x_display.hpp"
// clang-format off
#include <X11/keysym.h>
// clang-format on

namespace qlr::platform {
namespace {

using K = WindowEvent::Kind;
using testing::TypedWindow;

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
         // One key code with two symbols, plain and shifted. The change applies to the whole
         // server, so undo has to put the Latin pair back before anything else types.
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
    // Looked up before anything changes: the code stays the same while the layout case gives it
    // other symbols.
    const KeyCode a = XKeysymToKeycode(t.test, XK_a);
    t.key(a, true);
    ASSERT_EQ(t.key_events(true).size(), 1u);
    c.happen(t, a);
    t.settle();
    t.key(a, false);
    // Undone before the checks, because the loop may move on to the next case from among them.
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
  // A faked button goes to whatever is under the pointer, so the pointer is moved into the window
  // first.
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
