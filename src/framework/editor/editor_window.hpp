#pragma once
// One open editor window: the native window with its GL context, the painter, the GUI context and the
// frame timer. The owner calls tick() on every tick of a 60 Hz timer (the host's timer in a plug-in,
// the program's loop in the standalone). A tick reads the window's events and, on every n-th tick (n =
// the process-wide frame divisor), runs a GUI pass, but only when there is something to show: input
// arrived, the window was exposed or resized, a few settling passes after input, or a widget asked for
// a repaint because it animates; and never while a user cannot see the window (not yet mapped, unmapped,
// minimised, covered whole): input is then taken without drawing, and the exchange step stands in for
// the frame, so the engine and the host get what the editor hands them. An idle editor therefore draws
// nothing and uses little CPU, and an animation's frames come at most as often as the drawing budget
// allows (kDrawBudgetShare): when a drawn pass takes longer than that share of the time, the next pass
// asked only by the animation waits.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "framework/editor/frame_timer.hpp"
#include "framework/editor/gl_painter.hpp"
#include "framework/editor/gui_context.hpp"
#include "framework/params/editor_window_state.hpp"
#include "framework/params/param_set.hpp"
#include "platform/x11/x11_window.hpp"

namespace qlr {

/// What a window runs: once after its GUI context is made, then once per GUI pass.
struct WindowSteps {
  std::function<void(GuiContext&)> open;
  std::function<void(GuiContext&, framework::ParamGestures&)> frame;
  /// Runs on the frame's cadence in place of a pass while nothing of the window can be seen: the frame's
  /// hand-over with the engine and the host, drawing nothing (empty: nothing to do).
  std::function<void(GuiContext&, framework::ParamGestures&)> exchange;
  /// Runs as the window closes, before its context goes (empty: nothing to do).
  std::function<void(GuiContext&)> close;
};

class EditorWindow {
 public:
  /// Opens the window (parent 0: a top-level window), makes a fresh GUI context and runs the open step.
  static Result<std::unique_ptr<EditorWindow>> open(uint64_t parent, double scale,
                                                    std::shared_ptr<framework::EditorWindowState> state,
                                                    WindowSteps steps, framework::ParamGestures& gestures);
  ~EditorWindow();

  /// One timer tick. Returns false once a top-level window was asked to close.
  bool tick();
  /// Takes the window's events between timer ticks (a wake of the watched connection): they all go
  /// through passes that take input without drawing, and the next tick draws what they did. However
  /// fast events come, the window draws at most once per tick. Returns what tick() returns.
  bool take_input();
  /// Runs a GUI pass now, whatever the timer says.
  void run_pass();
  /// Runs a GUI pass and returns what it drew (window pixels, top row first).
  RgbaImage run_pass_and_capture();
  /// Offers every size the editor asks for to `gate` (the embedding host) instead of taking it: the
  /// window resizes only to a size the gate accepts, and a refused request is dropped.
  void set_resize_gate(std::function<bool(framework::WindowSize)> gate) { resize_gate_ = std::move(gate); }
  /// The clock the window's time follows (the toolkit's, the animations' and the delayed passes'
  /// time): the steady clock unless one is set. Window tests set a clock they drive, so that a pass
  /// that takes seconds on a loaded machine need not count as seconds of the editor's time. The
  /// drawing budget always measures the steady clock: it is about what passes cost.
  void set_clock(std::function<std::chrono::steady_clock::time_point()> now) { clock_ = std::move(now); }
  /// While paused, ticks read and drop the window's events and run no GUI pass, only the exchange step.
  void set_paused(bool paused);
  bool paused() const { return paused_; }
  /// The display connection's descriptor, for hosts that watch it.
  int connection_fd() const { return window_->connection_fd(); }
  platform::X11Window& native() { return *window_; }
  GlPainter& painter() { return *painter_; }
  GuiContext& gui() { return *gui_; }
  /// GUI passes run so far, those of them that drew the window, and the exchange steps run in their place.
  uint64_t passes() const { return passes_; }
  uint64_t drawn_passes() const { return drawn_passes_; }
  uint64_t exchanges() const { return exchanges_; }
  /// Whether every event read so far has gone through a pass, settling passes included (a paused window
  /// drops its events). Window tests wait for it before they look at what their input did.
  bool settled() const { return paused_ || (pending_.empty() && settle_passes_ == 0); }
  /// Whether ticks would run no pass until new input comes: settled, no pass asked for (now or later),
  /// and nothing more from the server once it has answered a round trip. Window tests wait for it
  /// before they count what an idle window does.
  bool idle() { return settled() && !gui_->repaint_pending() && !window_->events_after_round_trip(); }
  /// Shares of what the process's windows have in common (display connection, font atlas); whoever
  /// holds them keeps them for the next window.
  std::vector<std::shared_ptr<const void>> process_shares() const {
    return {window_->connection_share(), gui_->font_atlas_share()};
  }
  /// The first GL error seen by the painter since the last call (0 = none).
  unsigned take_gl_error() { return painter_->take_gl_error(); }

