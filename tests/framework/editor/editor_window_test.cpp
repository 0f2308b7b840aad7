// The editor window under real pointer input sent through the X server (XTest) while every frame takes
// longer than a click may last.

#include <gtest/gtest.h>
// gtest first: the X headers define None as a macro.
#include <imgui.h>

#include <chrono>
#include <memory>
#include <new>
#include <thread>
#include <variant>
#include <vector>

#include "framework/editor/editor_window.hpp"
#include "framework/editor/keys.hpp"
#include "framework/editor/response.hpp"
#include "platform/x11/x_display.hpp"
// clang-format off
#include <X11/Xlib.h>
#include <X11/keysym.h>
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
  /// Moves the pointer to (x, y) of the window.
  void move(int x, int y) {
    XWarpPointer(input, 0, static_cast<Window>(window->native().native_id()), 0, 0, 0, 0, x, y);
    XSync(input, False);
  }
};

// A frame that throws with a window open still ends: the next pass runs, and the window closes.
TEST(EditorWindowInput, AFrameThatThrowsEndsAndTheNextPassRuns) {
  if (!testing::XDisplay::get().usable()) GTEST_SKIP() << "no X display";
  bool fail = false;
  int passes = 0;
  WindowSteps steps;
  steps.frame = [&](GuiContext&, framework::ParamGestures&) {
    ++passes;
    ImGui::Begin("panel");
    if (fail) throw std::bad_alloc();
    ImGui::End();
  };
  SlowWindow w(steps);
  ASSERT_TRUE(w.window);
  fail = true;
  EXPECT_THROW(w.window->tick(), std::bad_alloc);
  fail = false;
  w.window->tick();
  EXPECT_EQ(passes, 3);
}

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

