#include "engine/fx/tape_delay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fx_test_util.hpp"

namespace qlr::fx {
namespace {

using test::kRate;

// Controls that make the echo easy to read: no wobble, a colour filter at its most open (a 20 Hz
// high-pass), no feedback, fully wet.
DelayControls plain(float time_ms) {
  DelayControls c;
  c.on = true;
  c.sync = false;
  c.time = time_ms;
  c.mod_depth = 0.0f;
  c.color = 0.5f;
  c.feedback = 0.0f;
  c.mix = 1.0f;
  return c;
}

DelayLineSet prepared_set(float rate = kRate) {
  DelayLineSet s;
  delay_lines_prepare(s, rate);
  return s;
}

TEST(TapeDelay, SyncedTimesAndLimits) {
  struct Case {
    float tempo;
    std::uint32_t den;
    std::uint8_t note;
    float samples;  // at 48 kHz
  } cases[] = {
      {120, 4, 0, 24000},       // straight quarter: 500 ms
      {120, 4, 1, 16000},       // triplet: 333.33 ms
      {120, 4, 2, 36000},       // dotted: 750 ms
      {120, 4, 7, 24000},       // an unknown note value is straight
      {120, 0, 0, 96000},       // a division of 0 counts as 1: 2000 ms
      {60, 1, 0, 96000},        // 4000 ms plays 2000 ms
      {5, 16, 0, 36000},        // 5 BPM counts as 20: 750 ms
      {5000, 1, 0, 11531.53f},  // 5000 BPM counts as 999
  };
  for (const Case& c : cases) {
    DelayControls d;
    d.tempo = c.tempo;
    d.den = c.den;
    d.note = c.note;
    EXPECT_NEAR(delay_params(d, kRate).delay_samples, c.samples, 0.05f) << c.tempo << " / " << c.den;
  }
  DelayControls free_time;
  free_time.sync = false;
  free_time.time = 0.1f;
  EXPECT_NEAR(delay_params(free_time, kRate).delay_samples, 48.0f, 1e-3f);  // 1 ms at least
}

TEST(TapeDelay, ColourIsALowPassBelowTheMiddleAndAHighPassAbove) {
  struct Case {
    float color;
    double corner_hz;
    bool highpass;
  } cases[] = {
      {0.0f, 400, false}, {0.42f, 9789, false}, {0.5f, 20, true}, {1.0f, 2000, true}, {7.0f, 2000, true}};
  for (const Case& c : cases) {
    DelayControls d;
    d.color = c.color;
    const DelayParams p = delay_params(d, kRate);
    // g = tan(π fc / rate), recovered from the stage's coefficients.
    const double g = p.colour.a2 / p.colour.a1;
    EXPECT_NEAR(std::atan(g) * kRate / M_PI, c.corner_hz, c.corner_hz * 0.001) << c.color;
    EXPECT_EQ(p.colour_highpass, c.highpass) << c.color;
    EXPECT_FLOAT_EQ(p.colour.k, 1.414f);
  }
}

TEST(TapeDelay, LinesAreSizedForTheRate) {
  struct Case {
    float rate;
    std::size_t main;
    std::array<std::size_t, 4> diffusers;
  } cases[] = {
      {4000, 24232, {44, 82, 57, 98}},          {8000, 24232, {44, 82, 57, 98}},
      {22050, 66775, {115, 219, 150, 264}},     {44100, 133542, {227, 435, 297, 525}},
      {48000, 145352, {246, 473, 322, 571}},    {96000, 290696, {489, 942, 641, 1138}},
      {std::nanf(""), 24232, {44, 82, 57, 98}},
  };
  for (const Case& c : cases) {
    DelayLineSet s = prepared_set(c.rate);
    EXPECT_EQ(s.main_left.size(), c.main) << c.rate;
    EXPECT_EQ(s.main_right.size(), c.main) << c.rate;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(s.diffusers[i].buffer.size(), c.diffusers[i]) << c.rate;
    EXPECT_GE(s.sample_rate, 8000.0f);
  }
}

TEST(TapeDelay, EchoArrivesAtTheTimeWithTheOffsetOnTheRight) {
  struct Case {
    float offset;
    std::size_t left_echo;
    std::size_t right_echo;
  } cases[] = {{0.0f, 24000, 24000}, {0.5f, 24000, 36000}, {-0.5f, 24000, 12000}};
  for (const Case& c : cases) {
    DelayLineSet s = prepared_set();
    DelayControls controls = plain(500.0f);
    controls.offset = c.offset;
    const DelayParams p = delay_params(controls, kRate);
    std::size_t left_peak = 0;
    std::size_t right_peak = 0;
    float left_max = 0.0f;
    float right_max = 0.0f;
    const std::size_t start = 480;  // after the 5 ms input ramp
    for (std::size_t i = 0; i < start + 40000; ++i) {
      const float x = i == start ? 1.0f : 0.0f;
      const Stereo out = delay_process(s, x, x, p, 1.0f, {});
      if (std::fabs(out.left) > left_max) left_max = std::fabs(out.left), left_peak = i - start;
      if (std::fabs(out.right) > right_max) right_max = std::fabs(out.right), right_peak = i - start;
    }
    EXPECT_EQ(left_peak, c.left_echo) << c.offset;
    EXPECT_EQ(right_peak, c.right_echo) << c.offset;
    EXPECT_GT(left_max, 0.9f);
  }
}

TEST(TapeDelay, TimeModulationScalesByPowersOfTwo) {
  struct Case {
    float mod;
    float ratio;
  } cases[] = {{1.0f, 2.0f}, {-1.0f, 0.5f}, {5.0f, 4.0f}, {-5.0f, 0.25f}};
  for (const Case& c : cases) {
    DelayLineSet s = prepared_set();
    const DelayParams p = delay_params(plain(100.0f), kRate);
    delay_process(s, 0.0f, 0.0f, p, 1.0f, {.time = c.mod});
    EXPECT_FLOAT_EQ(s.current_times[0], 4800.0f * c.ratio) << c.mod;
  }
}

TEST(TapeDelay, PingPongAlternatesSides) {
  DelayLineSet s = prepared_set();
  DelayControls controls = plain(100.0f);  // 4800 samples
  controls.pingpong = true;
  controls.feedback = 0.6f;
  const DelayParams p = delay_params(controls, kRate);
  std::vector<Stereo> out;
  for (std::size_t i = 0; i < 480 + 5 * 4800 + 10; ++i) {
    out.push_back(delay_process(s, 0.0f, i == 480 ? 1.0f : 0.0f, p, 1.0f, {}));
  }
  for (std::size_t pass = 1; pass <= 5; ++pass) {
    const Stereo echo = out[480 + pass * 4800];
    const bool left = pass % 2 == 1;
    EXPECT_GT(std::fabs(left ? echo.left : echo.right), 0.01f) << pass;
    EXPECT_LT(std::fabs(left ? echo.right : echo.left), 1e-4f) << pass;
  }
  EXPECT_NEAR(out[480 + 4800].left, 0.5f, 0.01f);  // the input enters at half level
}

TEST(TapeDelay, FreezeHoldsTheLoopAndShutsTheInput) {
  DelayLineSet s = prepared_set();
  DelayControls controls = plain(50.0f);  // 2400 samples
  controls.feedback = 0.3f;
  controls.diffusion = 0.8f;
  DelayParams p = delay_params(controls, kRate);
  std::size_t i = 0;
  for (; i < 4800; ++i) delay_process(s, test::sine(330, i), test::sine(440, i), p, 1.0f, {});
  controls.freeze = true;
  p = delay_params(controls, kRate);
  // Loud new input while frozen; after the freeze has settled the output repeats every 2400 frames.
  std::vector<float> out;
  for (std::size_t k = 0; k < 48000; ++k, ++i) {
    out.push_back(delay_process(s, 4.0f * test::sine(97, i), 0.0f, p, 1.0f, {}).left);
  }
  EXPECT_EQ(s.freeze_level, 1.0f);
  double energy = 0.0;
  for (std::size_t k = 24000; k < 24000 + 2400; ++k) {
    ASSERT_EQ(out[k], out[k + 2400]) << k;
    ASSERT_EQ(out[k], out[k + 9600]) << k;
    energy += out[k] * out[k];
  }
  EXPECT_GT(energy, 1.0);
}

TEST(TapeDelay, FullFeedbackSaturatesInsteadOfGrowing) {
  DelayLineSet s = prepared_set();
  DelayControls controls = plain(20.0f);
  controls.feedback = 1.15f;
  controls.color = 0.42f;
  const DelayParams p = delay_params(controls, kRate);
  float late_peak = 0.0f;
  for (std::size_t i = 0; i < 96000; ++i) {
    const float x = i < 960 ? test::sine(200, i) : 0.0f;
    const Stereo out = delay_process(s, x, x, p, 1.0f, {});
    ASSERT_TRUE(std::isfinite(out.left));
    if (i > 48000) late_peak = std::max(late_peak, std::fabs(out.left));
  }
  EXPECT_GT(late_peak, 0.3f);  // still ringing after a second
  EXPECT_LE(late_peak, 1.0f);  // and bounded by the tanh
}

// CLEAN at 48 kHz with inertia 0.5: the time waits for 4800 still frames, then crossfades in
// 1 / (40^0.5 × 480) steps (about 63 ms); the first change after a reset crossfades at once.
TEST(TapeDelay, CleanWaitsForTheTimeToSettleThenCrossfades) {
  DelayLineSet s = prepared_set();
  DelayControls controls = plain(500.0f);
  controls.repitch = false;
  controls.inertia = 0.5f;
  DelayParams p = delay_params(controls, kRate);
  delay_process(s, 0.0f, 0.0f, p, 1.0f, {});
  auto run_until_crossfade = [&](int limit) {
    int frames = 0;
    while (!s.crossfading && frames < limit) {
      delay_process(s, 0.0f, 0.0f, p, 1.0f, {});
      ++frames;
    }
    return frames;
  };
  controls.time = 400.0f;
  p = delay_params(controls, kRate);
  EXPECT_EQ(run_until_crossfade(100000), 1);  // first change: at once
  EXPECT_EQ(s.crossfade_shape, 1.0f);         // 100 ms jump: equal power
  int fade = 0;
  while (s.crossfading) {
    delay_process(s, 0.0f, 0.0f, p, 1.0f, {});
    ++fade;
  }
  EXPECT_NEAR(fade, 3036, 2);
  EXPECT_EQ(s.current_times[0], 19200.0f);

  controls.time = 250.0f;
  p = delay_params(controls, kRate);
  EXPECT_EQ(run_until_crossfade(100000), 4801);  // still for 4800 frames, then the switch
  EXPECT_EQ(s.current_times[0], 19200.0f);       // the old time played meanwhile
  while (s.crossfading) delay_process(s, 0.0f, 0.0f, p, 1.0f, {});
  EXPECT_EQ(s.current_times[0], 12000.0f);

  // A time that never stops moving is taken every 0.5 s after the end of the last crossfade.
  std::vector<int> starts;
  bool was = false;
  for (int frame = 0; frame < 4 * 48000; ++frame) {
    controls.time = 300.0f + 100.0f * std::sin(static_cast<float>(frame) * 0.001f);
    p = delay_params(controls, kRate);
    delay_process(s, 0.0f, 0.0f, p, 1.0f, {});
    if (s.crossfading && !was) starts.push_back(frame);
    was = s.crossfading;
  }
  ASSERT_GE(starts.size(), 6u);
  for (std::size_t k = 1; k < starts.size(); ++k) EXPECT_NEAR(starts[k] - starts[k - 1], 24000 + 3036, 1);
}

TEST(TapeDelay, TapeGlidesWithTheInertiaTimeConstant) {
  struct Case {
    float inertia;
    float seconds;
  } cases[] = {{0.0f, 0.003f}, {1.0f, 1.2f}};
  for (const Case& c : cases) {
    DelayLineSet s = prepared_set();
    DelayControls controls = plain(500.0f);
    controls.inertia = c.inertia;
    DelayParams p = delay_params(controls, kRate);
    delay_process(s, 0.0f, 0.0f, p, 1.0f, {});
    controls.time = 250.0f;
    p = delay_params(controls, kRate);
    const int frames = static_cast<int>(std::lround(c.seconds * kRate));
    for (int i = 0; i < frames; ++i) delay_process(s, 0.0f, 0.0f, p, 1.0f, {});
    // One time constant leaves e^−1 of the 12000-sample jump.
    EXPECT_NEAR((s.current_times[0] - 12000.0f) / 12000.0f, std::exp(-1.0f), 0.002f) << c.inertia;
  }
}

TEST(TapeDelay, DuckingSilencesTheWetUnderFullScaleInput) {
  DelayLineSet s = prepared_set();
  DelayControls controls = plain(10.0f);
  controls.feedback = 0.9f;
  controls.duck = 1.0f;
  controls.mix = 0.5f;
  const DelayParams p = delay_params(controls, kRate);
  for (int i = 0; i < 9600; ++i) {
    const Stereo out = delay_process(s, 1.0f, 1.0f, p, 0.5f, {});
    if (i > 4800) {
      ASSERT_NEAR(out.left, 0.5f, 1e-6f);  // dry half only
    }
  }
  // The detector falls with a 0.4 s time constant once the input stops.
  for (int i = 0; i < 19200; ++i) delay_process(s, 0.0f, 0.0f, p, 0.5f, {});
  EXPECT_NEAR(s.duck_env, std::exp(-1.0f), 0.01f);
}

TEST(TapeDelayStage, SwitchingFadesTheMixAndVisualsFollowThePrevisSwitch) {
  TapeDelayStage stage;
  stage.prepare(kRate);
  DelayControls controls = plain(20.0f);
  controls.feedback = 0.5f;
  controls.previs = false;
  stage.set_controls(controls);
  float visual = 0.0f;
  Frame frame{};
  for (std::size_t i = 0; i < 14400; ++i) {
    frame = test::all(test::sine(200, i));
    const Frame dry = frame;
    stage.process(frame, {}, visual);
    if (i > 12000) {
      // Pre-visuals off: the views keep (almost exactly) the dry signal, the stereo pair the echo.
      ASSERT_NEAR(frame[kX], dry[kX], 1e-5f);
      ASSERT_NEAR(frame[kZ], dry[kZ], 1e-5f);
    }
  }
  EXPECT_GT(std::fabs(stage.line_set(1).main_left[100]) + std::fabs(stage.line_set(1).main_left[5000]), 0.0f);
  controls.on = false;
  stage.set_controls(controls);
  int frames = 0;
  for (; frames < 48000 && stage.smoothed_mix() > 0.0001f; ++frames) {
    stage.process(frame = test::all(0.1f), {}, visual);
  }
  EXPECT_NEAR(frames / kRate, 0.015 * std::log(1e4), 0.01);
  frame = test::all(std::nanf(""));
  stage.process(frame, {}, visual);  // stopped: the frame passes untouched
  EXPECT_TRUE(std::isnan(frame[kLeft]));
}

}  // namespace
}  // namespace qlr::fx
