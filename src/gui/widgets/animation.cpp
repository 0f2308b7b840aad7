/*
 * Stores each key's current move (start value, target, start time) in the context's temp memory
 * and computes the value from the clock, so the frame rate does not alter the speed.
 */
#include "gui/widgets/animation.hpp"

#include <algorithm>

namespace qlr {

namespace {
struct Animation {
  float from = 0, to = 0;
  double start = 0;
};
}  // namespace

float animate_value(GuiContext& gui, const std::string& key, float target, float seconds) {
  const double now = gui.time();
  auto state = gui.get_temp<Animation>(key);
  if (!state) {
    gui.insert_temp(key, Animation{target, target, now});
    return target;
  }
  // Halfway through a move from 0 to 1 this gives 0.5; zero or negative seconds yield the target
  // before the division is reached.
  auto value_at = [&](const Animation& a) {
    if (seconds <= 0) return a.to;
    const float t = static_cast<float>(std::clamp((now - a.start) / seconds, 0.0, 1.0));
    return a.from + (a.to - a.from) * t;
  };
  if (state->to != target) {
    // Start from where the value is now toward the new target.
    state = Animation{value_at(*state), target, now};
    gui.insert_temp(key, *state);
  }
  const float value = value_at(*state);
  if (value != state->to) gui.request_repaint();
  return value;
}

}  // namespace qlr
