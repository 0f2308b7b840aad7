#include <gtest/gtest.h>

#include "platform/x11/test_window.hpp"
#include "platform/x11/x_display.hpp"

namespace qlr::platform {
namespace {

using testing::TypedWindow;

/// The size of what GL draws into: the window's only child, or the window itself without one.
std::pair<unsigned, unsigned> drawable_size(Display* d, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window drawable = w;
  if (XQueryTree(d, w, &root, &parent, &children, &count) && count == 1) drawable = children[0];
  if (children) XFree(children);
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(d, drawable, &root, &x, &y, &width, &height, &border, &depth);
  return {width, height};
}

TEST(Drawable, AWindowGrantedMoreThanTheScreenDrawsWithinIt) {
  QLR_REQUIRE_X_DISPLAY();
  TypedWindow t;
  ASSERT_TRUE(t.window && t.test);
  const auto id = static_cast<Window>(t.window->native_id());
  const int screen_w = DisplayWidth(t.test, DefaultScreen(t.test));
  const int screen_h = DisplayHeight(t.test, DefaultScreen(t.test));
  // No window manager runs: the server grants the size as asked.
  XResizeWindow(t.test, id, 16000, 16000);
  t.settle();
  EXPECT_EQ(t.window->width(), screen_w);
  EXPECT_EQ(t.window->height(), screen_h);
  const auto [w, h] = drawable_size(t.test, id);
  EXPECT_EQ(w, static_cast<unsigned>(screen_w));
  EXPECT_EQ(h, static_cast<unsigned>(screen_h));
  // And back: the drawable follows the window down.
  XResizeWindow(t.test, id, 300, 200);
  t.settle();
  EXPECT_EQ(t.window->width(), 300);
  EXPECT_EQ(drawable_size(t.test, id), std::make_pair(300u, 200u));
}

}  // namespace
}  // namespace qlr::platform
