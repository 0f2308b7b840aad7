/*
 * Plays the source side of an XDND drag against a window and checks when the veil over it appears
 * and goes. A DragSource sends client messages from the test's own connection, and each send
 * settles the window, so its DropHover and DropLeave events pile up in TypedWindow::events, where
 * the tests count them. RecordedRequests adds a view from the server: it counts one kind of
 * request by the window's client, and must start after the enter message.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/x11/test_window.hpp"
#include "platform/x11/x_display.hpp"
// clang-format off
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
// clang-format on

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
    // The top byte of the first value is the protocol version, 5, and the clear lowest bit says
    // that the types offered, here one, stand in the message itself.
    send("XdndEnter", 5L << 24, static_cast<long>(XInternAtom(target.test, "text/uri-list", False)), 0);
    // Root coordinates are packed with x in the high 16 bits and y in the low: (20 << 16) | 20 is
    // the point 20,20.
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
      {"the source window is destroyed, a position of it still on the way",
       [](DragSource& s) {
         // The id stays in s.source after the window is gone, so the position that follows names a
         // source that no longer exists.
         XDestroyWindow(s.target.test, s.source);
         s.send("XdndPosition", 0, (30L << 16) | 30, CurrentTime);
       }},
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
    // Searches from the newest event back, so a hover that came after the leave would be found
    // first and fail the check. The hover asserted above guarantees that something is found.
    const auto last = std::find_if(t.events.rbegin(), t.events.rend(), [](const WindowEvent& e) {
      return e.kind == K::DropHover || e.kind == K::DropLeave;
    });
    EXPECT_EQ(last->kind, K::DropLeave) << "and stays gone";
  }
}

/// The requests of one kind that the client owning a window makes, as the server records them.
class RecordedRequests {
 public:
  RecordedRequests(Window of_client, unsigned char opcode)
      : control_(XOpenDisplay(nullptr)), data_(XOpenDisplay(nullptr)) {
    int major = 0, minor = 0;
    available_ = control_ && data_ && XRecordQueryVersion(control_, &major, &minor);
    if (!available_) return;
    XRecordRange* range = XRecordAllocRange();
    range->core_requests.first = range->core_requests.last = opcode;
    // Any resource id of a client stands for that client here, so the window's id selects the
    // connection that created it.
    XRecordClientSpec client = of_client;
    context_ = XRecordCreateContext(control_, 0, &client, 1, &range, 1);
    XFree(range);
    // The server does not order requests of different connections, so the context must exist there
    // before data_ enables it.
    XSync(control_, False);
    // Returns at once; recording counts as begun only when on_data has seen the start marker, so
    // no request made after construction is missed.
    if (context_ && XRecordEnableContextAsync(data_, context_, on_data, reinterpret_cast<XPointer>(this)))
      recording_ = read_until([&] { return started_; });
  }
  ~RecordedRequests() {
    if (context_) XRecordFreeContext(control_, context_);
    if (data_) XCloseDisplay(data_);
    if (control_) XCloseDisplay(control_);
  }
  /// Whether the server has the extension that records requests.
  bool available() const { return available_; }
  bool recording() const { return recording_; }

  /// Ends the recording: how many of the requests the server took meanwhile.
  int stop() {
    XRecordDisableContext(control_, context_);
    XSync(control_, False);
    // The end marker arrives on data_ behind everything recorded, so count_ is final once ended_
    // is set.
    EXPECT_TRUE(read_until([&] { return ended_; }));
    return count_;
  }

 private:
  static void on_data(XPointer self, XRecordInterceptData* data) {
    auto& me = *reinterpret_cast<RecordedRequests*>(self);
    if (data->category == XRecordStartOfData) me.started_ = true;
    if (data->category == XRecordEndOfData) me.ended_ = true;
    if (data->category == XRecordFromClient) ++me.count_;
    XRecordFreeData(data);
  }
  bool read_until(const std::function<bool()>& done) {
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !done() && std::chrono::steady_clock::now() < until;) {
      XRecordProcessReplies(data_);
      pollfd p{ConnectionNumber(data_), POLLIN, 0};
      poll(&p, 1, 10);
    }
    return done();
  }

  Display* control_;
  Display* data_;
  XRecordContext context_ = 0;
  bool available_ = false, recording_ = false, started_ = false, ended_ = false;
  int count_ = 0;
};

// The source is asked after once, when it enters: a drag's positions, one per pointer motion, are
// answered without a round trip to the server each.
TEST(DropVeil, APositionOfTheSourceThatEnteredAsksTheServerNothing) {
  QLR_REQUIRE_X_DISPLAY();
  TypedWindow t;
  ASSERT_TRUE(t.window && t.test);
  DragSource source{t};
  source.enter_and_hover();
  RecordedRequests asked(static_cast<Window>(t.window->native_id()), X_GetWindowAttributes);
  if (!asked.available()) GTEST_SKIP() << "the server records no requests";
  ASSERT_TRUE(asked.recording());
  const size_t hovers = count(t, K::DropHover);
  // x runs from 21 to 40, which makes 20 positions, each away from the first hover at 20 and each
  // expected to give one DropHover.
  for (long x = 21; x <= 40; ++x) source.send("XdndPosition", 0, (x << 16) | 20, CurrentTime);
  t.window->events_after_round_trip();
  EXPECT_EQ(asked.stop(), 0);
  EXPECT_EQ(count(t, K::DropHover), hovers + 20);
}

TEST(DropVeil, NeverShowsForASourceThatDoesNotExist) {
  QLR_REQUIRE_X_DISPLAY();
  TypedWindow t;
  ASSERT_TRUE(t.window && t.test);
  DragSource ghost{t};
  // Destruction and messages travel on one connection, so the server has removed the window before
  // it passes on the enter.
  XDestroyWindow(t.test, ghost.source);
  ghost.enter_and_hover();
  EXPECT_EQ(count(t, K::DropHover), 0u);
}

}  // namespace
}  // namespace qlr::platform
