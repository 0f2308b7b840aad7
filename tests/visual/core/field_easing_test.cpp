/*
 * Checks how a live field record moves to a new target from frame to frame. ease_field_uniforms
 * lets the old modes ring down, matches them to the target's slots by family, orders and phase,
 * keeps the stronger of each pair, and finds room for old modes without a partner. Excitation and
 * drive gain then follow from the weights that remain. decay_field_modes is the ring-down step by
 * itself, and mode_frequency supplies the frequencies that set its speed.
 */
#include "visual/core/field_easing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "visual/core/media.hpp"

namespace qlr::visual {
namespace {

using test::steel_plate;

constexpr float DT = 1.0f / 60.0f;

// Slot layout used throughout: mode_a holds the two orders, the weight and the angular rate;
// mode_b holds the family, the phase and, last, the partner sign that family 1 needs.
void set_mode(FieldUniforms& u, std::size_t i, float family, float p0, float p1, float w,
              float phase = 0.0f) {
  u.mode_a[i] = {p0, p1, w, 2.0f};
  u.mode_b[i] = {family, phase, 0.0f, family == 1.0f ? 1.0f : 0.0f};
}

// Has no modes yet an excitation of 0.9, so a test can tell a recomputed excitation from one
// carried over.
FieldUniforms square_record() {
  FieldUniforms u;
  u.shape = SHAPE_SQUARE;
  u.excitation = 0.9f;
  u.grain_jitter = 0.7f;
  return u;
}

class FieldEasing : public ::testing::Test {
 protected:
  FieldMedium medium = steel_plate(SHAPE_SQUARE);
};

TEST_F(FieldEasing, TargetWithTheSameModesTakesOver) {
  FieldUniforms live = square_record();
  set_mode(live, 0, 1.0f, 1.0f, 3.0f, 0.3f);
  set_mode(live, 1, 1.0f, 2.0f, 5.0f, 0.2f);
  live.num_modes = 2;
  FieldUniforms target = live;
  // Slot 0 of the target (0.4) beats the old 0.3. Slot 1 is equal at 0.2, but the old mode has
  // decayed by one step and loses as well, so both slots stay the target's.
  target.mode_a[0][2] = 0.4f;
  target.grain_jitter = 1.2f;
  ease_field_uniforms(medium, live, target, DT, 1.0f, 1.0f);
  FieldUniforms expected = target;
  // Excitation is the sum of the weights, 0.4 + 0.2, and replaces the 0.9 of the target; the drive
  // gain is derived from it.
  expected.excitation = 0.6f;
  expected.drive_gain = 0.017f * 0.6f;
  // A byte comparison also covers the unused slots and every scalar that the test does not name.
  EXPECT_EQ(std::memcmp(&live, &expected, sizeof live), 0);
}

TEST_F(FieldEasing, StoppedNoteRingsDownAtThePlateRate) {
  FieldUniforms live = square_record();
  set_mode(live, 0, 1.0f, 1.0f, 3.0f, 0.5f);
  set_mode(live, 1, 1.0f, 2.0f, 5.0f, 0.25f);
  set_mode(live, 2, 0.0f, 0.01f, 0.0f, 0.125f);  // far below 20 Hz: keeps ringing
  set_mode(live, 3, 3.0f, 40.0f, 0.5f, 0.1f);    // plane wave: no frequency
  live.num_modes = 4;
  const float f_low = *mode_frequency(medium, 1.0f, 1.0f, 3.0f);
  const float f_high = *mode_frequency(medium, 1.0f, 2.0f, 5.0f);
  ASSERT_LT(*mode_frequency(medium, 0.0f, 0.01f, 0.0f), 20.0f);
  // A target without modes claims nothing, so all four live modes must survive as old ones.
  const FieldUniforms silent = square_record();

  // One step multiplies a weight by exp(−π·f·DT/q), so the higher mode fades faster. Thirty steps
  // add up to half a second.
  const double q = 1093.7466;  // 180·(ρh/0.345)^0.4·(T/800)^−0.2 of the steel plate
  float w0 = 0.5f, w1 = 0.25f;
  for (int step = 0; step < 30; ++step) {
    ease_field_uniforms(medium, live, silent, DT, 1.0f, 1.0f);
    w0 *= static_cast<float>(std::exp(-DT * std::numbers::pi * f_low / q));
    w1 *= static_cast<float>(std::exp(-DT * std::numbers::pi * f_high / q));
  }
  ASSERT_EQ(live.num_modes, 4u);
  EXPECT_NEAR(live.mode_a[0][2], w0, 1e-5f);
  EXPECT_NEAR(live.mode_a[1][2], w1, 1e-5f);
  EXPECT_EQ(live.mode_a[2][2], 0.125f);
  EXPECT_EQ(live.mode_a[3][2], 0.1f);
  // 0.225 is the sum of the two modes that do not decay, 0.125 + 0.1.
  EXPECT_NEAR(live.excitation, w0 + w1 + 0.225f, 1e-5f);
  EXPECT_FLOAT_EQ(live.drive_gain, 0.017f * live.excitation);
  EXPECT_EQ(live.grain_jitter, 0.7f);

  // A steeper exponent rings the upper mode down faster; a coarse quality multiplier is held at 0.05.
  FieldUniforms a = live, b = live;
  // The last argument is the exponent, 2 against 1. Mode 1 has to fall further, while mode 0, the
  // lower of the two decaying modes, must come out identical under both.
  decay_field_modes(medium, a, DT, 1.0f, 2.0f);
  decay_field_modes(medium, b, DT, 1.0f, 1.0f);
  EXPECT_LT(a.mode_a[1][2], b.mode_a[1][2]);
  EXPECT_EQ(a.mode_a[0][2], b.mode_a[0][2]);
  FieldUniforms c = live, d = live;
  decay_field_modes(medium, c, DT, 0.0f, 1.0f);
  decay_field_modes(medium, d, DT, 0.05f, 1.0f);
  EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0);
}

TEST_F(FieldEasing, OldModesClaimTheNearestPhaseOnce) {
  FieldUniforms live = square_record();
  set_mode(live, 0, 1.0f, 1.0f, 3.0f, 0.5f, 3.0f + 2.0f * std::numbers::pi_v<float>);
  set_mode(live, 1, 1.0f, 1.0f, 3.0f, 0.4f, 3.1f);
  live.num_modes = 2;
  FieldUniforms target = square_record();
  set_mode(target, 0, 1.0f, 1.0f, 3.0f, 0.05f, 0.0f);
  // The order 1.00005 still counts as 1: matching allows a small difference, otherwise this slot
  // would find no old mode.
  set_mode(target, 1, 1.0f, 1.00005f, 3.0f, 0.9f, 3.0f);
  target.num_modes = 2;
  ease_field_uniforms(medium, live, target, DT, 1.0f, 1.0f);
  // Old mode 0 is nearest to slot 1 (its phase wraps onto 3.0) but weaker: the slot stays the target's.
  // Old mode 1 then has only slot 0 left, is stronger and replaces it.
  ASSERT_EQ(live.num_modes, 2u);
  EXPECT_EQ(live.mode_a[1][2], 0.9f);
  EXPECT_FLOAT_EQ(live.mode_b[0][1], 3.1f);
  // The replaced slot holds the old weight after one decay step, just under 0.4, and not the
  // target's 0.05.
  EXPECT_LT(live.mode_a[0][2], 0.4f);
  EXPECT_GT(live.mode_a[0][2], 0.39f);

  // Two old modes for one target slot: the first claims it, the second gets a slot of its own.
  FieldUniforms old = square_record();
  set_mode(old, 0, 1.0f, 2.0f, 2.0f, 0.5f, 0.1f);
  set_mode(old, 1, 1.0f, 2.0f, 2.0f, 0.5f, 0.2f);
  old.num_modes = 2;
  FieldUniforms one = square_record();
  set_mode(one, 0, 1.0f, 2.0f, 2.0f, 0.01f, 0.15f);
  one.num_modes = 1;
  // Both old phases lie 0.05 from the target's 0.15. A slot can be claimed once, so the first
  // takes slot 0, being stronger than 0.01, and the second is appended as slot 1.
  ease_field_uniforms(medium, old, one, DT, 1.0f, 1.0f);
  ASSERT_EQ(old.num_modes, 2u);
  EXPECT_FLOAT_EQ(old.mode_b[0][1], 0.1f);
  EXPECT_FLOAT_EQ(old.mode_b[1][1], 0.2f);
}

TEST_F(FieldEasing, FullRecordDisplacesOnlyTheWeakestUnclaimedSlot) {
  FieldUniforms target = square_record();
  // Every slot differs in its second order, i + 1, so a displaced one is easy to recognise: slot
  // 77 held 78 and must end up with 1.
  for (std::size_t i = 0; i < FIELD_MODE_SLOTS; ++i)
    set_mode(target, i, 1.0f, 1.0f, static_cast<float>(i + 1), 0.5f);
  // Two equally weak slots: the lower index goes first, and a slot once taken is no longer a
  // candidate, which sends the second mode to 90.
  target.mode_a[77][2] = 0.01f;
  target.mode_a[90][2] = 0.01f;
  target.num_modes = 128;
  FieldUniforms live = square_record();
  set_mode(live, 0, 0.0f, 0.01f, 1.0f, 0.2f);    // new mode, stronger than slot 77
  set_mode(live, 1, 0.0f, 0.01f, 2.0f, 0.2f);    // the next weakest is slot 90
  set_mode(live, 2, 0.0f, 0.01f, 3.0f, 0.005f);  // weaker than every slot left
  live.num_modes = 3;
  ease_field_uniforms(medium, live, target, DT, 1.0f, 1.0f);
  ASSERT_EQ(live.num_modes, 128u);
  EXPECT_EQ(live.mode_a[77][1], 1.0f);
  EXPECT_EQ(live.mode_b[77][0], 0.0f);
  EXPECT_EQ(live.mode_a[90][1], 2.0f);
  for (std::size_t i = 0; i < FIELD_MODE_SLOTS; ++i) EXPECT_NE(live.mode_a[i][2], 0.005f);
  // The weights add up to 126·0.5 + 2·0.2 = 63.4, so this is the upper limit of the excitation.
  EXPECT_EQ(live.excitation, 1.0f);
}

TEST_F(FieldEasing, ChangeOfShapeOrSubstanceTakesTheTargetWhole) {
  FieldUniforms live = square_record();
  set_mode(live, 0, 1.0f, 1.0f, 3.0f, 0.5f);
  live.num_modes = 1;
  FieldUniforms target = square_record();
  target.shape = SHAPE_CIRCLE;
  // The target has no modes, so a recomputed excitation would be 0. Finding 0.3 afterwards shows
  // that this path copies the record and skips both matching and the sums.
  target.excitation = 0.3f;
  ease_field_uniforms(medium, live, target, DT, 1.0f, 1.0f);
  EXPECT_EQ(std::memcmp(&live, &target, sizeof live), 0);
  FieldUniforms liquid = target;
  // Live is already the circle record here, so the substance is the only difference that can
  // trigger the copy.
  liquid.substance = 1;
  ease_field_uniforms(medium, live, liquid, DT, 1.0f, 1.0f);
  EXPECT_EQ(std::memcmp(&live, &liquid, sizeof live), 0);
}

}  // namespace
}  // namespace qlr::visual
