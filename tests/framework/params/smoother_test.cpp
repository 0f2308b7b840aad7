/*
 * Checks how a smoothed value glides to a target, one sample per call of next(). reset() turns the
 * style's milliseconds into a step count at the given rate and sets the starting value, so it
 * precedes the first next(). The last test drives the same glide through a FloatParam.
 */
#include "framework/params/smoother.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/params/param.hpp"

namespace qlr::framework {
namespace {

TEST(Smoother, LinearGlideTakesEqualStepsAndLandsOnTarget) {
  Smoother s(SmoothingStyle::linear(10.0f));
  s.reset(1000.0f, 0.0f);  // 10 steps
  for (int i = 1; i < 10; ++i) EXPECT_NEAR(s.next(1.0f), 0.1f * i, 1e-6f) << i;
  // Compared exactly, unlike the steps before it: rounding gathered from adding 0.1 must not
  // remain once the glide ends.
  EXPECT_EQ(s.next(1.0f), 1.0f);
  EXPECT_EQ(s.steps_left(), 0u);
  EXPECT_EQ(s.next(1.0f), 1.0f);
}

TEST(Smoother, LogarithmicGlideTakesEqualRatios) {
  Smoother s(SmoothingStyle::logarithmic(4.0f));
  // The ratio is the fourth root of 10 / 0.001 = 10000, which is 10.
  s.reset(1000.0f, 0.001f);  // 4 steps, each x10
  EXPECT_NEAR(s.next(10.0f), 0.01f, 1e-7f);
  EXPECT_NEAR(s.next(10.0f), 0.1f, 1e-6f);
  EXPECT_NEAR(s.next(10.0f), 1.0f, 1e-5f);
  EXPECT_EQ(s.next(10.0f), 10.0f);
}

TEST(Smoother, NewTargetStartsFromWhereTheGlideIs) {
  Smoother s(SmoothingStyle::linear(4.0f));
  s.reset(1000.0f, 0.0f);
  s.next(4.0f);                            // 1
  s.next(4.0f);                            // 2
  EXPECT_NEAR(s.next(0.0f), 1.5f, 1e-6f);  // four new steps of -0.5
  EXPECT_EQ(s.steps_left(), 3u);
}

TEST(Smoother, JumpsWhenItCannotGlide) {
  Smoother none;
  none.reset(48000.0f, 0.0f);
  EXPECT_EQ(none.next(3.0f), 3.0f);

  Smoother from_zero(SmoothingStyle::logarithmic(20.0f));
  from_zero.reset(48000.0f, 0.0f);  // no ratio from zero: the value jumps, never NaN
  EXPECT_EQ(from_zero.next(1.0f), 1.0f);

  Smoother short_time(SmoothingStyle::linear(0.001f));
  // 0.001 ms at 48000 Hz is 0.048 of a sample.
  short_time.reset(48000.0f, 0.0f);  // rounds to 0 steps
  EXPECT_EQ(short_time.next(2.0f), 2.0f);
}

TEST(Smoother, ParameterSmootherFollowsTheParameter) {
  FloatParam volume =
      FloatParam("Volume", 1.0f, FloatRange::linear(0.0f, 2.0f)).with_smoother(SmoothingStyle::linear(2.0f));
  volume.reset_smoother(1000.0f);
  EXPECT_EQ(volume.smoothed_next(), 1.0f);
  // Two steps from 1 to 2 add 0.5 each.
  volume.set_value(2.0f);
  EXPECT_EQ(volume.smoothed_next(), 1.5f);
  EXPECT_EQ(volume.smoothed_next(), 2.0f);
  EXPECT_EQ(volume.smoothed_current(), 2.0f);
}

}  // namespace
}  // namespace qlr::framework
