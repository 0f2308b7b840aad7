/*
 * Checks the reverb from its parts up to the whole stage: delay line sizes and the mapping from
 * controls to numbers come first, then the sound of a running stage. The stage tests call prepare,
 * then set_controls, then process once per frame, which rewrites the frame in place and returns
 * false once a switched-off stage has faded out. Lines and mix level carry over between calls, so
 * each test builds its own stage and the order of its loops matters.
 */
#include "engine/fx/reverb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fx_test_util.hpp"

namespace qlr::fx {
namespace {

using test::kRate;

TEST(Reverb, LinesAreSizedForTheRate) {
  struct Case {
    float rate;
    std::array<std::size_t, 8> combs;
    std::array<std::size_t, 4> allpasses;
    std::array<float, 4> allpass_delays;
    std::array<std::size_t, 2> diffusers;
    std::size_t predelay;
  } cases[] = {
      {4000,
       {202, 215, 231, 245, 257, 270, 282, 293},
       {105, 85, 66, 45},
       {100.86f, 80.0f, 61.86f, 40.82f},
       {30, 24},
       1604},
      {44100,
       {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617},
       {569, 454, 354, 238},
       {556, 441, 341, 225},
       {155, 120},
       8824},
      {48000,
       {1214, 1293, 1389, 1475, 1547, 1622, 1694, 1760},
       {618, 493, 384, 257},
       {605.17f, 480.0f, 371.16f, 244.90f},
       {167, 129},
       9604},
      {96000,
       {2429, 2586, 2779, 2951, 3095, 3245, 3389, 3520},
       {1233, 983, 765, 512},
       {1210.34f, 960.0f, 742.31f, 489.80f},
       {332, 255},
       19204},
  };
  for (const Case& c : cases) {
    ReverbLineSet s;
    reverb_lines_prepare(s, c.rate);
    // Comb lengths scale from the 44100 row and drop the fraction: 1116 × 48000 / 44100 = 1214.7
    // gives 1214. The 4000 row is sized as for 8000, so 1116 becomes 202.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(s.combs_left[i].buffer.size(), c.combs[i]) << c.rate;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(s.allpasses_left[i].buffer.size(), c.allpasses[i]) << c.rate;
      // The allpass delay keeps its fraction, and its buffer is longer than the delay: 569 slots
      // for 556 samples at 44100.
      EXPECT_NEAR(s.allpasses_left[i].delay, c.allpass_delays[i], 0.01f) << c.rate;
    }
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(s.diffusers[i].buffer.size(), c.diffusers[i]) << c.rate;
    // Room for 200 ms plus 4 samples: 8820 + 4 at 44100.
    EXPECT_EQ(s.predelay_left.size(), c.predelay);
    EXPECT_EQ(s.sample_rate, std::max(c.rate, 8000.0f));
  }
  ReverbLineSet s;
  reverb_lines_prepare(s, 44100);
  // Each right line is 23 samples longer than its left partner at this rate, such as 1139 against
  // 1116.
  const std::array<std::size_t, 8> right = {1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(s.combs_right[i].buffer.size(), right[i]);
  const std::array<std::size_t, 4> right_ap = {592, 477, 377, 261};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(s.allpasses_right[i].buffer.size(), right_ap[i]);
}

TEST(Reverb, ControlsMapToNetworkValues) {
  // The second and third rows push controls to or past their limits. A predelay of 0 still gives 1
  // sample, 300 ms gives 8820 samples (200 ms), and low cuts of 5 and 5000 Hz become 20 and 1000
  // Hz.
  struct Case {
    ReverbControls controls;
    float feedback, damp, predelay, lowcut_hz, motion;
  } cases[] = {
      {{}, 0.84f, 0.12f, 882.0f, 80.0f, 3.15f},  // defaults at 44.1 kHz
      {{.size = 1.0f, .damp = 1.0f, .predelay = 0.0f, .move = 1.0f, .lowcut = 5.0f},
       0.98f,
       0.4f,
       1.0f,
       20.0f,
       9.0f},
      {{.size = -1.0f, .damp = -1.0f, .predelay = 300.0f, .move = 0.0f, .lowcut = 5000.0f},
       0.7f,
       0.0f,
       8820.0f,
       1000.0f,
       0.0f},
  };
  for (const Case& c : cases) {
    const ReverbParams p = reverb_params(c.controls, 44100.0f);
    EXPECT_NEAR(p.feedback, c.feedback, 1e-6f);
    EXPECT_NEAR(p.damp, c.damp, 1e-6f);
    EXPECT_NEAR(p.predelay_samples, c.predelay, 1e-3f);
    EXPECT_NEAR(p.lowcut_coef, 1.0 - std::exp(-2.0 * M_PI * c.lowcut_hz / 44100.0), 1e-6);
    EXPECT_NEAR(p.motion_depth, c.motion, 1e-5f);
  }
  // The wet gains split the first argument by (1 ± second) / 2: 0.25 × 0.85 = 0.2125 and 0.25 ×
  // 0.15 = 0.0375. A second argument of 0 splits evenly, which makes the wet signal mono.
  const ReverbGains defaults = reverb_gains(0.25f, 0.7f);
  EXPECT_FLOAT_EQ(defaults.wet1, 0.2125f);
  EXPECT_FLOAT_EQ(defaults.wet2, 0.0375f);
  EXPECT_FLOAT_EQ(defaults.dry, 0.75f);
  const ReverbGains mono = reverb_gains(0.5f, 0.0f);
  EXPECT_FLOAT_EQ(mono.wet1, mono.wet2);
}

// Energy of the stage's left output in consecutive 100 ms windows after an impulse; false if any
// channel left the stage non-finite.
bool tail_energies(ReverbStage& stage, int windows, std::vector<double>& energies) {
  float visual = 0.0f;
  bool finite = true;
  for (int w = 0; w < windows; ++w) {
    double e = 0.0;
    for (int i = 0; i < 4800; ++i) {
      // The impulse hits every channel on the very first frame only; later windows continue the
      // same tail.
      Frame f = test::all(w == 0 && i == 0 ? 1.0f : 0.0f);
      stage.process(f, 0.0f, visual);
      for (float v : f) finite = finite && std::isfinite(v);
      e += static_cast<double>(f[kLeft]) * f[kLeft];
    }
    energies.push_back(e);
  }
  return finite;
}

TEST(Reverb, TailDecaysAndStaysFinite) {
  struct Case {
    float size;
    int windows;
    // A ratio to the first window's energy, not an absolute level.
    double final_energy;  // at most, in the last window
  } cases[] = {{0.0f, 40, 1e-20}, {0.5f, 60, 1e-20}, {1.0f, 80, 1e-4}};
  for (const Case& c : cases) {
    ReverbStage stage;
    stage.prepare(kRate);
    stage.set_controls({.on = true, .size = c.size, .mix = 1.0f, .predelay = 0.0f});
    Frame f = test::all(0.0f);
    float visual = 0.0f;
    for (int i = 0; i < 2400; ++i) stage.process(f = test::all(0.0f), 0.0f, visual);  // mix up
    std::vector<double> e;
    EXPECT_TRUE(tail_energies(stage, c.windows, e)) << c.size;
    EXPECT_GT(e[0], 1e-4) << c.size;
    // Compares windows one second apart, so neighbouring ones may fluctuate. The comparison is
    // strict: two windows of exact silence would fail.
    for (std::size_t w = 10; w < e.size(); w += 10) EXPECT_LT(e[w], e[w - 10]) << c.size << " window " << w;
    EXPECT_LT(e.back(), c.final_energy * e[0]) << c.size;
  }
}

TEST(Reverb, SwitchingOnStartsFromSilentLines) {
  ReverbStage stage;
  stage.prepare(kRate);
  ReverbControls on{.on = true, .mix = 1.0f};
  stage.set_controls(on);
  float visual = 0.0f;
  Frame f{};
  for (int i = 0; i < 4800; ++i) stage.process(f = test::all(test::sine(300, i)), 0.0f, visual);
  ReverbControls off = on;
  off.on = false;
  stage.set_controls(off);
  int frames = 0;
  while (stage.process(f = test::all(0.0f), 0.0f, visual)) ++frames;
  // An exponential fade with a 15 ms time constant takes 0.015 × ln(10000) = 0.138 s to fall from
  // 1 to 0.0001.
  EXPECT_NEAR(frames / kRate, 0.015 * std::log(1e4), 0.01);  // faded out, then stopped
  EXPECT_FALSE(stage.active());
  stage.set_controls(on);
  // 200 ms is several trips round the longest comb (under 1800 samples at 48 kHz) even after the
  // predelay, so leftovers in a line would have time to come out.
  for (int i = 0; i < 9600; ++i) {
    ASSERT_TRUE(stage.process(f = test::all(0.0f), 0.0f, visual));
    for (float v : f) ASSERT_EQ(v, 0.0f) << i;  // no old tail
  }
}

TEST(Reverb, VisualInstancesRunButBlendOnlyWithPrevis) {
  ReverbStage stage;
  stage.prepare(kRate);
  stage.set_controls({.on = true, .previs = false, .mix = 1.0f});
  float visual = 0.0f;
  Frame f{};
  for (int i = 0; i < 14400; ++i) {
    f = test::all(i < 4800 ? test::sine(300, i) : 0.0f);
    const Frame dry = f;
    stage.process(f, 0.0f, visual);
    // The input has been silent since frame 4800, so dry is zero here and any reverb leaking into
    // these channels would show.
    if (i > 12000) {
      ASSERT_NEAR(f[kX], dry[kX], 1e-6f);
      ASSERT_NEAR(f[kZ], dry[kZ], 1e-6f);
    }
  }
  EXPECT_GT(std::fabs(f[kLeft]), 0.0f);  // the heard tail is there
  // The visual instance's combs kept running and hold the tail.
  float held = 0.0f;
  // Reads the buffer itself because with previs off this instance's output does not reach the
  // frame.
  for (float v : stage.line_set(1).combs_left[0].buffer) held = std::max(held, std::fabs(v));
  EXPECT_GT(held, 1e-4f);
}

}  // namespace
}  // namespace qlr::fx
