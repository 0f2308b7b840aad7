/*
 * Runs the stereo output limiter frame by frame and checks the delay it adds, the peak it lets
 * through, the shape of its gain ramp and the reduction it reports. A limiter is created, given a
 * sample rate and then fed; the rate sets the look-ahead window, and a frame leaves window − 1
 * calls after it went in. Some tests read the gain from the output of a known input, others read
 * or set state fields such as engage and min_gain directly. limiter_end_block closes a block and
 * gives the reduction in decibels.
 */
#include "engine/fx/output_limiter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fx_test_util.hpp"

namespace qlr::fx {
namespace {

// Equals 10^(−0.3/20), a peak 0.3 dB under full scale.
constexpr float kCeiling = 0.96605086f;

OutputLimiter prepared(float rate) {
  OutputLimiter l = limiter_new();
  limiter_set_sample_rate(l, rate);
  return l;
}

TEST(OutputLimiter, BelowTheCeilingPassesBitExactlyAfterWMinusOneFrames) {
  // Latency is the window less one: 48 kHz gives 96 − 1 = 95. At 1 MHz the window stops at 1024
  // frames, and a zero or NaN rate leaves a window of one, so no delay.
  struct Case {
    float rate;
    std::uint64_t latency;
  } cases[] = {{44100, 87},  {48000, 95}, {96000, 191},      {192000, 383},
               {1e6f, 1023}, {0.0f, 0},   {std::nanf(""), 0}};
  for (const Case& c : cases) {
    OutputLimiter l = prepared(c.rate);
    EXPECT_EQ(limiter_latency(l), c.latency) << c.rate;
    std::vector<float> in;
    // At 0.96 the peaks stay just under the ceiling, so the gain must remain exactly 1 and the
    // comparisons can be exact.
    for (std::size_t i = 0; i < 3000; ++i) in.push_back(0.96f * test::sine(997, i, 44100));
    for (std::size_t i = 0; i < in.size(); ++i) {
      const Stereo out = limiter_process(l, in[i], -in[i]);
      const float expect = i >= c.latency ? in[i - c.latency] : 0.0f;
      ASSERT_EQ(out.left, expect) << c.rate << " frame " << i;
      ASSERT_EQ(out.right, -expect) << c.rate << " frame " << i;
    }
    EXPECT_EQ(limiter_end_block(l, in.size()), 0.0f);
  }
}

TEST(OutputLimiter, CeilingHoldsOnHotInput) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-8.0f, 8.0f);
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    OutputLimiter l = prepared(rate);
    for (int i = 0; i < 20000; ++i) {
      // Bursts of loud noise between quiet stretches, so the gain keeps falling and recovering.
      const float scale = (i / 3000) % 2 == 0 ? 1.0f : 0.05f;
      const Stereo out = limiter_process(l, noise(rng) * scale, noise(rng) * scale);
      ASSERT_LE(std::fabs(out.left), kCeiling) << i;
      ASSERT_LE(std::fabs(out.right), kCeiling) << i;
    }
  }
}

// The window is 88 frames here, so the peak leaves at 287 and the ramp begins at 200, the very
// call that takes the peak in.
TEST(OutputLimiter, SinglePeakRampsDownOneWindowAhead) {
  OutputLimiter l = prepared(44100);
  // A quiet carrier shows the gain applied to each frame; the peak enters at frame 200.
  std::vector<float> out;
  for (int i = 0; i < 400; ++i) out.push_back(limiter_process(l, i == 200 ? 1.0f : 0.01f, 0.0f).left);
  const std::size_t leaves = 200 + 87;
  EXPECT_LE(out[leaves], kCeiling);
  EXPECT_NEAR(out[leaves], kCeiling, 1e-6f);
  EXPECT_EQ(out[leaves - 88], 0.01f);  // untouched before the window
  EXPECT_LT(out[leaves - 87], 0.01f);  // the ramp starts 87 frames early
  for (std::size_t i = leaves - 86; i < leaves; ++i) EXPECT_LT(out[i], out[i - 1]);
  EXPECT_LT(out[leaves + 1], 0.01f);  // then recovers slowly
  EXPECT_GT(out[leaves + 100], out[leaves + 1]);
}

