#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/x11/test_window.hpp"
#include "platform/x11/x_display.hpp"

namespace qlr::platform {
namespace {

using K = WindowEvent::Kind;
using testing::TypedWindow;

/// A drag source of the test's own connection, offering files.
struct DragSource {
  TypedWindow& target;
  Window source = XCreateSimpleWindow(target.test, DefaultRootWindow(target.test), 0, 0, 1, 1, 0, 0, 0);

  void send(const char* type, long l1, long l2, long l3) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(target.window->native_id());
    e.xclient.message_type = XInternAtom(target.test, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    XSendEvent(target.test, e.xclient.window, False, NoEventMask, &e);
    target.settle();
  }
  void enter_and_hover() {
    send("XdndEnter", 5L << 24, static_cast<long>(XInternAtom(target.test, "text/uri-list", False)), 0);
    send("XdndPosition", 0, (20L << 16) | 20, CurrentTime);
  }
};

size_t count(const TypedWindow& t, K kind) {
  return static_cast<size_t>(
      std::count_if(t.events.begin(), t.events.end(), [&](const WindowEvent& e) { return e.kind == kind; }));
}

/// Reads the window's events until the veil went, for a generous while at most.
bool veil_goes(TypedWindow& t) {
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < until;) {
    t.settle();
    if (count(t, K::DropLeave) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(DropVeil, GoesWhenTheDragLeavesItsSourceVanishesOrFallsSilent) {
  QLR_REQUIRE_X_DISPLAY();
  const struct {
    const char* what;
    std::function<void(DragSource&)> then;
  } cases[] = {
      {"XdndLeave", [](DragSource& s) { s.send("XdndLeave", 0, 0, 0); }},
      {"the source window is destroyed", [](DragSource& s) { XDestroyWindow(s.target.test, s.source); }},
      {"the source says nothing more", [](DragSource&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypedWindow t;
    ASSERT_TRUE(t.window && t.test);
    DragSource source{t};
    source.enter_and_hover();
    ASSERT_GE(count(t, K::DropHover), 1u);
    c.then(source);
    EXPECT_TRUE(veil_goes(t));
  }
}

TEST(DropVeil, NeverShowsForASourceThatDoesNotExist) {
  QLR_REQUIRE_X_DISPLAY();
  TypedWindow t;
  ASSERT_TRUE(t.window && t.test);
  DragSource ghost{t};
  XDestroyWindow(t.test, ghost.source);
  ghost.enter_and_hover();
  EXPECT_EQ(count(t, K::DropHover), 0u);
}

}  // namespace
}  // namespace qlr::platform
