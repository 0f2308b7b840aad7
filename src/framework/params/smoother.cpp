/*
 * Moves a float toward its target one step per call: next() notices a changed target, has
 * retarget() work out the step and count once, then applies that step until the count runs out.
 * reset() must come first, because a sample rate still at zero gives zero steps and so an
 * immediate jump.
 */
#include "framework/params/smoother.hpp"

#include <cmath>

#include "common/numeric.hpp"

namespace qlr::framework {

void Smoother::reset(float sample_rate, float value) noexcept {
  sample_rate_ = sample_rate;
  current_ = value;
  target_ = value;
  step_ = 0.0;
  steps_left_ = 0;
}

void Smoother::retarget(float target) noexcept {
  target_ = target;
  const double steps = style_.kind == SmoothingStyle::Kind::None
                           ? 0.0
                           : std::round(static_cast<double>(sample_rate_) * style_.time_ms / 1000.0);
  steps_left_ = saturating_cast<std::uint32_t>(steps);
  if (steps_left_ == 0) return;
  if (style_.kind == SmoothingStyle::Kind::Linear) {
    step_ = (static_cast<double>(target) - current_) / steps_left_;
  } else if (current_ > 0.0f && target > 0.0f) {
    // From 1 to 16 in 4 steps the factor is 16^(1/4) = 2, giving 2, 4, 8, 16.
    step_ = std::pow(static_cast<double>(target) / current_, 1.0 / steps_left_);
  } else {
    // A ratio glide cannot cross or start from zero; such a change takes effect at once.
    steps_left_ = 0;
  }
}

float Smoother::next(float target) noexcept {
  if (target != target_) retarget(target);
  if (steps_left_ == 0) {
    current_ = target_;
    return current_;
  }
  --steps_left_;
  if (steps_left_ == 0) {
    // Assigned, not stepped to, because rounding to float at each step would leave a small error.
    current_ = target_;
  } else if (style_.kind == SmoothingStyle::Kind::Linear) {
    current_ = static_cast<float>(current_ + step_);
  } else {
    current_ = static_cast<float>(current_ * step_);
  }
  return current_;
}

}  // namespace qlr::framework
