#pragma once
// The editor's frame timer: a fixed tick (60 per second) of which every n-th runs a GUI pass, n being
// the process-wide frame divisor. A pass that has nothing to show is skipped as well (see EditorWindow),
// so an idle editor costs next to nothing.

#include <chrono>
#include <cstdint>

namespace qlr {

/// The budget of drawing: the share of the time that frames no input asked for may take. A canvas
/// frame that costs more than this share of the frame period is rendered apart from the panels (see
/// gui/canvas/canvas_pace.hpp), and an animation whose frames cost more comes less often, so that the
/// window spends at most this share of its time drawing for it.
inline constexpr double kDrawBudgetShare = 0.5;

class FrameTimer {
 public:
  static constexpr std::chrono::microseconds kTick{16'667};

  /// Counts one tick; true when this tick is due for a GUI pass under the given divisor.
  bool tick(uint8_t divisor) {
    const uint32_t n = divisor == 2 ? 2 : 1;
    ++ticks_;
    if (ticks_ >= n) {
      ticks_ = 0;
      return true;
    }
    return false;
  }

 private:
  uint32_t ticks_ = 0;
};

}  // namespace qlr