TEST(OutputLimiter, SineAtTwiceFullScaleReportsAboutSixDecibels) {
  OutputLimiter l = prepared(48000);
  float last = 0.0f;
  for (std::size_t block = 0; block < 40; ++block) {
    for (std::size_t i = 0; i < 480; ++i) {
      // The sine peaks every 24 frames, so the 96-frame window holds a peak at any time once
      // filled and the gain settles instead of pumping.
      const float x = 2.0f * test::sine(1000, block * 480 + i);
      const Stereo out = limiter_process(l, x, x);
      ASSERT_LE(std::fabs(out.left), kCeiling);
    }
    last = limiter_end_block(l, 480);
  }
  EXPECT_NEAR(last, -20.0f * std::log10(kCeiling / 2.0f), 0.05f);  // ≈ 6.32 dB
  EXPECT_NEAR(l.smoothed_gain, kCeiling / 2.0, 1e-3);
}

TEST(OutputLimiter, ReportedReductionFallsThirtyDecibelsPerSecond) {
  OutputLimiter l = prepared(48000);
  // Setting min_gain by hand tests the meter without audio. The first call must also reset it, or
  // the second would read 6 dB again instead of 6 − 30 × 0.06 = 4.2.
  l.min_gain = static_cast<float>(test::db_to_gain(-6.0));
  EXPECT_NEAR(limiter_end_block(l, 480), 6.0f, 1e-4f);
  EXPECT_NEAR(limiter_end_block(l, 2880), 4.2f, 1e-4f);  // 60 ms without limiting
  l.min_gain = static_cast<float>(test::db_to_gain(-5.0));
  EXPECT_NEAR(limiter_end_block(l, 480), 5.0f, 1e-4f);  // a deeper reading is taken at once
  EXPECT_EQ(limiter_end_block(l, 480000), 0.0f);        // never below 0
}

TEST(OutputLimiter, SwitchingCrossfadesAndClampsOnlyWhenFullyOn) {
  OutputLimiter l = prepared(48000);
  auto run = [&](int frames) {
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(limiter_process(l, 2.0f, 2.0f).left));
    return peak;
  };
  EXPECT_LE(run(4800), kCeiling);
  l.enabled = false;
  run(480);  // 10 ms: about one time constant
  EXPECT_NEAR(l.engage, std::exp(-1.0f), 0.01f);
  EXPECT_NEAR(run(4800), 2.0f, 1e-3f);  // bypassed: the peaks pass
  // An exact compare: the crossfade has to land on 0, not just come near it, and likewise on 1
  // below, where the clamp returns.
  EXPECT_EQ(l.engage, 0.0f);
  l.enabled = true;
  const float during = run(200);
  EXPECT_GT(during, kCeiling);  // no clamp while the crossfade runs
  run(4800);
  EXPECT_EQ(l.engage, 1.0f);
  EXPECT_LE(run(480), kCeiling);
}

TEST(OutputLimiter, PreparingAgainEmptiesTheDelayAndTakesTheNewWindow) {
  OutputLimiter l = prepared(44100);
  for (int i = 0; i < 500; ++i) limiter_process(l, 0.5f, 0.5f);
  limiter_set_sample_rate(l, 48000);
  EXPECT_EQ(l.window, 96u);
  // Any 0.5 left from the first rate would show up among these 95 zeros.
  for (int i = 0; i < 95; ++i) ASSERT_EQ(limiter_process(l, 0.5f, 0.5f).left, 0.0f) << i;
  EXPECT_EQ(limiter_process(l, 0.5f, 0.5f).left, 0.5f);
}

TEST(OutputLimiter, NonFiniteSamplesLeaveAsSilence) {
  OutputLimiter l = prepared(48000);
  const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
  std::vector<float> out;
  // The three bad samples enter first and leave at 95 to 97. An infinity taken as a peak would
  // pull the gain down and spoil the exact 0.5 at 98.
  for (int i = 0; i < 400; ++i) out.push_back(limiter_process(l, i < 3 ? bad[i] : 0.5f, 0.5f).left);
  for (int i = 95; i < 98; ++i) EXPECT_EQ(out[i], 0.0f);
  EXPECT_EQ(out[98], 0.5f);  // the gain never moved
}

}  // namespace
}  // namespace qlr::fx
