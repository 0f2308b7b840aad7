/*
 * Converts plain parameter values to the 0 to 1 scale and back, clamping inputs before scaling and
 * working in double or 64-bit integers so that wide ranges do not overflow.
 */
#include "framework/params/range.hpp"

#include <cmath>

#include "common/numeric.hpp"

namespace qlr::framework {

float FloatRange::clamp(float plain) const noexcept { return safe_clamp(plain, min, max); }

float FloatRange::normalize(float plain) const noexcept {
  // An empty or reversed range gives 0, which also keeps a zero divisor out of the next step.
  if (!(max > min)) return 0.0f;
  const double t = (static_cast<double>(clamp(plain)) - min) / (static_cast<double>(max) - min);
  const double n = shape == Shape::Skewed ? std::pow(t, static_cast<double>(factor)) : t;
  return safe_clamp(static_cast<float>(n), 0.0f, 1.0f);
}

float FloatRange::unnormalize(float normalized) const noexcept {
  const double n = safe_clamp(normalized, 0.0f, 1.0f);
  // The reciprocal exponent undoes normalize: with factor 0.5 over 0..100, 25 normalizes to 0.5,
  // and 0.5 squared leads back to 25.
  const double t = shape == Shape::Skewed ? std::pow(n, 1.0 / static_cast<double>(factor)) : n;
  return clamp(static_cast<float>(min + t * (static_cast<double>(max) - min)));
}

std::int32_t IntRange::clamp(std::int32_t plain) const noexcept { return safe_clamp(plain, min, max); }

std::uint32_t IntRange::step_count() const noexcept {
  // The full int32 span, 4294967295, fits the unsigned result but not a signed 32-bit difference.
  return max > min ? static_cast<std::uint32_t>(static_cast<std::int64_t>(max) - min) : 0;
}

float IntRange::normalize(std::int32_t plain) const noexcept {
  const std::uint32_t steps = step_count();
  if (steps == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(static_cast<std::int64_t>(clamp(plain)) - min) / steps);
}

std::int32_t IntRange::unnormalize(float normalized) const noexcept {
  const double n = safe_clamp(normalized, 0.0f, 1.0f);
  // Rounds to the nearest step: over 10..14, 0.6 gives 2.4, so offset 2 and value 12.
  const auto offset = saturating_cast<std::int64_t>(std::round(n * step_count()));
  return clamp(static_cast<std::int32_t>(min + offset));
}

}  // namespace qlr::framework
