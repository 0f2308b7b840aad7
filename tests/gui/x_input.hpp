#pragma once
// What the editor's window tests share: pointer and keys driven through the X server's test
// extension into a window.
// Include after GoogleTest and the project's headers: Xlib's macros (None, Bool, ...) clash with them.

#include <initializer_list>
#include <cstdint>
// clang-format off
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace qlr::test {

class FakeInput {
 public:
  explicit FakeInput(uint64_t window) : display_(XOpenDisplay(nullptr)), window_(window) {}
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
  void move(float x, float y) {
    XWarpPointer(display_, 0, static_cast<Window>(window_), 0, 0, 0, 0, static_cast<int>(x), static_cast<int>(y));
    XSync(display_, False);
  }
  void button(int which, bool down) {
    XTestFakeButtonEvent(display_, static_cast<unsigned>(which), down ? True : False, 0);
    XSync(display_, False);
  }
  /// A primary click at (x, y) of the window.
  void click(int x, int y) {
    move(static_cast<float>(x), static_cast<float>(y));
    button(1, true);
    button(1, false);
  }
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, 0);
    XSync(display_, False);
  }
  void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
  }
  void chord(std::initializer_list<KeySym> mods, KeySym sym) {
    for (KeySym m : mods) key(m, true);
    tap(sym);
    for (KeySym m : mods) key(m, false);
  }

 private:
  Display* display_;
  uint64_t window_;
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
