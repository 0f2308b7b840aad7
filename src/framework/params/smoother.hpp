#pragma once
// Value smoothing for float parameters. A smoother belongs to the audio thread: only its reader steps
// it, and it takes each new target from the parameter's atomic value, so no other thread ever writes
// its state. Stepping neither locks nor allocates.

#include <cstdint>

namespace qlr::framework {

/// How a parameter glides to a new value: not at all, by equal steps, or by equal ratios.
struct SmoothingStyle {
  enum class Kind : std::uint8_t { None, Linear, Logarithmic };
  Kind kind = Kind::None;
  float time_ms = 0.0f;

  static constexpr SmoothingStyle none() { return {}; }
  static constexpr SmoothingStyle linear(float ms) { return {Kind::Linear, ms}; }
  static constexpr SmoothingStyle logarithmic(float ms) { return {Kind::Logarithmic, ms}; }
};

/// On a new target: steps = round(sample rate * time / 1000); each step then adds
/// (target - current) / steps (linear) or multiplies by (target / current)^(1/steps) (logarithmic),
/// and the last step lands on the target exactly.
class Smoother {
 public:
  explicit Smoother(SmoothingStyle style = {}) noexcept : style_(style) {}

  SmoothingStyle style() const noexcept { return style_; }

  /// [audio-thread] Jumps to `value` and remembers the sample rate for later targets.
  void reset(float sample_rate, float value) noexcept;
  /// [audio-thread] The next value on the way to `target`; a target that differs from the last one
  /// starts a new glide from the current value.
  float next(float target) noexcept;
  /// [audio-thread] The value last returned (or set by reset).
  float current() const noexcept { return current_; }
  /// [audio-thread] Steps left before the target is reached.
  std::uint32_t steps_left() const noexcept { return steps_left_; }

 private:
  void retarget(float target) noexcept;

  SmoothingStyle style_;
  float sample_rate_ = 0.0f;
  float current_ = 0.0f;
  float target_ = 0.0f;
  // Added per step (linear) or multiplied per step (logarithmic).
  double step_ = 0.0;
  std::uint32_t steps_left_ = 0;
};

}  // namespace qlr::framework
