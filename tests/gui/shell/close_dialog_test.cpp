// Closing the standalone's window by its close button or the quit shortcut: at once without unsaved
// edits, else only once the question about them is answered.

#include <gtest/gtest.h>

#include "core/standalone_mode.hpp"
#include "gui/editor_fixture.hpp"
// clang-format off
#include <X11/keysym.h>
// clang-format on

namespace qlr {
namespace {

/// The standalone's editor in its window; the window manager's close button pressed by a message.
struct CloseFixture : testing::ChromeWindowFixture {
  Display* display = nullptr;

  CloseFixture() {
    display = XOpenDisplay(nullptr);
    use_test_folders();
    env.set("QLR2_STANDALONE", "1");
    core::set_standalone_mode(true);
    plugin = core::plugin_default();
    editor = plugin_editor(*plugin, counting_panels());
    editor->set_scale(1.0);
  }
  ~CloseFixture() {
    if (editor) editor->close();
    core::set_standalone_mode(false);
    if (display) XCloseDisplay(display);
  }
  void press_close_button() {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(editor->window()->native().native_id());
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, e.xclient.window, False, NoEventMask, &e);
    XFlush(display);
  }
  /// Frames until the window asks to close (`seconds` at most); whether it did.
  bool closes(double seconds) {
    return until([&] { return !tick(); }, seconds);
  }
};

TEST(CloseDialog, WithoutUnsavedEditsTheWindowClosesAtOnce) {
  QLR_REQUIRE_X_DISPLAY();
  CloseFixture f;
  ASSERT_TRUE(f.display && f.open_recording());
  f.run_window(0.3);
  ASSERT_NE(f.state, nullptr);
  f.press_close_button();
  EXPECT_TRUE(f.closes(30.0));
}

TEST(CloseDialog, UnsavedEditsAreAskedAboutByTheQuitKeyAndTheCloseButton) {
  QLR_REQUIRE_X_DISPLAY();
  CloseFixture f;
  ASSERT_TRUE(f.display && f.open_recording());
  f.run_window(0.3);
  ASSERT_NE(f.state, nullptr);
  f.state->unsaved_edits = true;
  // The quit shortcut asks as the close button does.
  f.input->key(XK_Control_L, true);
  f.input->tap(XK_q);
  f.input->key(XK_Control_L, false);
  f.click_at(f.at("close_dialog:cancel", 30.0), 0.1, 0.05, 0.2);
  EXPECT_FALSE(f.closes(0.5)) << "Cancel keeps the window";
  f.passes();
  EXPECT_FALSE(f.shown("close_dialog:cancel")) << "and the question goes";

  f.press_close_button();
  f.click_at(f.at("close_dialog:discard", 30.0), 0.1, 0.05, 0.0);
  EXPECT_TRUE(f.closes(30.0)) << "Discard closes it";
}

}  // namespace
}  // namespace qlr
