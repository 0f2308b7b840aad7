/*
 * Computes the pitch of one oscillator by taking a base frequency, optionally replacing it with
 * the followed oscillator's base, and scaling the result by octave and cents. Following goes one
 * level deep: the target's own following, octave and cents are not applied, so two oscillators
 * that follow each other cannot loop.
 */
#include "tuning/osc_frequency.hpp"

#include <algorithm>
#include <cmath>

namespace qlr {
namespace {

constexpr std::uint32_t kLastKey = 127;

// Below this magnitude a division constant counts as zero and the frequency is left unchanged.
constexpr double kSmallestDivisor = 1e-9;

double apply_math(double hz, MathOp op, double constant) {
  switch (op) {
    case MathOp::kAdd:
      return hz + constant;
    case MathOp::kSub:
      // Stops at 0 Hz instead of going negative: 100 − 150 gives 0.
      return hz - constant > 0.0 ? hz - constant : 0.0;
    case MathOp::kMul:
      return hz * constant;
    case MathOp::kDiv:
      return std::fabs(constant) > kSmallestDivisor ? hz / constant : hz;
  }
  return hz;
}

}  // namespace

OscFrequency osc_frequency_for_key(const OscSet& oscs, const std::array<KeyTable, OSC_COUNT>& tables,
                                   std::uint32_t key, std::size_t osc) {
  const std::size_t k = std::min(key, kLastKey);
  const auto base = [&](std::size_t o) { return oscs[o].frequency_override.value_or(tables[o][k]); };

  const OscConfig& config = oscs[osc];
  const FollowConfig& follow = config.follow;
  double hz = base(osc);
  double beat = 0.0;
  if (follow.mode != FollowMode::kNone) {
    if (follow.target >= 0 && static_cast<std::size_t>(follow.target) < OSC_COUNT) {
      hz = base(static_cast<std::size_t>(follow.target));
      switch (follow.mode) {
        case FollowMode::kMath:
          hz = apply_math(hz, follow.math_op, follow.math_constant);
          break;
        case FollowMode::kRatio:
          // The multiplication runs first and in floating point, so 200 Hz at 3/2 gives 300. A
          // zero in either term counts as 1.
          hz = hz * std::max<std::uint32_t>(follow.ratio_num, 1) /
               std::max<std::uint32_t>(follow.ratio_den, 1);
          break;
        case FollowMode::kBwe:
        case FollowMode::kNone:
          break;
      }
    }
    if (follow.mode == FollowMode::kBwe) beat = static_cast<double>(follow.bwe_delta_hz) * 0.5;
  }
  const float offset_cents = config.fine_tuning + config.pitch_offset;
  return {hz * std::pow(2.0, config.octave) * std::pow(2.0, static_cast<double>(offset_cents) / 1200.0),
          beat};
}

}  // namespace qlr
