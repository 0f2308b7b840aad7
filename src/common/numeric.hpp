#pragma once
// Float-to-integer conversion and min/max/clamp with the behaviour the rest of the code relies on:
// conversions saturate (NaN becomes 0), min/max ignore a NaN operand, and clamp is defined even
// when its bounds cross. Plain casts and std::clamp give undefined results in those cases.

#include <cmath>
#include <concepts>
#include <limits>

namespace qlr {

/// Converts a float to an integer type, truncating toward zero; NaN gives 0, out-of-range values the bound.
template <std::integral I, std::floating_point F>
constexpr I saturating_cast(F value) noexcept {
  if (value != value) return I{0};
  constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
  // The largest integer value is not always representable; compare against 2^bits instead.
  constexpr F hi_exclusive = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);
  if (value <= lo) return std::numeric_limits<I>::min();
  if (value >= hi_exclusive) return std::numeric_limits<I>::max();
  return static_cast<I>(value);
}

/// Minimum that returns the other operand when one is NaN.
template <std::floating_point F>
constexpr F nan_min(F a, F b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return b < a ? b : a;
}

/// Maximum that returns the other operand when one is NaN.
template <std::floating_point F>
constexpr F nan_max(F a, F b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return a < b ? b : a;
}

/// Clamp as max(lo) then min(hi): defined when lo > hi (the result is hi); NaN input gives lo.
template <typename T>
constexpr T safe_clamp(T v, T lo, T hi) noexcept {
  if constexpr (std::floating_point<T>) {
    return nan_min(nan_max(v, lo), hi);
  } else {
    T r = v < lo ? lo : v;
    return hi < r ? hi : r;
  }
}

/// The 32-bit float nearest to a 64-bit value; magnitudes beyond the 32-bit range become infinity of
/// the same sign (a plain cast leaves that case undefined), NaN stays NaN.
constexpr float nearest_f32(double value) noexcept {
  constexpr double max = std::numeric_limits<float>::max();
  // Halfway between the largest float and the next power of two: from here on, rounding gives infinity.
  constexpr double overflow = max + 0x1p103;
  if (value >= overflow) return std::numeric_limits<float>::infinity();
  if (value <= -overflow) return -std::numeric_limits<float>::infinity();
  if (value > max) return std::numeric_limits<float>::max();
  if (value < -max) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

}  // namespace qlr
