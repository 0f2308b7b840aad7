#pragma once
// Window tests on a loaded machine: a frame there can take longer than a user's double-click interval.

#include <imgui.h>

#include <chrono>
#include <functional>
#include <thread>

#include "framework/editor/editor.hpp"
#include "framework/editor/gui_context.hpp"

namespace qlr::testing {

/// How long a test's run of the window may go on past its time while the window still works through the
/// input it was sent.
inline constexpr std::chrono::seconds kSettleLimit{10};

/// Whether a test that runs the editor until `end` should tick once more: until `end`, and after it for
/// as long as the window has not yet taken every event it read through a pass and its settling passes
/// (at most kSettleLimit more). A frame of a loaded machine can outlast the test's wait; typed text or a
/// click must not be half read when the test looks at what it did.
/// Ticks the editor for that long without waiting for it to catch up: the gap inside a click, or a key
/// held, stays as long as a user's.
inline void tick_for(Editor& editor, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    editor.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
}

template <typename TimePoint>
bool keep_running(Editor& editor, TimePoint end) {
  const auto now = std::chrono::steady_clock::now();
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
