/*
 * Checks the frequency an oscillator plays for a key, along with the beat offset reported beside
 * it. The base is the oscillator's own table entry or its fixed frequency, then octave and cents
 * shift it; a follow mode takes another oscillator's base instead. Fixture holds the settings and
 * the four tables, and at() reads them afresh, so a test may change a field between calls.
 */
#include "tuning/osc_frequency.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qlr {
namespace {

struct Fixture {
  OscSet oscs{};
  std::array<KeyTable, OSC_COUNT> tables{key_table_default(), key_table_default(), key_table_default(),
                                         key_table_default()};

  Fixture() {
    // Oscillator 1 plays twice the house table, so that following it is visible.
    for (double& hz : tables[1]) hz *= 2.0;
  }
  OscFrequency at(std::uint32_t key, std::size_t osc = 0) const {
    return osc_frequency_for_key(oscs, tables, key, osc);
  }
};

FollowConfig follow(FollowMode mode, std::int32_t target) {
  FollowConfig f;
  f.mode = mode;
  f.target = target;
  return f;
}

TEST(OscFrequencyForKey, TableOctaveAndCents) {
  Fixture f;
  EXPECT_DOUBLE_EQ(f.at(69).hz, 432.0);
  // Keys above 127 use the entry of key 127.
  EXPECT_DOUBLE_EQ(f.at(200).hz, f.tables[0][127]);

  f.oscs[0].octave = 1;
  f.oscs[0].fine_tuning = 100.0f;
  const OscFrequency shifted = f.at(69);
  // One octave and 100 cents above 432 Hz is about 915.38 Hz.
  EXPECT_NEAR(shifted.hz, 432.0 * 2.0 * std::pow(2.0, 100.0 / 1200.0), 1e-9);
  EXPECT_EQ(shifted.beat_offset_hz, 0.0);

  // The two cents offsets add as 32-bit floats.
  f.oscs[0].octave = -2;
  f.oscs[0].fine_tuning = 0.1f;
  f.oscs[0].pitch_offset = 0.2f;
  EXPECT_DOUBLE_EQ(f.at(69).hz, 108.0 * std::pow(2.0, static_cast<double>(0.1f + 0.2f) / 1200.0));

  // A fixed frequency replaces the table for every key.
  Fixture fixed;
  fixed.oscs[0].frequency_override = 77.0;
  EXPECT_EQ(fixed.at(0).hz, 77.0);
  EXPECT_EQ(fixed.at(127).hz, 77.0);
}

TEST(OscFrequencyForKey, FollowModes) {
  // Oscillator 1 is the target and its table is doubled, so each expected value shows whether own
  // or target was the base.
  const double own = key_table_default()[60];
  const double target = 2.0 * own;
  struct Case {
    const char* what;
    FollowConfig follow;
    double hz;
    double beat;
  };
  const auto math = [](MathOp op, double constant) {
    FollowConfig c = follow(FollowMode::kMath, 1);
    c.math_op = op;
    c.math_constant = constant;
    return c;
  };
  const auto ratio = [](std::uint32_t num, std::uint32_t den) {
    FollowConfig c = follow(FollowMode::kRatio, 1);
    c.ratio_num = num;
    c.ratio_den = den;
    return c;
  };
  const auto bwe = [](std::int32_t to, float delta) {
    FollowConfig c = follow(FollowMode::kBwe, to);
    c.bwe_delta_hz = delta;
    return c;
  };
  FollowConfig math_far = math(MathOp::kMul, 3.0);
  // There is no oscillator 7, so the operation is dropped and the oscillator keeps its own
  // frequency.
  math_far.target = 7;
  // Results below zero stop at 0. Dividing by zero or by something as small as 1e-10 leaves the
  // target unchanged, and a zero on either side of a ratio counts as 1. In the kBwe mode half of
  // the delta is reported as the beat, 8 / 2 = 4, and it stays even when the target does not
  // exist.
  const Case cases[] = {
      {"none ignores the target", follow(FollowMode::kNone, 1), own, 0.0},
      {"add", math(MathOp::kAdd, 10.0), target + 10.0, 0.0},
      {"sub", math(MathOp::kSub, 10.0), target - 10.0, 0.0},
      {"sub below zero", math(MathOp::kSub, 1e6), 0.0, 0.0},
      {"mul", math(MathOp::kMul, 1.5), target * 1.5, 0.0},
      {"div", math(MathOp::kDiv, 4.0), target / 4.0, 0.0},
      {"div by zero", math(MathOp::kDiv, 0.0), target, 0.0},
      {"div by tiny", math(MathOp::kDiv, 1e-10), target, 0.0},
      {"ratio 3/2", ratio(3, 2), target * 3.0 / 2.0, 0.0},
      {"ratio 3/0", ratio(3, 0), target * 3.0, 0.0},
      {"ratio 0/2", ratio(0, 2), target / 2.0, 0.0},
      {"bwe", bwe(1, 8.0f), target, 4.0},
      {"bwe without target", bwe(7, 8.0f), own, 4.0},
      {"bwe negative target", bwe(-1, 8.0f), own, 4.0},
      {"math without target", math_far, own, 0.0},
  };
  for (const Case& c : cases) {
    // A new fixture for each row, so no follow setting carries over.
    Fixture f;
    f.oscs[0].follow = c.follow;
    const OscFrequency got = f.at(60);
    EXPECT_DOUBLE_EQ(got.hz, c.hz) << c.what;
    EXPECT_EQ(got.beat_offset_hz, c.beat) << c.what;
  }

  // The target's fixed frequency is its base for every key.
  Fixture f;
  f.oscs[0].follow = ratio(2, 1);
  f.oscs[1].frequency_override = 50.0;
  // 50 * 2 / 1 = 100, with no table entry involved.
  EXPECT_DOUBLE_EQ(f.at(3).hz, 100.0);
  EXPECT_DOUBLE_EQ(f.at(120).hz, 100.0);
}

}  // namespace
}  // namespace qlr
