#include "platform/x11/x_errors.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/x11/x11_window.hpp"
#include "platform/x11/x_display.hpp"
// clang-format off
#include <X11/Xatom.h>
// clang-format on

namespace qlr::platform {
namespace {

int g_host_errors = 0;
int host_handler(Display*, XErrorEvent*) {
  ++g_host_errors;
  return 0;
}

/// A request that fails: a property of a window that does not exist.
void fail_a_request(Display* d) {
  XDeleteProperty(d, 0x3fffff0, XA_PRIMARY);
  XSync(d, False);
}

TEST(XErrors, OursAreCountedAndTheHostsStillGoToItsHandlerWhileAWindowIsOpen) {
  QLR_REQUIRE_X_DISPLAY();
  // A host with a handler of its own and a display of its own, as a plug-in's host has.
  XErrorHandler before = XSetErrorHandler(host_handler);
  Display* host = XOpenDisplay(nullptr);
  ASSERT_NE(host, nullptr);
  g_host_errors = 0;
  {
    auto window = X11Window::open({.width = 64, .height = 64});
    ASSERT_TRUE(window.ok()) << window.error();
    Display* ours = XOpenDisplay(nullptr);  // a second watched display of the process
    ASSERT_NE(ours, nullptr);
    watch_x_display(ours);
    fail_a_request(ours);
    EXPECT_EQ(x_errors_seen(ours), 1u);
    EXPECT_EQ(g_host_errors, 0) << "an error of ours is no business of the host";
    fail_a_request(host);
    EXPECT_EQ(g_host_errors, 1) << "the host's own error reaches its handler";
    XCloseDisplay(ours);
    unwatch_x_display(ours);
  }
  // With the last window gone, the host's handler is the process's again.
  EXPECT_EQ(XSetErrorHandler(before), &host_handler);
  XCloseDisplay(host);
}

}  // namespace
}  // namespace qlr::platform