// A key held for a second and a half while the window draws nothing, then released, and a click after
// it, into a window whose drawn passes take 400 ms: the next timer tick takes all of it before it
// draws once. The key is one press with its repeats and one release; the click is seen.
TEST(EditorWindowInput, ATickTakesEveryQueuedEventBeforeItDrawsAndAHeldKeyIsOnePress) {
  if (!testing::XDisplay::get().usable()) GTEST_SKIP() << "no X display";
  int fresh = 0, repeats = 0, releases = 0, clicks = 0;
  WindowSteps steps;
  steps.frame = [&](GuiContext& gui, framework::ParamGestures&) {
    for (const KeyEvent& e : gui.input().key_events) {
      if (e.logical != Key::A) continue;
      (e.pressed ? (e.repeat ? repeats : fresh) : releases) += 1;
    }
    clicks += gui.input().pointer_clicked ? 1 : 0;
    // Drawing is what is slow (a canvas on a software GL driver); taking input is not.
    if (!gui.input_only_pass()) std::this_thread::sleep_for(std::chrono::milliseconds(400));
  };
  SlowWindow w(steps);
  ASSERT_TRUE(w.window && w.input);
  XSetInputFocus(w.input, static_cast<Window>(w.window->native().native_id()), RevertToParent, CurrentTime);
  XKeyboardState keyboard{};
  XGetKeyboardControl(w.input, &keyboard);
  XAutoRepeatOn(w.input);
  XSync(w.input, False);
  for (int i = 0; i < 4; ++i) w.window->tick();
  const KeyCode a = XKeysymToKeycode(w.input, XK_a);
  XTestFakeKeyEvent(w.input, a, True, 0);
  XSync(w.input, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  XTestFakeKeyEvent(w.input, a, False, 0);
  XSync(w.input, False);
  if (keyboard.global_auto_repeat != AutoRepeatModeOn) XAutoRepeatOff(w.input);
  w.button(true);
  w.button(false);
  XSync(w.input, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  const uint64_t drawn = w.window->drawn_passes();
  w.window->tick();
  EXPECT_EQ(w.window->drawn_passes() - drawn, 1u);
  EXPECT_EQ(fresh, 1);
  EXPECT_GT(repeats, 5) << "the server repeats a held key";
  EXPECT_EQ(releases, 1) << "the release is taken before the tick draws";
  EXPECT_EQ(clicks, 1);
}

// An animation that asks for every frame, in a window whose every drawn pass takes 100 ms (a software
// GL driver): left alone, the window spends at most the drawing budget of its time drawing for it, and
// it still moves. Input is not held back: a click shows in the next tick's pass.
TEST(EditorWindowInput, AnAnimationsFramesKeepToTheDrawingBudget) {
  if (!testing::XDisplay::get().usable()) GTEST_SKIP() << "no X display";
  using Clock = std::chrono::steady_clock;
  Clock::duration drawing{};
  int clicks = 0;
  WindowSteps steps;
  steps.frame = [&](GuiContext& gui, framework::ParamGestures&) {
    gui.request_repaint();
    clicks += gui.input().pointer_clicked ? 1 : 0;
    if (gui.input_only_pass()) return;
    const auto began = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    drawing += Clock::now() - began;
  };
  SlowWindow w(steps);
  ASSERT_TRUE(w.window && w.input);
  for (int i = 0; i < 6; ++i) w.window->tick();
  drawing = {};
  const uint64_t drawn = w.window->drawn_passes();
  const auto began = Clock::now();
  while (Clock::now() - began < std::chrono::seconds(3)) {
    w.window->tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  const auto elapsed = Clock::now() - began;
  EXPECT_GE(w.window->drawn_passes() - drawn, 3u) << "the animation moves";
  EXPECT_LE(drawing, elapsed * kDrawBudgetShare + std::chrono::milliseconds(150))
      << std::chrono::duration<double>(drawing).count() << " s of "
      << std::chrono::duration<double>(elapsed).count() << " s spent drawing";

  w.button(true);
  w.button(false);
  XSync(w.input, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  w.window->tick();
  EXPECT_EQ(clicks, 1);
}

// A button whose clicks are counted, in a window whose drawn passes are slow (a canvas on a software GL
// driver) while taking input is quick. Every click on it counts, whatever the pointer does at once after
// the release and however the events fall between the passes: each sequence goes in while a drawn pass
// is under way.
TEST(EditorWindowInput, EveryClickReachesTheButtonUnderItWhateverFollowsIt) {
  if (!testing::XDisplay::get().usable()) GTEST_SKIP() << "no X display";
  int clicks = 0;
  WindowSteps steps;
  steps.frame = [&](GuiContext& gui, framework::ParamGestures&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 120));
    ImGui::Begin("root", nullptr, ImGuiWindowFlags_NoDecoration);
    if (sense_rect(ImGui::GetID("button"), ImRect(20, 20, 60, 60)).clicked) ++clicks;
    ImGui::End();
    gui.request_repaint();  // an animation keeps the window drawing
    if (!gui.input_only_pass()) std::this_thread::sleep_for(std::chrono::milliseconds(120));
  };
  SlowWindow w(steps);
  ASSERT_TRUE(w.window && w.input);
  w.move(100, 100);
  // What the pointer does, in one burst: moves, the button, and the crossing events a window manager's
  // button grab sends around a press (it grabs the pointer to focus the window, then lets the press
  // through).
  enum class Step { Press, Release, GrabLeave, UngrabEnter };
  using Event = std::variant<std::pair<int, int>, Step>;
  struct Case {
    const char* name;
    std::vector<Event> burst;
  };
  const std::pair<int, int> on{40, 40}, near{42, 41}, away{150, 100};
  const Case cases[] = {
      {"click, then away", {on, Step::Press, Step::Release, away}},
      {"onto it, click, away", {std::pair{41, 41}, on, Step::Press, Step::Release, std::pair{90, 90}, away}},
      {"click, a small move, away", {on, Step::Press, Step::Release, near, away}},
      {"press, a small move, release", {on, Step::Press, near, Step::Release, away}},
      {"click inside a window manager's grab",
       {on, Step::GrabLeave, Step::Press, Step::UngrabEnter, Step::Release, away}},
      {"click while a window manager takes the pointer",
       {on, Step::Press, Step::GrabLeave, Step::UngrabEnter, Step::Release}},
  };
  const auto crossing = [&](int type, int mode) {
    XEvent e{};
    e.xcrossing.type = type;
    e.xcrossing.window = static_cast<Window>(w.window->native().native_id());
    e.xcrossing.x = on.first;
    e.xcrossing.y = on.second;
    e.xcrossing.mode = mode;
    e.xcrossing.detail = NotifyAncestor;
    XSendEvent(w.input, e.xcrossing.window, False, NoEventMask, &e);
    XSync(w.input, False);
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 3; ++round) {
      const int before = clicks;
      std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
        for (const Event& e : c.burst) {
          if (const auto* at = std::get_if<std::pair<int, int>>(&e)) {
            w.move(at->first, at->second);
            continue;
          }
          switch (std::get<Step>(e)) {
            case Step::Press:
              w.button(true);
              break;
            case Step::Release:
              w.button(false);
              break;
            case Step::GrabLeave:
              crossing(LeaveNotify, NotifyGrab);
              break;
            case Step::UngrabEnter:
              crossing(EnterNotify, NotifyUngrab);
              break;
          }
        }
      });
      for (int i = 0; i < 6; ++i) {
        w.window->tick();
        w.window->take_input();
      }
      sender.join();
      // Everything was sent; the window has it once a round trip is answered and it has settled.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (clicks - before < 1 && std::chrono::steady_clock::now() < deadline) w.window->tick();
      while (!w.window->settled() && std::chrono::steady_clock::now() < deadline) w.window->tick();
      EXPECT_EQ(clicks - before, 1) << c.name << ", round " << round;
      std::this_thread::sleep_for(std::chrono::milliseconds(400));  // no double click with the next
      for (int i = 0; i < 3; ++i) w.window->tick();
    }
  }
}

