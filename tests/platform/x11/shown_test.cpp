#include <gtest/gtest.h>

#include <vector>

#include "platform/x11/x11_window.hpp"
#include "platform/x11/x_display.hpp"

namespace qlr::platform {
namespace {

// Under a window manager that takes the map request and does nothing with it for a while, the window
// is not shown until the manager maps it.
TEST(Shown, OnlyOnceTheWindowIsMapped) {
  QLR_REQUIRE_X_DISPLAY();
  Display* manager = XOpenDisplay(nullptr);
  ASSERT_NE(manager, nullptr);
  XSelectInput(manager, DefaultRootWindow(manager), SubstructureRedirectMask);
  XSync(manager, False);
  auto opened = X11Window::open({.width = 64, .height = 64});
  ASSERT_TRUE(opened.ok()) << opened.error();
  X11Window& window = **opened;
  std::vector<WindowEvent> events;
  window.events_after_round_trip();
  window.poll_events(events);
  EXPECT_FALSE(window.shown(true)) << "the map request waits with the manager";

  XMapWindow(manager, static_cast<Window>(window.native_id()));
  XSync(manager, False);
  window.events_after_round_trip();
  window.poll_events(events);
  EXPECT_TRUE(window.shown(true));
  opened->reset();
  XCloseDisplay(manager);
}

}  // namespace
}  // namespace qlr::platform
