// The editor window under real pointer input sent through the X server (XTest) while every frame takes
// longer than a click may last.

#include <gtest/gtest.h>
// gtest first: the X headers define None as a macro.
#include <imgui.h>

#include <chrono>
#include <memory>
#include <thread>

#include "framework/editor/editor_window.hpp"
#include "platform/x11/x_display.hpp"
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace qlr {
namespace {

// A small top-level window with the pointer over it, after its first pass, and a connection of the
// test's own for sending input through the server.
struct SlowWindow {
  framework::DirectParamGestures gestures;
  std::unique_ptr<EditorWindow> window;
  Display* input = nullptr;
  explicit SlowWindow(WindowSteps steps) {
    auto state = std::make_shared<framework::EditorWindowState>(framework::WindowSize{200, 120});
    auto opened = EditorWindow::open(0, 1.0, state, std::move(steps), gestures);
    if (!opened) {
      ADD_FAILURE() << opened.error();
      return;
    }
    window = std::move(*opened);
    input = XOpenDisplay(nullptr);
    XWarpPointer(input, 0, static_cast<Window>(window->native().native_id()), 0, 0, 0, 0, 40, 40);
    XSync(input, False);
    window->tick();
  }
  ~SlowWindow() {
    if (input) XCloseDisplay(input);
  }
  void button(bool down) {
    XTestFakeButtonEvent(input, 1, down ? True : False, 0);
    XSync(input, False);
  }
};

TEST(EditorWindowInput, AQuickClickCountsEvenWhenEveryFrameTakesLongerThanAClick) {
  if (!testing::XDisplay::get().usable()) GTEST_SKIP() << "no X display";
  int presses = 0, clicks = 0;
  WindowSteps steps;
  steps.frame = [&](GuiContext& gui, framework::ParamGestures&) {
    presses += gui.input().pointer_pressed ? 1 : 0;
    clicks += gui.input().pointer_clicked ? 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(900));  // a frame of a machine at its limit
  };
  SlowWindow w(steps);
  ASSERT_TRUE(w.window && w.input);
  const auto press_and_release = [&](std::chrono::milliseconds held) {
    w.button(true);
    std::this_thread::sleep_for(held);
    w.button(false);
    for (int i = 0; i < 3; ++i) w.window->tick();  // the press, the release, one more
  };

  // Press and release come in one batch: the release waits for the pass after the press's.
  press_and_release(std::chrono::milliseconds(0));
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(clicks, 1) << "a quick click, however long the passes between its press and release";

  // Held for longer than a click lasts: a press, no click.
  press_and_release(std::chrono::milliseconds(1000));
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(clicks, 1) << "a long press is no click";
}

// Two presses a fifth of a second apart by the server's clock, into a window whose every pass takes
// half a second: the toolkit sees them as far apart as they were made, so they are one double click,
// and each press and release is seen on its own.
TEST(EditorWindowInput, PressesCountAtTheirOwnTimesWhenPassesAreSlow) {
  if (!testing::XDisplay::get().usable()) GTEST_SKIP() << "no X display";
  int presses = 0, releases = 0, double_clicks = 0;
  WindowSteps steps;
  steps.frame = [&](GuiContext&, framework::ParamGestures&) {
    presses += ImGui::IsMouseClicked(0) ? 1 : 0;
    releases += ImGui::IsMouseReleased(0) ? 1 : 0;
    double_clicks += ImGui::IsMouseDoubleClicked(0) ? 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  };
  SlowWindow w(steps);
  ASSERT_TRUE(w.window && w.input);
  const auto button = [&](bool down, int then_ms) {
    w.button(down);
    std::this_thread::sleep_for(std::chrono::milliseconds(then_ms));
  };
  button(true, 50);
  button(false, 150);
  button(true, 50);
  button(false, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (releases < 2 && std::chrono::steady_clock::now() < deadline) w.window->tick();
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(releases, 2);
  EXPECT_EQ(double_clicks, 1) << "0.2 s apart by their own times is a double click at any frame rate";
}

}  // namespace
}  // namespace qlr
