#pragma once
// The editor object that the plug-in framework keeps for the life of a plug-in instance. It holds the
// editor's state in a block shared with any open window, guarded by a read-write lock, and the two steps
// that every window runs: the open step (each time a window and its fresh GUI context are made) and the
// per-frame step. The window itself comes and goes; the state stays.
//
// Threads: everything here is [main-thread]. In a plug-in the host's timer drives tick() and the host
// watches connection_fd(); the standalone drives the same tick() from its own loop. The GUI therefore
// always runs on the thread that owns the window, as the plug-in API requires for GUI calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "framework/editor/editor_window.hpp"
#include "framework/params/editor_window_state.hpp"
#include "framework/params/param_set.hpp"

namespace qlr {

/// The editor's state together with its lock.
template <typename State>
struct LockedState {
  explicit LockedState(State s) : state(std::move(s)) {}
  std::shared_mutex mutex;
  State state;
};

template <typename State>
using OpenStep = std::function<void(GuiContext&, State&)>;
template <typename State>
using FrameStep = std::function<void(GuiContext&, framework::ParamGestures&, State&)>;
template <typename State>
using CloseStep = std::function<void(GuiContext&, State&)>;
template <typename State>
using ExchangeStep = std::function<void(GuiContext&, framework::ParamGestures&, State&)>;

class Editor {
 public:
  Editor(std::shared_ptr<framework::EditorWindowState> state, WindowSteps steps,
         std::shared_ptr<void> keep_alive)
      : state_(std::move(state)), steps_(std::move(steps)), keep_alive_(std::move(keep_alive)) {}
  ~Editor();

  /// Opens the window inside parent (0: a top-level window); the editor's parameter changes go through
  /// `gestures`, which must outlive the window. Refused while a window is open.
  Result<void> open(uint64_t parent, framework::ParamGestures& gestures) {
    if (window_) return fail("the editor window is already open");
    auto window = EditorWindow::open(parent, scale_, state_, steps_, gestures);
    if (!window) return std::move(window).take_error();
    window_ = std::move(*window);
    if (resize_gate_) window_->set_resize_gate(resize_gate_);
    return {};
  }
  /// Every window opened from now on offers the sizes the editor asks for to `gate` (see EditorWindow).
  void set_resize_gate(std::function<bool(framework::WindowSize)> gate) {
    resize_gate_ = std::move(gate);
    if (window_) window_->set_resize_gate(resize_gate_);
  }
  /// Stops (true) or resumes GUI passes of the open window.
  void set_paused(bool paused) {
    if (window_) window_->set_paused(paused);
  }
  /// Closes the open window. What the process's windows share (the display connection, the font atlas)
  /// is kept for the next window while the editor lives, and freed memory goes back to the system.
  void close();
  bool is_open() const { return window_ != nullptr; }
  /// One timer tick of the open window; false when a top-level window was asked to close.
  bool tick() { return window_ ? window_->tick() : true; }
  /// Takes the open window's events between ticks, drawing nothing (see EditorWindow::take_input).
  bool take_input() { return window_ ? window_->take_input() : true; }
  EditorWindow* window() { return window_.get(); }

  /// The window size in logical points.
  framework::WindowSize size() const { return state_->target_size(); }
  const std::shared_ptr<framework::EditorWindowState>& editor_state() const { return state_; }

  /// Accepts the host's scale factor, only while no window is open; it applies at the next open.
  bool set_scale(double scale) {
    if (window_ || !(scale > 0)) return false;
    scale_ = scale;
    return true;
  }
  double scale() const { return scale_; }

  // Parameter-change notifications from the framework: the editor reads parameters every frame.
  void param_value_changed(uint32_t, double) {}
  void param_gesture_began(uint32_t) {}
  void param_gesture_ended(uint32_t) {}

 private:
  std::shared_ptr<framework::EditorWindowState> state_;
  WindowSteps steps_;
  std::shared_ptr<void> keep_alive_;
  std::vector<std::shared_ptr<const void>> kept_;  // declared before the window: it outlives it
  std::unique_ptr<EditorWindow> window_;
  std::function<bool(framework::WindowSize)> resize_gate_;
  double scale_ = 1.0;
};

/// The framework's GUI-editor factory: moves state into a locked block shared by the editor object and
/// its windows, and wraps the steps so that each runs with the block write-locked.
template <typename State>
std::unique_ptr<Editor> make_editor(std::shared_ptr<framework::EditorWindowState> editor_state, State state,
                                    OpenStep<State> open_step, FrameStep<State> frame_step,
                                    CloseStep<State> close_step = {},
                                    ExchangeStep<State> exchange_step = {}) {
  auto block = std::make_shared<LockedState<State>>(std::move(state));
  WindowSteps steps;
  steps.open = [block, open_step = std::move(open_step)](GuiContext& gui) {
    std::unique_lock lock(block->mutex);
    open_step(gui, block->state);
  };
  steps.frame = [block, frame_step = std::move(frame_step)](GuiContext& gui,
                                                            framework::ParamGestures& gestures) {
    std::unique_lock lock(block->mutex);
    frame_step(gui, gestures, block->state);
  };
  if (exchange_step) {
    steps.exchange = [block, exchange_step = std::move(exchange_step)](GuiContext& gui,
                                                                       framework::ParamGestures& gestures) {
      std::unique_lock lock(block->mutex);
      exchange_step(gui, gestures, block->state);
    };
  }
  if (close_step) {
    steps.close = [block, close_step = std::move(close_step)](GuiContext& gui) {
      std::unique_lock lock(block->mutex);
      close_step(gui, block->state);
    };
  }
  return std::make_unique<Editor>(std::move(editor_state), std::move(steps), block);
}

}  // namespace qlr
