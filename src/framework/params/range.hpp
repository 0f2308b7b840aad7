#pragma once
// Parameter ranges: how a plain value maps to the normalized value (0 to 1) that hosts and editors
// exchange, and back.

#include <cstdint>

namespace qlr::framework {

/// A float range, linear or skewed. A skew factor below 1 gives more travel to the low end:
/// n = ((v - min) / (max - min))^factor, v = min + n^(1/factor) * (max - min).
struct FloatRange {
  enum class Shape : std::uint8_t { Linear, Skewed };
  Shape shape = Shape::Linear;
  float min = 0.0f;
  float max = 1.0f;
  float factor = 1.0f;

  static constexpr FloatRange linear(float min, float max) { return {Shape::Linear, min, max, 1.0f}; }
  static constexpr FloatRange skewed(float min, float max, float factor) {
    return {Shape::Skewed, min, max, factor};
  }

  /// The value held within min..max (NaN gives min).
  float clamp(float plain) const noexcept;
  /// Plain value to normalized, clamping first.
  float normalize(float plain) const noexcept;
  /// Normalized value (clamped to 0..1) to plain.
  float unnormalize(float normalized) const noexcept;
};

/// An inclusive integer range; an enumeration is one over its choice indices.
struct IntRange {
  std::int32_t min = 0;
  std::int32_t max = 1;

  std::int32_t clamp(std::int32_t plain) const noexcept;
  /// Number of whole steps above the minimum.
  std::uint32_t step_count() const noexcept;
  /// n = (v - min) / (max - min), with v clamped first.
  float normalize(std::int32_t plain) const noexcept;
  /// v = min + round(n * (max - min)), with n clamped to 0..1.
  std::int32_t unnormalize(float normalized) const noexcept;
};

}  // namespace qlr::framework
