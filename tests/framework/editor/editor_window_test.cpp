// The editor window under real pointer input sent through the X server (XTest) while every frame takes
// longer than a click may last.

#include <gtest/gtest.h>
// gtest first: the X headers define None as a macro.
#include "framework/editor/editor_window.hpp"

#include <chrono>
#include <memory>
#include <thread>

#include "platform/x11/x_display.hpp"
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace qlr {
namespace {

TEST(EditorWindowInput, AQuickClickCountsEvenWhenEveryFrameTakesLongerThanAClick) {
  if (!testing::XDisplay::get().usable()) GTEST_SKIP() << "no X display";
  int presses = 0, clicks = 0;
  WindowSteps steps;
  steps.frame = [&](GuiContext& gui, framework::ParamGestures&) {
    presses += gui.input().pointer_pressed ? 1 : 0;
    clicks += gui.input().pointer_clicked ? 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(900));  // a frame of a machine at its limit
  };
  framework::DirectParamGestures gestures;
  auto state = std::make_shared<framework::EditorWindowState>(framework::WindowSize{200, 120});
  auto window = EditorWindow::open(0, 1.0, state, steps, gestures);
  ASSERT_TRUE(window) << window.error();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  XWarpPointer(d, 0, static_cast<Window>((*window)->native().native_id()), 0, 0, 0, 0, 40, 40);
  XSync(d, False);
  (*window)->tick();
  const auto press_and_release = [&](std::chrono::milliseconds held) {
    XTestFakeButtonEvent(d, 1, True, 0);
    XSync(d, False);
    std::this_thread::sleep_for(held);
    XTestFakeButtonEvent(d, 1, False, 0);
    XSync(d, False);
    for (int i = 0; i < 3; ++i) (*window)->tick();  // the press, the release, one more
  };

  // Press and release come in one batch: the release waits for the pass after the press's.
  press_and_release(std::chrono::milliseconds(0));
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(clicks, 1) << "a quick click, however long the passes between its press and release";

  // Held for longer than a click lasts: a press, no click.
  press_and_release(std::chrono::milliseconds(1000));
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(clicks, 1) << "a long press is no click";
  XCloseDisplay(d);
}

}  // namespace
}  // namespace qlr