// Under a window manager that never maps the window (it takes the map request and does nothing), the
// window draws no pass, however its animation asks, while the exchange step still runs on the frame's
// cadence; once mapped, it draws.
TEST(EditorWindow, DrawsOnlyOnceMappedAndExchangesMeanwhile) {
  if (!testing::XDisplay::get().usable()) GTEST_SKIP() << "no X display";
  Display* manager = XOpenDisplay(nullptr);
  ASSERT_TRUE(manager);
  XSelectInput(manager, DefaultRootWindow(manager), SubstructureRedirectMask);
  XSync(manager, False);
  int frames = 0, exchanges = 0;
  WindowSteps steps;
  steps.frame = [&](GuiContext& gui, framework::ParamGestures&) {
    ++frames;
    gui.request_repaint();
  };
  steps.exchange = [&](GuiContext&, framework::ParamGestures&) { ++exchanges; };
  framework::DirectParamGestures gestures;
  auto state = std::make_shared<framework::EditorWindowState>(framework::WindowSize{200, 120});
  auto opened = EditorWindow::open(0, 1.0, state, steps, gestures);
  ASSERT_TRUE(opened) << opened.error();
  EditorWindow& window = **opened;
  const auto run = [&](std::chrono::milliseconds length) {
    for (const auto end = std::chrono::steady_clock::now() + length;
         std::chrono::steady_clock::now() < end;) {
      window.tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  };
  run(std::chrono::milliseconds(600));
  EXPECT_EQ(window.drawn_passes(), 0u);
  EXPECT_EQ(frames, 0);
  EXPECT_GT(exchanges, 3);

  XMapWindow(manager, static_cast<Window>(window.native().native_id()));
  XSync(manager, False);
  const int exchanged = exchanges;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (window.drawn_passes() == 0 && std::chrono::steady_clock::now() < deadline)
    run(std::chrono::milliseconds(20));
  EXPECT_GT(window.drawn_passes(), 0u);
  EXPECT_EQ(exchanges, exchanged) << "a frame that draws makes its own exchange";
  opened->reset();
  XCloseDisplay(manager);
}

}  // namespace
}  // namespace qlr
