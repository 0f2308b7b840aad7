/*
 * Checks frequencies and mode sets of vibrating plates against values worked out by hand.
 * Fixed-edge shapes compare bessel_mode_frequency and mode_frequency with closed formulas. For
 * free edges, the tests turn a wanted λ² into a drive frequency through the plate's own frequency
 * unit, so one table row or index pair can be hit exactly, and then read the FreeModeSet the
 * evaluator filled. The same set is passed to several calls in a row, so an evaluator has to reset
 * it even when it finds nothing to report. The last test covers how ModeList folds equal modes
 * together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "visual/core/field_easing.hpp"
#include "visual/core/free_modes.hpp"
#include "visual/core/media.hpp"
#include "visual/core/plate_model.hpp"

namespace qlr::visual {
namespace {

using test::membrane;
using test::steel_plate;


TEST(PlateModes, MembraneFrequenciesAreTheTextbookOnes) {
  // No bending stiffness: f = c·k/2π with c = √(T/ρh) = √(800/0.5) = 40 m/s, 30 cm plate.
  const double c = 40.0;
  struct Case {
    std::uint8_t shape;
    std::uint32_t m, n;
    double hz;
  };
  // Round shapes use k = j(m, n) / (0.15 · factor), with factor 0.89 for the hexagon and 0.72 for
  // shape 4. Straight ones use f = c/2 · √((m/a)² + (n/b)²), the rectangle's short side being
  // 0.225 = 0.75 · 0.3. So the circle's (0, 1) rings at about 102.06 Hz and the square's (1, 2) at
  // about 149.07 Hz.
  const Case cases[] = {
      {SHAPE_CIRCLE, 0, 1, 2.4048 * c / (2 * std::numbers::pi * 0.15)},
      {SHAPE_CIRCLE, 0, 0, 2.4048 * c / (2 * std::numbers::pi * 0.15)},  // n = 0 is the first zero
      {SHAPE_CIRCLE, 7, 8, 34.6371 * c / (2 * std::numbers::pi * 0.15)},
      {SHAPE_HEXAGON, 1, 1, 3.8317 * c / (2 * std::numbers::pi * 0.15 * 0.89)},
      {4, 3, 2, 9.7610 * c / (2 * std::numbers::pi * 0.15 * 0.72)},
      {SHAPE_SQUARE, 1, 2, c / (2 * 0.3) * std::sqrt(5.0)},
      {SHAPE_RECTANGLE, 1, 2, c / 2 * std::hypot(1 / 0.3, 2 / 0.225)},
  };
  for (const Case& k : cases) {
    const FieldMedium m = membrane(k.shape);
    // The tolerance is relative and tighter than the four decimals of the zeros: 2.404826 instead
    // of 2.4048 is already off by 1.1e-5 and would fail. The table has to keep its rounded values.
    EXPECT_NEAR(bessel_mode_frequency(m, k.m, k.n), k.hz, k.hz * 2e-6)
        << int(k.shape) << " " << k.m << "," << k.n;
  }
  // Beyond the table McMahon's expansion takes over, close to the true zeros j(0, 9) and j(3, 10).
  EXPECT_NEAR(bessel_mode_frequency(membrane(SHAPE_CIRCLE), 0, 9) * 2 * std::numbers::pi * 0.15 / c, 27.4935,
              1e-3);
  // Multiplying by 2πR/c turns the frequency back into the zero itself. Here the leading term
  // alone, (10 + 3/2 − 1/4)π = 35.343, would miss by 0.12; the first correction, −35 / (8 ·
  // 35.343) = −0.124, brings it within the tolerance, which is wider because the expansion
  // converges more slowly at higher orders.
  EXPECT_NEAR(bessel_mode_frequency(membrane(SHAPE_CIRCLE), 3, 10) * 2 * std::numbers::pi * 0.15 / c, 35.2187,
              1e-2);
}

TEST(PlateModes, ModeFrequencyAgreesWithThePlateModes) {
  for (std::uint32_t shape : {0u, 3u, 4u}) {
    const FieldMedium m = steel_plate(static_cast<std::uint8_t>(shape));
    // Family 0 takes the Bessel zero first and the order second, while bessel_mode_frequency takes
    // order and index. Steel has both tension and bending stiffness, so both terms have to agree.
    EXPECT_FLOAT_EQ(*mode_frequency(m, 0.0f, bessel_zero(2, 3), 2.0f), bessel_mode_frequency(m, 2, 3));
  }
  for (std::uint32_t shape : {1u, 2u}) {
    const FieldMedium m = steel_plate(static_cast<std::uint8_t>(shape));
    // Family 1 takes the two index numbers as they are. Swapping them changes nothing on the
    // square; only the rectangle, with its unequal sides, would show it.
    EXPECT_FLOAT_EQ(*mode_frequency(m, 1.0f, 3.0f, 2.0f), bessel_mode_frequency(m, 3, 2));
  }
  // Family 3 yields an empty optional, not a zero frequency, so a caller has to test the result
  // before using it.
  EXPECT_FALSE(mode_frequency(steel_plate(SHAPE_SQUARE), 3.0f, 100.0f, 0.0f).has_value());
}

TEST(FreePlate, CalibrationWeights) {
  struct Case {
    float px, py, centre, off_centre;
  };
  // The weights blend instead of switching: 0.004 from the centre still counts fully, 0.03 away
  // about a third. Far from both calibration points both weights are zero, and they need not add
  // up to one.
  const Case cases[] = {
      {0.5f, 0.5f, 1.0f, 0.0f},       {0.504f, 0.5f, 1.0f, 0.0f}, {0.43f, 0.57f, 0.0f, 1.0f},
      {0.53f, 0.5f, 0.329995f, 0.0f}, {0.1f, 0.9f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const CalibrationWeights w = free_plate_calibration_weights(c.px, c.py);
    EXPECT_NEAR(w.centre, c.centre, 1e-5f) << c.px << "," << c.py;
    EXPECT_NEAR(w.off_centre, c.off_centre, 1e-5f) << c.px << "," << c.py;
  }
}

TEST(FreePlate, CentreDriveExcitesOnlyEvenPairs) {
  const FieldMedium m = steel_plate(SHAPE_SQUARE, true);
  FreeModeSet set;
  evaluate_free_plate_modes(m, 1000.0f, 0.5f, 0.5f, set);
  ASSERT_GT(set.count, 10u);
  EXPECT_EQ(std::fabs(set.entries[0].weight), 1.0f);
  for (std::size_t i = 0; i < set.count; ++i) {
    const FreeModeEntry& e = set.entries[i];
    // A cosine of odd index is zero at the middle of the plate, cos(p·π/2) = 0, so a drive there
    // cannot excite it.
    EXPECT_EQ(static_cast<int>(e.p0) % 2, 0);
    EXPECT_EQ(static_cast<int>(e.p1) % 2, 0);
    EXPECT_LE(std::fabs(e.c), 1.0f);
    EXPECT_EQ(e.phase, 0.0f);
  }
  // Fully calibrated on the centre table: 363 Hz at the reference plate is λ = 13.63.
  const float s =
      std::sqrt(2e11f / (7850.0f * 10.6932f)) * 0.001f / (0.09f * 2.0f * std::numbers::pi_v<float>);
  // The drive is rescaled from the reference plate's unit, 2.420101, to this plate's, about 2.73
  // Hz. That is λ² = 363 / 2.420101 = 150 before calibration, whose plain root is 12.25; 13.63
  // comes out only when the centre table is applied.
  EXPECT_NEAR(free_plate_wavenumber(m, 363.0f * s / 2.420101f, 0.5f, 0.5f), 13.63f, 1e-3f);
}

TEST(FreePlate, ResonantDriveDoesNotDivideByZero) {
  // Far from both calibration points λ² is the analytic estimate; aim it at π²·(2² + 2²).
  const FieldMedium m = steel_plate(SHAPE_SQUARE, true);
  const float s =
      std::sqrt(2e11f / (7850.0f * 10.6932f)) * 0.001f / (0.09f * 2.0f * std::numbers::pi_v<float>);
  const float pi2 = std::numbers::pi_v<float> * std::numbers::pi_v<float>;
  // About 198 Hz. Dividing by 0.91935486 · s gives back λ² = 8π², so the distance between the
  // drive and mode (2, 2) is practically nil.
  const float f = pi2 * 8.0f * 0.91935486f * s;
  FreeModeSet set;
  // The point must not lie on a nodal line of (2, 2), or the resonant mode would not be excited:
  // cos(2π · 0.2) = 0.31 and cos(2π · 0.3) = −0.31.
  evaluate_free_plate_modes(m, f, 0.2f, 0.3f, set);
  ASSERT_GT(set.count, 0u);
  EXPECT_EQ(set.entries[0].p0, 2.0f);
  EXPECT_EQ(set.entries[0].p1, 2.0f);
  EXPECT_EQ(std::fabs(set.entries[0].weight), 1.0f);
  for (std::size_t i = 0; i < set.count; ++i) EXPECT_TRUE(std::isfinite(set.entries[i].weight));
}

TEST(FreePlate, NeedsAStiffSquarePlate) {
  FreeModeSet set;
  FieldMedium soft = steel_plate(SHAPE_SQUARE, true);
  // Just under 1e6, the stiffness at which the disc test below still gets modes.
  soft.youngs_modulus = 999999.0f;
  evaluate_free_plate_modes(soft, 500.0f, 0.5f, 0.5f, set);
  EXPECT_EQ(set.count, 0u);
  // A plate that is too soft gives wavenumber zero, which callers can test for, and no NaN.
  EXPECT_EQ(free_plate_wavenumber(soft, 500.0f, 0.5f, 0.5f), 0.0f);
  evaluate_free_plate_modes(steel_plate(SHAPE_RECTANGLE, true), 500.0f, 0.5f, 0.5f, set);
  EXPECT_EQ(set.count, 0u);
}

/// Frequency unit of the free disc: a table row rings at λ² times this.
float disc_unit(const FieldMedium& m) {
  const float a = m.plate_size / 2.0f;
  // About 10.92 Hz for the steel plate, so the 30 · unit drive below is roughly 328 Hz.
  return std::sqrt(m.youngs_modulus / (m.plate_density * 10.6932f)) * m.plate_thickness /
         (2.0f * std::numbers::pi_v<float> * a * a);
}

TEST(FreeDisc, CentredExciterDrivesOnlyTheAxisymmetricRows) {
  const FieldMedium m = steel_plate(SHAPE_CIRCLE, true);
  FreeModeSet set;
  evaluate_free_disc_modes(m, 30.0f * disc_unit(m), 0.0f, set);
  ASSERT_EQ(set.count, 3u);
  // With the exciter at radius zero, a mode with nodal diameters has no amplitude under it, so
  // only rows with p1 = 0 remain, in table order.
  const std::size_t rows[] = {1, 7, 15};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(set.entries[i].p0, std::sqrt(FREE_DISC_MODES[rows[i]].lambda2));
    EXPECT_EQ(set.entries[i].p1, 0.0f);
    EXPECT_EQ(set.entries[i].c, FREE_DISC_MODES[rows[i]].c);
    // The disc keeps its weights positive and puts the sign into the phase. The square plate does
    // the reverse: signed weights, phase zero.
    EXPECT_GT(set.entries[i].weight, 0.0f);
  }
  // The drive lies above row 1 (9.07) and below rows 7 (38.5) and 15: the rows above it respond
  // with the opposite sign and come back with phase π.
  EXPECT_EQ(set.entries[0].phase, 0.0f);
  EXPECT_EQ(set.entries[1].phase, std::numbers::pi_v<float>);
  EXPECT_EQ(set.entries[2].phase, std::numbers::pi_v<float>);
}

TEST(FreeDisc, ResonanceAndRange) {
  FieldMedium m = steel_plate(SHAPE_CIRCLE, true);
  const float unit = disc_unit(m);
  FreeModeSet set;
  // The exciter sits off centre because row 0 is not among the axisymmetric rows; at radius zero
  // it would stay silent.
  evaluate_free_disc_modes(m, FREE_DISC_MODES[0].lambda2 * unit, 0.6f, set);
  ASSERT_GT(set.count, 0u);
  EXPECT_EQ(set.entries[0].p0, std::sqrt(FREE_DISC_MODES[0].lambda2));
  EXPECT_EQ(set.entries[0].weight, 1.0f);
  for (std::size_t i = 1; i < set.count; ++i) EXPECT_LT(set.entries[i].weight, 0.01f);

  evaluate_free_disc_modes(m, 149.6f * unit, 0.6f, set);
  // The set still held the modes of the call before, so a drive beyond the range has to clear the
  // count. The upper limit lies between λ² = 149.3 and 149.6, here about 1630 to 1633 Hz.
  EXPECT_EQ(set.count, 0u);
  evaluate_free_disc_modes(m, 149.3f * unit, 0.6f, set);
  EXPECT_GT(set.count, 0u);

  // Exactly 1e6 is still accepted. The unit shrinks with √E to about 0.0244 Hz, so the drive drops
  // to 2 Hz, λ² ≈ 82, to stay in range; the refusal at 999999 then comes from the stiffness alone.
  m.youngs_modulus = 1e6f;
  evaluate_free_disc_modes(m, 2.0f, 0.6f, set);
  EXPECT_GT(set.count, 0u);
  m.youngs_modulus = 999999.0f;
  evaluate_free_disc_modes(m, 2.0f, 0.6f, set);
  EXPECT_EQ(set.count, 0u);
  evaluate_free_disc_modes(steel_plate(SHAPE_SQUARE, true), 200.0f, 0.6f, set);
  EXPECT_EQ(set.count, 0u);
}

TEST(ModeList, MergesOnlyTheSameModeWithinTolerance) {
  ModeList list;
  list.add({3.0f, 2.0f, 0.5f, 1.0f, 1.0f, 0.25f, 0.0f, -1.0f});
  list.add({3.00005f, 2.0f, 0.25f, 7.0f, 1.0f, 0.25f, 0.00009f, -1.0f});  // within 1e-4: merges
  list.add({3.0f, 2.0f, 0.25f, 1.0f, 0.0f, 0.25f, 0.0f, -1.0f});          // other family
  list.add({3.0f, 2.0f, 0.25f, 1.0f, 1.0f, 0.2504f, 0.0f, -1.0f});        // other phase
  ASSERT_EQ(list.size(), 3u);
  // The merge adds the weights, 0.5 + 0.25, and keeps the first entry's omega_vis. That field
  // takes no part in the comparison: 1 and 7 still merge.
  EXPECT_EQ(list.entries()[0].weight, 0.75f);
  EXPECT_EQ(list.entries()[0].omega_vis, 1.0f);
  EXPECT_EQ(list.entries()[1].family, 0.0f);
}

}  // namespace
}  // namespace qlr::visual
