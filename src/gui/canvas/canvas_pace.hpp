#pragma once
// The canvas's own pace. A canvas frame that fits its budget of the editor's frame is rendered in the
// pass that draws it, as the panels are; one that costs more (a software GL driver, a large grain
// count) is rendered on a thread of its own at the rate it manages, and the panels are drawn every
// frame with the canvas's last picture in between. The canvas is rendered only when something of it
// changed or moves: a pass that a panel's animation asked for shows the last picture again.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/editor/frame_timer.hpp"
#include "state/visual_settings.hpp"
#include "visual/core/field_record.hpp"
#include "visual/core/readback.hpp"
#include "visual/gpu/renderer_slot.hpp"

namespace qlr::canvas {

/// The share of the editor's frame period (1/60 s, or 1/30 s at half rate) that a canvas frame may
/// take in the GUI pass: the drawing budget, half of it, 8.3 ms at 60 frames a second.
inline constexpr double CANVAS_BUDGET_SHARE = kDrawBudgetShare;

/// Makes every canvas frame take at least `delay` longer (a slow GPU, for tests and benchmarks);
/// zero, the default, adds nothing. [thread-safe]
void set_canvas_frame_delay(std::chrono::milliseconds delay);
/// Canvas frames rendered so far by the process, and those of them rendered inside a GUI pass (which
/// waited for them); tests and benchmarks count them. [thread-safe]
std::uint64_t canvas_frames_rendered();
std::uint64_t canvas_frames_in_passes();

/// What one canvas frame is rendered from.
struct CanvasFrameInputs {
  visual::ScopePoints history{};
  visual::ViewProjection view_projection{};
  bool scope_view = false;
  std::uint32_t trace_length = 0;
  visual::FieldUniforms field{};
  VisualSettings look{};
  /// Scatter fresh sand before the frame.
  bool scatter_sand = false;

  /// Whether `other` would render the same picture, but for the clock of the simulation.
  bool same_picture(const CanvasFrameInputs& other) const;
};

/// One canvas frame through the slot (ensure the renderer, render under the guard), with the delay of
/// set_canvas_frame_delay; `in_pass`: rendered by the GUI pass itself. [slot owner]
std::optional<visual::ReadbackPixels> render_canvas_frame(visual::GpuRendererSlot& slot,
                                                          const CanvasFrameInputs& in, bool in_pass);

/// The name of the canvas's own thread, as the system lists it.
inline constexpr const char* kCanvasThreadName = "qlr2-canvas";

/// The thread that renders the canvas when it is too slow for the GUI pass: one frame at a time, from
/// the newest inputs handed to it. It locks the slot only while it renders. When no thread can be
/// started, the frame handed to start() is rendered by the next take(), on the caller's thread.
class CanvasWorker {
 public:
  explicit CanvasWorker(std::shared_ptr<visual::SharedRendererSlot> slot);
  ~CanvasWorker();
  CanvasWorker(const CanvasWorker&) = delete;
  CanvasWorker& operator=(const CanvasWorker&) = delete;

  /// Whether a frame is being rendered (or waits to be taken).
  bool busy() const;
  /// Starts a frame from `in`; refused (false) while busy.
  bool start(const CanvasFrameInputs& in);
  /// The finished frame's picture, once: none while it renders, and none when the renderer gave none.
  /// `finished` tells whether a frame ended (with or without a picture). Without a thread it renders
  /// the started frame first; the caller must not hold the slot then.
  std::optional<visual::ReadbackPixels> take(bool& finished);
  /// Seconds the last finished frame took.
  double last_seconds() const { return last_seconds_.load(); }

 private:
  void run();
  /// Renders the waiting frame with `lock` (on mutex_) let go meanwhile.
  void render_job(std::unique_lock<std::mutex>& lock);

  std::shared_ptr<visual::SharedRendererSlot> slot_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<CanvasFrameInputs> job_;
  std::optional<visual::ReadbackPixels> result_;
  bool rendering_ = false, finished_ = false, stop_ = false;
  std::atomic<double> last_seconds_{0.0};
  std::thread thread_;
};

/// How the canvas keeps its pace: the measured cost of its frames against the budget.
class CanvasPace {
 public:
  /// Records what a canvas frame took.
  void measured(double seconds) { cost_ = cost_ ? 0.7 * *cost_ + 0.3 * seconds : seconds; }
  /// The smoothed cost of a canvas frame; none before the first one.
  std::optional<double> cost() const { return cost_; }
  /// Whether the canvas renders on its own thread at frame period `period` seconds.
  bool apart(double period) const { return cost_ && *cost_ > CANVAS_BUDGET_SHARE * period; }

 private:
  std::optional<double> cost_;
};

}  // namespace qlr::canvas
