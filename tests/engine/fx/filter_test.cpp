#include "engine/fx/filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/fx/tone.hpp"
#include "fx_test_util.hpp"

namespace qlr::fx {
namespace {

using test::all;
using test::kRate;

// A filter prepared for a rate, idle for one frame (so cutoff and resonance wait at the controls) and
// then switched on with the given kind.
FilterStage make_filter(std::uint8_t kind, float cutoff, float res, float rate = kRate) {
  FilterStage f;
  f.prepare(rate);
  f.set_controls({.on = false, .kind = kind, .cutoff = cutoff, .res = res});
  Frame idle{};
  f.process(idle, {});
  f.set_controls({.on = true, .kind = kind, .cutoff = cutoff, .res = res});
  return f;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Filter, OffAndNeutralTonePassBitExactly) {
  FilterStage filter;
  filter.prepare(kRate);
  filter.set_controls({.on = false, .kind = 7, .cutoff = 300.0f, .res = 9.0f});
  ToneStage tone;
  tone.prepare(kRate);
  tone.set_tone(0.5f);
  const float odd[] = {0.3f, -1.7f, 1e-39f, 12345.678f, std::nanf("")};
  for (std::size_t i = 0; i < 2000; ++i) {
    const Frame in = {odd[i % 5], odd[(i + 1) % 5], odd[(i + 2) % 5], odd[(i + 3) % 5], test::sine(440, i)};
    Frame out = in;
    filter.process(out, {});
    tone.process(out);
    for (std::size_t ch = 0; ch < kChannels; ++ch) ASSERT_TRUE(same_bits(in[ch], out[ch])) << i;
  }
  EXPECT_EQ(filter.wet_level(), 0.0f);
}

struct ResponseCase {
  std::uint8_t kind;
  float cutoff;
  float res;
  double freq;
  double expect_db;
  double tolerance_db;
  float amplitude = 1.0f;
};

class FilterResponse : public ::testing::TestWithParam<ResponseCase> {};

// Steady-state sine gains of the kinds at a few frequencies around a 1 kHz cutoff, against the analogue
// prototypes with the frequency warping of the trapezoidal integrators (Ω = tan(πf/rate) / tan(πfc/rate)).
TEST_P(FilterResponse, GainAtFrequency) {
  const ResponseCase c = GetParam();
  FilterStage f = make_filter(c.kind, c.cutoff, c.res);
  Frame frame{};
  const double db = test::sine_gain_db(
      [&](float x) {
        frame = all(x);
        f.process(frame, {});
        for (std::size_t ch = 1; ch < kChannels; ++ch) EXPECT_EQ(frame[ch], frame[0]);
        return frame[0];
      },
      c.freq, 9600, 9600, c.amplitude);
  EXPECT_NEAR(db, c.expect_db, c.tolerance_db) << "kind " << int(c.kind) << " at " << c.freq << " Hz";
}

constexpr float kQ = 0.70710678f;  // k = √2: Butterworth
INSTANTIATE_TEST_SUITE_P(
    Kinds, FilterResponse,
    ::testing::Values(ResponseCase{0, 1000, kQ, 100, 0.0, 0.1},       // LP 12 pass band
                      ResponseCase{0, 1000, kQ, 1000, -3.01, 0.15},   // LP 12 at the corner
                      ResponseCase{0, 1000, kQ, 10000, -42.74, 0.1},  // LP 12: 1/√(1 + Ω⁴)
                      ResponseCase{12, 1000, kQ, 1000, -3.01, 0.15},  // byte 12 behaves as LP 12
                      ResponseCase{1, 1000, kQ, 100, -40.02, 0.1},    // HP 12
                      ResponseCase{1, 1000, kQ, 10000, 0.0, 0.1},
                      ResponseCase{2, 1000, kQ, 1000, -3.01, 0.15},  // BP 12 peak = 1/k
                      ResponseCase{2, 1000, kQ, 100, -20.01, 0.1},
                      ResponseCase{3, 1000, kQ, 1000, -6.02, 0.2},  // LP 24: two stages
                      ResponseCase{3, 1000, kQ, 4000, -48.95, 0.1},
                      ResponseCase{4, 1000, kQ, 10000, 0.0, 0.1},  // HP 24
                      ResponseCase{4, 1000, kQ, 1000, -6.02, 0.2},
                      ResponseCase{5, 1000, kQ, 1000, -80.0, 20.0},  // Notch: deep at the corner
                      ResponseCase{5, 1000, kQ, 100, 0.0, 0.2},
                      ResponseCase{6, 1000, 2.0f, 1000, 12.04, 0.2},  // Peak 12: 2/k at the corner
                      ResponseCase{6, 1000, 2.0f, 100, 0.0, 0.2},
                      // The ladder kinds without resonance: one-pole stages in series, driven gently.
                      ResponseCase{7, 1000, 0.5f, 100, -0.17, 0.02, 0.01f},
                      ResponseCase{7, 1000, 0.5f, 4000, -49.93, 0.1, 0.01f},  // four stages
                      ResponseCase{8, 1000, 0.5f, 4000, -37.45, 0.1, 0.01f},  // three stages
                      // Formant at 200 Hz, the first vowel (650, 1080, 2650 Hz), k = 1/4: the first
                      // band peaks at 1.4 / k, with the two others adding off their centres.
                      ResponseCase{11, 200, 0.5f, 650, 15.36, 0.1},
                      ResponseCase{11, 200, 0.5f, 5000, -0.5, 3.0}));

TEST(Filter, CombDelayFollowsCutoff) {
  struct Case {
    float cutoff;
    std::size_t echo;
  } cases[] = {{441.0f, 100}, {10.0f, 2205}};  // 10 Hz counts as 20 Hz
  for (const Case& c : cases) {
    FilterStage f = make_filter(9, c.cutoff, 0.5f, 44100.0f);
    Frame frame{};
    for (int i = 0; i < 44100; ++i) f.process(frame = all(0.0f), {});  // fully wet, silent lines
    std::vector<float> out;
    for (std::size_t i = 0; i <= c.echo + 1; ++i) {
      frame = all(i == 0 ? 1.0f : 0.0f);
      f.process(frame, {});
      out.push_back(frame[kLeft]);
    }
    // Direct sound scaled by 1 − 0.35 × 0.55; the first echo exactly one delay later.
    EXPECT_NEAR(out[0], 1.0f - 0.35f * 0.55f, 1e-4f);
    for (std::size_t i = 1; i < c.echo; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_NEAR(out[c.echo], 0.55f * (1.0f - 0.35f * 0.55f), 1e-4f) << c.cutoff;
  }
}

TEST(Filter, KindChangePassesThroughSilence) {
  FilterStage f = make_filter(0, 1000, kQ);
  Frame frame{};
  for (std::size_t i = 0; i < 9600; ++i) f.process(frame = all(test::sine(300, i)), {});
  ASSERT_GT(f.wet_level(), 0.99f);
  f.set_controls({.on = true, .kind = 1, .cutoff = 1000, .res = kQ});
  const float c = level_coef_for(kRate);
  const int expected = static_cast<int>(std::ceil(std::log(0.02 / f.wet_level()) / std::log(1.0 - 3.0 * c)));
  int frames = 0;
  float prev = f.wet_level();
  while (f.active_kind() == FilterType::kLp12) {
    f.process(frame = all(0.5f), {});
    ++frames;
    ASSERT_LT(f.wet_level(), prev);
    prev = f.wet_level();
    ASSERT_LT(frames, 10000);
  }
  EXPECT_NEAR(frames, expected, 1);
  EXPECT_LE(f.wet_level(), 0.02f);
  EXPECT_EQ(f.active_kind(), FilterType::kHp12);
  // The new kind fades back in.
  for (int i = 0; i < 4800; ++i) f.process(frame = all(0.5f), {});
  EXPECT_GT(f.wet_level(), 0.95f);
}

TEST(Filter, SwitchOffFadesThenStops) {
  FilterStage f = make_filter(3, 500, 1.0f);
  Frame frame{};
  for (int i = 0; i < 4800; ++i) f.process(frame = all(0.25f), {});
  f.set_controls({.on = false, .kind = 3, .cutoff = 500, .res = 1.0f});
  int frames = 0;
  while (f.wet_level() > 0.0f && frames < 48000) {
    f.process(frame = all(0.25f), {});
    ++frames;
  }
  // About ln(0.0001) / ln(1 − c) frames: some 0.14 s at 15 ms.
  EXPECT_NEAR(frames / kRate, 0.015 * std::log(1e4), 0.01);
}

TEST(Filter, ModulatedCutoffAndResonanceAreHeld) {
  FilterStage f = make_filter(0, 2000, 0.71f);
  Frame frame{};
  for (int i = 0; i < 48000; ++i) f.process(frame = all(0.0f), {.cutoff = 1.0f, .resonance = 5.0f});
  EXPECT_NEAR(f.cutoff(), 0.45f * kRate, 1.0f);  // 32 kHz asked
  EXPECT_NEAR(f.resonance(), 10.0f, 1e-3f);
  for (int i = 0; i < 48000; ++i) f.process(frame = all(0.0f), {.cutoff = -10.0f, .resonance = -5.0f});
  EXPECT_NEAR(f.cutoff(), 20.0f, 1e-2f);
  EXPECT_NEAR(f.resonance(), 0.5f, 1e-3f);
}

TEST(Filter, FormantBandsSweepTheVowelTable) {
  struct Case {
    float cutoff;
    std::array<float, 3> freqs;
  } cases[] = {
      {50.0f, {650, 1080, 2650}},    {200.0f, {650, 1080, 2650}},   {4000.0f, {350, 600, 2700}},
      {20000.0f, {350, 600, 2700}},  {894.427f, {290, 1870, 2800}},  // 200 × 20^(1/2): the middle row
      {290.848f, {525, 1390, 2625}},  // 200 × 20^(1/8): half way between rows 0 and 1
  };
  for (const Case& c : cases) {
    const auto bands = formant_bands(c.cutoff);
    for (std::size_t j = 0; j < 3; ++j) {
      EXPECT_NEAR(bands[j].frequency, c.freqs[j], 0.5f) << c.cutoff << " formant " << j;
    }
    EXPECT_EQ(bands[0].gain, 1.0f);
    EXPECT_EQ(bands[1].gain, 0.63f);
    EXPECT_EQ(bands[2].gain, 0.35f);
  }
}

TEST(Tone, TiltLeansAboutSixDecibelsEachWay) {
  struct Case {
    float tone;
    double freq;
    double expect_db;
  } cases[] = {{1.0f, 12000, 5.7}, {1.0f, 40, -6.0}, {0.0f, 12000, -4.8}, {0.0f, 40, 6.0}};
  for (const Case& c : cases) {
    ToneStage t;
    t.prepare(kRate);
    t.set_tone(c.tone);
    Frame frame{};
    const double db = test::sine_gain_db(
        [&](float x) {
          t.process(frame = all(x));
          return frame[kZ];
        },
        c.freq, 9600, 9600);
    EXPECT_NEAR(db, c.expect_db, 0.25) << c.tone << " at " << c.freq;
  }
}

TEST(MasterVolume, FactorIsClampedAndReported) {
  struct Case {
    float mod;
    float factor;
  } cases[] = {{0.0f, 1.0f}, {-1.0f, 0.0f}, {-3.0f, 0.0f}, {0.5f, 1.5f}, {2.0f, 2.0f}};
  for (const Case& c : cases) {
    Frame frame = {0.5f, -0.5f, 0.25f, 1.0f, -1.0f};
    const Frame in = frame;
    EXPECT_EQ(apply_master_volume(frame, c.mod), c.factor);
    for (std::size_t ch = 0; ch < kChannels; ++ch) EXPECT_EQ(frame[ch], in[ch] * c.factor);
  }
}

}  // namespace
}  // namespace qlr::fx
