#pragma once
// The plate model shared by the field synthesis, the easing and the free-edge evaluations: a thin
// plate with bending stiffness D = E·h³/(12·(1 − ν²)) (Poisson's ratio 0.33) under a membrane tension,
// its eigenfrequency per wavenumber, the effective radii of the round shapes and the Bessel functions
// and zeros of the polar modes.

#include <cstdint>
#include <numbers>

#include "visual/core/field_record.hpp"

namespace qlr::visual {

inline constexpr float PI_F = std::numbers::pi_v<float>;
inline constexpr float TWO_PI_F = 2.0f * std::numbers::pi_v<float>;
/// 12·(1 − 0.33²): the bending-stiffness divisor of a plate with Poisson's ratio 0.33.
inline constexpr float BENDING_DIVISOR = 10.6932f;

/// Plate constants derived from one medium.
struct PlateModel {
  float areal_density = 0.0f;  ///< ρh, at least 1e-6
  float c_t = 0.0f;            ///< tension / ρh
  float c_d = 0.0f;            ///< D / ρh
  float wave_speed = 0.0f;     ///< membrane wave speed √c_T

  explicit PlateModel(const FieldMedium& medium) noexcept;

  /// Eigenfrequency in Hz of a mode of wavenumber k (rad/m).
  float frequency(float k) const noexcept { return frequency_k2(k * k); }
  /// The same from the squared wavenumber.
  float frequency_k2(float k2) const noexcept;
};

/// Radius of the round shapes that their modes see: R for the circle, 0.89·R for the hexagon,
/// 0.72·R for the triangle (R = plate size / 2).
float effective_radius(float plate_size, std::uint32_t shape) noexcept;

/// n-th positive zero of J_m (n ≥ 1): published values for m < 8 and n < 9, McMahon's expansion beyond.
float bessel_zero(std::uint32_t m, std::uint32_t n) noexcept;

/// J_0 and J_1 by the classic polynomial approximations (series in (x/3)² below |x| = 3, modulus and
/// phase above), J_m for m ≥ 2 by upward recurrence from them.
float bessel_j0(float x) noexcept;
float bessel_j1(float x) noexcept;
float bessel_jm(std::uint32_t m, float x) noexcept;

}  // namespace qlr::visual
