#pragma once
// Free-edge plates: the driven response of a free square plate as a ranked list of cosine pairs, the
// driven response of a free circular plate (a thin disc) from its tabulated modes, and the
// eigenfrequency of one plate mode.
//
// The square plate has no closed-form free-edge modes. Its response is approximated by a Green's
// function sum over the cosine modes of the unit square, driven at a wavenumber λ that is calibrated
// against measured resonances of a reference plate (one table for a centre drive, one for a drive
// just off the centre) and falls back to the analytic estimate elsewhere.

#include <array>
#include <cstddef>
#include <cstdint>

#include "visual/core/field_record.hpp"

namespace qlr::visual {

/// One entry of a free-edge evaluation: five floats.
struct FreeModeEntry {
  float p0 = 0.0f;      ///< square: cosine index; disc: radial wavenumber on the unit disc
  float p1 = 0.0f;      ///< square: cosine index; disc: angular order
  float weight = 0.0f;  ///< normalised, largest magnitude 1
  float phase = 0.0f;   ///< square: always 0; disc: 0 or π
  float c = 0.0f;       ///< square: transposed-partner coefficient; disc: modified-Bessel weight
};

/// Up to 128 entries, held in place so that an evaluation never allocates.
struct FreeModeSet {
  static constexpr std::size_t CAPACITY = 128;
  std::array<FreeModeEntry, CAPACITY> entries{};
  std::size_t count = 0;
};

/// Centre and off-centre weights (0..1) of the two calibration tables for a drive point on the unit square.
struct CalibrationWeights {
  float centre = 0.0f;
  float off_centre = 0.0f;
};

CalibrationWeights free_plate_calibration_weights(float px, float py) noexcept;

/// Driving wavenumber λ (dimensionless) of a free square plate at frequency f; 0 when the plate cannot
/// be evaluated (Young's modulus below 1e6 Pa, density or frequency not positive).
float free_plate_wavenumber(const FieldMedium& medium, float f, float px, float py) noexcept;

/// Response of a free-edge square plate driven at f at (px, py) on the unit square; no entries unless
/// the plate shape is the square.
void evaluate_free_plate_modes(const FieldMedium& medium, float f, float px, float py,
                               FreeModeSet& out) noexcept;

/// One row of the free-edge disc table (Poisson's ratio 0.33).
struct FreeDiscMode {
  float lambda2;   ///< squared dimensionless eigenvalue
  float c;         ///< weight of the modified-Bessel term of the mode shape
  std::uint8_t n;  ///< nodal diameters
};

inline constexpr std::array<FreeDiscMode, 23> FREE_DISC_MODES{{
    {5.262f, 0.22191f, 2},     {9.0689f, -0.04692f, 0},   {12.2439f, 0.09636f, 3},  {20.5131f, -0.01901f, 1},
    {21.5272f, 0.04582f, 4},   {33.0618f, 0.0228f, 5},    {35.2425f, -0.00557f, 2}, {38.507f, 0.00243f, 0},
    {46.8087f, 0.01166f, 6},   {52.921f, -0.00186f, 3},   {59.8591f, 0.0007f, 1},   {62.7394f, 0.00608f, 7},
    {73.3783f, -0.00068f, 4},  {80.8325f, 0.00322f, 8},   {84.376f, 0.00019f, 2},   {87.8127f, -0.00011f, 0},
    {96.5075f, -0.00026f, 5},  {101.0714f, 0.00172f, 9},  {111.9037f, 0.00006f, 3}, {119.0087f, -0.00003f, 1},
    {122.2334f, -0.00011f, 6}, {123.4428f, 0.00093f, 10}, {142.3287f, 0.00002f, 4},
}};

/// Point-force response of a free-edge circular plate driven at `frequency` with the exciter at
/// `exciter_radius` (fraction of the plate radius). No entries unless the plate shape is the circle,
/// Young's modulus is at least 1e6 Pa, density and frequency are positive and the frequency lies
/// at most 5 % above the highest tabulated mode.
void evaluate_free_disc_modes(const FieldMedium& medium, float frequency, float exciter_radius,
                              FreeModeSet& out) noexcept;

/// Eigenfrequency in Hz of mode (m, n) of the current plate: a polar Bessel mode for the round shapes
/// (n = 0 counts as 1), a cosine mode for the square and rectangle.
float bessel_mode_frequency(const FieldMedium& medium, std::uint32_t m, std::uint32_t n) noexcept;

}  // namespace qlr::visual
