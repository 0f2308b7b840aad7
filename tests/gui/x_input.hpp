#pragma once
// What the editor's window tests share: pointer and keys driven through the X server's test
// extension into a window.
// Include after GoogleTest and the project's headers: Xlib's macros (None, Bool, ...) clash with them.

#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <cmath>
#include <cstdint>
#include <functional>

#include "framework/editor/editor.hpp"
// clang-format off
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace qlr::test {

/// A part of the window as a frame reported it, and its centre for the pointer.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  float cx() const { return x + w / 2; }
  float cy() const { return y + h / 2; }
};

/// The pointer to (x, y) of the window (truncated to whole pixels).
inline void warp_pointer(Display* display, Window window, float x, float y) {
  XWarpPointer(display, 0, window, 0, 0, 0, 0, static_cast<int>(x), static_cast<int>(y));
  XSync(display, False);
}
inline void fake_button(Display* display, unsigned which, bool down) {
  XTestFakeButtonEvent(display, which, down ? True : False, 0);
  XSync(display, False);
}
inline void fake_key(Display* display, KeySym sym, bool down) {
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down ? True : False, 0);
  XSync(display, False);
}

/// How long a window test waits for a state it expects before it gives up: a loaded machine can take
/// seconds for each frame, and a worker's file (a bounce, a bank) many times that. A test that passes
/// waits only as long as its state takes.
inline constexpr double kPatience = 90.0;

/// Whether the window has taken every event the server sent it, through its settling passes.
inline bool input_taken(EditorWindow& window) {
  return window.settled() && !window.native().events_after_round_trip();
}

/// For tests that run the window's passes themselves: `passes` ticks `gap` apart, each with a pass of its
/// own, and on until the window has taken every event the server sent it (`seconds` at most).
inline void pump_passes(Editor& editor, int passes, std::chrono::microseconds gap, double seconds = kPatience) {
  const auto pass = [&] {
    usleep(static_cast<useconds_t>(gap.count()));
    editor.tick();
    editor.window()->run_pass();
  };
  for (int i = 0; i < passes; ++i) pass();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!input_taken(*editor.window()) && std::chrono::steady_clock::now() < give_up) pass();
}

class FakeInput {
 public:
  /// `scale`: the window's pixels per point, for positions given in points.
  explicit FakeInput(uint64_t window, float scale = 1.0f)
      : display_(XOpenDisplay(nullptr)), window_(window), scale_(scale) {}
  ~FakeInput() {
    if (display_) XCloseDisplay(display_);
  }
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;
  bool ok() const { return display_ != nullptr; }
  void focus() {
    XSetInputFocus(display_, static_cast<Window>(window_), RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  /// The pointer to (x, y) of the window.
  void move(float x, float y) { warp_pointer(display_, static_cast<Window>(window_), x * scale_, y * scale_); }
  void move(ImVec2 p) { move(p.x, p.y); }
  void button(int which, bool down) { fake_button(display_, static_cast<unsigned>(which), down); }
  /// A primary click at (x, y) of the window.
  void click(int x, int y) {
    move(static_cast<float>(x), static_cast<float>(y));
    button(1, true);
    button(1, false);
  }
  void key(KeySym sym, bool down) { fake_key(display_, sym, down); }
  /// A key pressed and released, with Shift held around it when `shift`.
  void tap(KeySym sym, bool shift = false) {
    if (shift) key(XK_Shift_L, true);
    key(sym, true);
    key(sym, false);
    if (shift) key(XK_Shift_L, false);
  }
  void chord(std::initializer_list<KeySym> mods, KeySym sym) {
    for (KeySym m : mods) key(m, true);
    tap(sym);
    for (KeySym m : mods) key(m, false);
  }

 private:
  Display* display_;
  uint64_t window_;
  float scale_;
};

/// Pointer and keys as the X server's own motion to points of the window's place on the screen, for
/// tests that pump the window's passes themselves: `pump(n)` runs n of them after each event.
class ScreenInput {
 public:
  explicit ScreenInput(std::function<void(int)> pump) : display_(XOpenDisplay(nullptr)), pump_(std::move(pump)) {}
  ~ScreenInput() {
    if (display_) XCloseDisplay(display_);
  }
  ScreenInput(const ScreenInput&) = delete;
  ScreenInput& operator=(const ScreenInput&) = delete;
  bool ok() const { return display_ != nullptr; }
  /// Where the window is on the screen now (once it is shown).
  void locate(uint64_t window) {
    Window child;
    XTranslateCoordinates(display_, static_cast<Window>(window), DefaultRootWindow(display_), 0, 0, &ox_, &oy_,
                          &child);
  }
  /// Everything sent so far has reached the server.
  void sync() { XSync(display_, False); }
  /// The pointer to (x, y) of the window, rounded to the nearest pixel.
  void move(float x, float y) {
    XTestFakeMotionEvent(display_, -1, ox_ + static_cast<int>(std::lround(x)), oy_ + static_cast<int>(std::lround(y)),
                         CurrentTime);
    pump_(1);
  }
  /// The pointer far outside the window.
  void away() {
    XTestFakeMotionEvent(display_, -1, 2400, 1600, CurrentTime);
    pump_(2);
  }
  void button(unsigned which, bool down) {
    XTestFakeButtonEvent(display_, which, down, CurrentTime);
    pump_(1);
  }
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down, CurrentTime);
    pump_(1);
  }

 private:
  Display* display_;
  std::function<void(int)> pump_;
  int ox_ = 0, oy_ = 0;
};

/// While it lives the X server repeats held keys, or does not (as the tests' own server starts); the
/// setting before it comes back afterwards.
class ScopedAutoRepeat {
 public:
  explicit ScopedAutoRepeat(bool on) : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    XKeyboardState state{};
    XGetKeyboardControl(display_, &state);
    was_on_ = state.global_auto_repeat == AutoRepeatModeOn;
    on ? XAutoRepeatOn(display_) : XAutoRepeatOff(display_);
    XSync(display_, False);
  }
  ~ScopedAutoRepeat() {
    if (!display_) return;
    was_on_ ? XAutoRepeatOn(display_) : XAutoRepeatOff(display_);
    XCloseDisplay(display_);
  }
  ScopedAutoRepeat(const ScopedAutoRepeat&) = delete;
  ScopedAutoRepeat& operator=(const ScopedAutoRepeat&) = delete;

 private:
  Display* display_;
  bool was_on_ = false;
};

}  // namespace qlr::test
