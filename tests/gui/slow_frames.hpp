#pragma once
// Window tests on a loaded machine: a frame there can take longer than a user's double-click interval,
// or than an arming, a hover or a tour step lasts by the editor's clock.

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "framework/editor/editor.hpp"
#include "framework/editor/frame_timer.hpp"
#include "framework/editor/gui_context.hpp"

namespace qlr::testing {

/// The editor's time as a machine that is never late would have it, for a window that drive() hands it
/// to: it follows the steady clock, but one tick() adds at most a period of the host's timer however
/// long the tick took, and only ticks and advance() move it. A stretch the test waits for on purpose
/// (an arming's lapse, a tour step's length) is an advance(), not a wait.
class TickClock {
 public:
  using Clock = std::chrono::steady_clock;

  /// One tick of the host's timer: the time since the last one, one timer period at most.
  void tick() {
    const Clock::time_point real = Clock::now();
    now_ += std::min<Clock::duration>(real - last_tick_, FrameTimer::kTick);
    last_tick_ = real;
  }
  void advance(double seconds) {
    now_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }
  Clock::time_point now() const { return now_; }
  /// The window's time follows this clock from now on; the clock outlives the window.
  void drive(EditorWindow& window) {
    last_tick_ = Clock::now();
    window.set_clock([this] { return now_; });
  }

 private:
  Clock::time_point now_ = Clock::now(), last_tick_ = now_;
};

/// How long a test's run of the window may go on past its time while the window still works through the
/// input it was sent.
inline constexpr std::chrono::seconds kSettleLimit{10};

/// Ticks the editor for that long without waiting for it to catch up: the gap inside a click, or a key
/// held, stays as long as a user's.
inline void tick_for(Editor& editor, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    editor.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
}

/// Whether a test that runs the editor until `end` should tick once more: until `end`, and after it for
/// as long as the window has not yet taken every event it read through a pass and its settling passes
/// (at most kSettleLimit more). A frame of a loaded machine can outlast the test's wait; typed text or a
/// click must not be half read when the test looks at what it did.
/// `now` is the time on the clock `end` is given on (the steady clock's, or a TickClock's).
template <typename TimePoint>
bool keep_running(Editor& editor, TimePoint end,
                  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
  if (now < end) return true;
  const EditorWindow* window = editor.window();
  return window && !window->settled() && now < end + kSettleLimit;
}

/// Around a test's pair of clicks: they read as one double click however slowly the frames between
/// them come, and never as the third and fourth clicks of an earlier pair at the same place.
class PatientDoubleClick {
 public:
  explicit PatientDoubleClick(const GuiContext& gui) : gui_(gui) {
    gui_.make_current();
    ImGuiIO& io = ImGui::GetIO();
    kept_ = io.MouseDoubleClickTime;
    io.MouseDoubleClickTime = 2.0f;
    io.MouseClickedTime[0] = -1.0e30;
  }
  ~PatientDoubleClick() {
    gui_.make_current();
    ImGui::GetIO().MouseDoubleClickTime = kept_;
  }
  PatientDoubleClick(const PatientDoubleClick&) = delete;
  PatientDoubleClick& operator=(const PatientDoubleClick&) = delete;

 private:
  const GuiContext& gui_;
  float kept_ = 0.3f;
};

/// A double click where the pointer is, `button` pressing (true) and releasing (false) the primary
/// button: short gaps inside it, and the window then catches up with both clicks.
inline void double_click_here(Editor& editor, const std::function<void(bool)>& button) {
  const PatientDoubleClick patient(editor.window()->gui());
  for (int i = 0; i < 2; ++i) {
    button(true);
    tick_for(editor, 0.03);
    button(false);
    tick_for(editor, 0.03);
  }
  for (const auto now = std::chrono::steady_clock::now(); keep_running(editor, now);) {
    editor.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
}

}  // namespace qlr::testing