 private:
  EditorWindow() = default;
  /// How many of the pending events one pass can show: the toolkit sees one state of the pointer and
  /// one change of each button and key per pass (a held key's repeats go with it).
  size_t pass_length() const;
  /// Takes the pending events one pass can show; `last_stamp` gets the server time of the last one
  /// that had a time. True when events are left for a later pass.
  bool translate_events(std::optional<uint32_t>& last_stamp);
  /// Runs passes that take input and draw nothing until one pass can take what is left.
  void take_all_but_one_pass();
  void apply_cursor();
  /// The exchange step, with the toolkit's clock at the present.
  void run_exchange();
  /// Whether a user can see the window, as the native window says (it shows only once it has been
  /// mapped: a window manager may never map it).
  bool visible(bool ask_now);
  /// One GUI pass; an input-only pass lays out and takes input but draws nothing to the window, and
  /// one not `to_window` runs everything (the canvas renders) but leaves the window as it is.
  void draw_pass(RgbaImage* capture, bool input_only, bool to_window = true);
  /// Seconds since the window opened, on the steady clock and on the window's own clock.
  double wall_seconds() const;
  double clock_seconds() const;
  /// Relates the server times of newly read events (from index `first_new` on) to our clock.
  void follow_event_clock(size_t first_new);
  double event_seconds(uint32_t stamp) const;

  std::unique_ptr<platform::X11Window> window_;
  std::unique_ptr<GlPainter> painter_;
  std::unique_ptr<GuiContext> gui_;
  std::shared_ptr<framework::EditorWindowState> state_;
  WindowSteps steps_;
  framework::ParamGestures* gestures_ = nullptr;
  FrameTimer timer_;
  double scale_ = 1.0;
  std::vector<platform::WindowEvent> pending_;
  std::vector<platform::WindowEvent> scratch_;
  std::string clipboard_;
  int settle_passes_ = 0;
  bool close_requested_ = false;
  uint64_t passes_ = 0, drawn_passes_ = 0, exchanges_ = 0;
  // When the last drawn pass began and what it took (seconds since start_).
  double last_draw_began_ = -1.0e9, last_draw_seconds_ = 0.0;
  std::chrono::steady_clock::time_point start_;
  std::function<std::chrono::steady_clock::time_point()> clock_;
  // The server's event times on our clock: seconds since start_ = event_seconds(stamp) + offset.
  std::optional<uint32_t> event_clock_origin_;
  std::optional<double> event_clock_offset_;
  // The primary button's press, for telling a click from a drag.
  float press_x_ = 0, press_y_ = 0;
  uint32_t press_time_ms_ = 0;
  bool press_dragged_ = false;
  // Each button's last press by the events' clock, and the time since the one before it of a press
  // taken by the pass under way.
  std::optional<uint32_t> last_press_ms_[3];
  std::optional<double> press_gap_[3];
  uint32_t applied_width_ = 0, applied_height_ = 0;
  std::function<bool(framework::WindowSize)> resize_gate_;
  bool paused_ = false;
  // The last drawn pass asked for passes while the window is out of sight.
  bool unseen_passes_ = false;
};

}  // namespace qlr
