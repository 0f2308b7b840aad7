#include "engine/wavetable.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace qlr::engine {
namespace {

constexpr double kPi = std::numbers::pi;

Cycle sines(std::initializer_list<std::pair<int, double>> partials) {
  Cycle c{};
  for (std::size_t j = 0; j < CYCLE_LEN; ++j) {
    double v = 0.0;
    for (auto [h, a] : partials) v += a * std::sin(2.0 * kPi * h * static_cast<double>(j) / CYCLE_LEN);
    c[j] = static_cast<float>(v);
  }
  return c;
}

/// A frame whose level k holds the constant k, so a read returns (level - blend weight).
MipFrame level_marker_frame() {
  MipFrame f;
  for (std::size_t k = 0; k < MIP_LEVELS; ++k) f.levels[k].fill(static_cast<float>(k));
  return f;
}

TEST(BandLimit, RemovesHarmonicsAboveTheLimitAndFoldsPeaksAboveOne) {
  const FftPlan plan(CYCLE_LEN);
  std::vector<std::complex<float>> scratch;
  Cycle out{};
  // Harmonic 10 goes at a limit of 5; harmonic 1 (amplitude 0.5) stays.
  band_limit_frame(out, sines({{1, 0.5}, {10, 0.4}}), 5, plan, scratch);
  const Cycle expect = sines({{1, 0.5}});
  for (std::size_t j = 0; j < CYCLE_LEN; ++j) ASSERT_NEAR(out[j], expect[j], 1e-5) << j;
  // A peak of 1.5 is scaled by (2 - 1.5), not normalised to 1.
  band_limit_frame(out, sines({{1, 1.5}}), 5, plan, scratch);
  EXPECT_NEAR(out[512], 0.75f, 1e-5);
  EXPECT_GE(scratch.size(), CYCLE_LEN);
}

TEST(BandLimit, SquareAtLevelZeroKeepsItsOvershootUnderOne) {
  Cycle square{};
  for (std::size_t j = 0; j < CYCLE_LEN; ++j) square[j] = j < CYCLE_LEN / 2 ? 1.0f : -1.0f;
  const FftPlan plan(CYCLE_LEN);
  std::vector<std::complex<float>> scratch;
  Cycle out{};
  band_limit_frame(out, square, 1024, plan, scratch);
  float p = 0.0f;
  for (float v : out) p = std::max(p, std::fabs(v));
  // The Gibbs peak of about 1.09 comes out near 1.09 * (2 - 1.09).
  EXPECT_GT(p, 0.98f);
  EXPECT_LE(p, 1.0f);
}

TEST(BuiltinCycles, HaveTheirShapes) {
  const Cycle saw = builtin_cycle(1);
  EXPECT_NEAR(saw[0], 0.0f, 1e-6);
  EXPECT_GT(saw[1], 0.9f);
  EXPECT_LT(saw[CYCLE_LEN - 2], -0.9f);
  const Cycle tri = builtin_cycle(3);
  EXPECT_NEAR(tri[512], 1.0f, 1e-3);
  EXPECT_NEAR(tri[1536], -1.0f, 1e-3);
  const Cycle square = builtin_cycle(2);
  EXPECT_NEAR(square[512], 1.0f, 2e-3);
  EXPECT_NEAR(builtin_cycle(0)[512], 1.0f, 1e-7);
  EXPECT_EQ(builtin_cycle(5), Cycle{});
}

TEST(ReadWavetable, ChoosesLevelAndBlendsTowardTheRicherOne) {
  const MipFrame frame = level_marker_frame();
  struct Case {
    double freq;
    float expect;  // level - blend weight
  } cases[] = {
      {20.0, 0.0f},                                    // d = 1102
      {440.0, 9.0f},                                   // ratio 50.11, blend starts at 57.35
      {55.0, 3.0f},                                    // ratio 400.9
      {23.0, 1.0f - (958.695652f - 919.0f) / 105.0f},  // blends 0.378 of level 0
      {0.0, 0.0f},                                     // richest level
      {-100.0, 19.0f},                                 // a negative frequency reads the poorest
      {std::nan(""), 19.0f},
      {22050.0, 19.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(read_wavetable(frame, 0.3, c.freq, 44100.0), c.expect, 1e-4) << c.freq;
  for (std::uint32_t d : {1024u, 724u, 723u, 91u, 90u, 3u, 2u, 1u, 0u}) {
    std::size_t expect = 0;
    while (expect + 1 < MIP_LEVELS && d < MIP_HARMONICS[expect]) ++expect;
    EXPECT_EQ(mip_level_for(d), expect);
  }
  EXPECT_EQ(mip_level_for(723), 2u);
  EXPECT_EQ(mip_level_for(3), 17u);
}

TEST(ReadWavetable, InterpolatesCubicallyAndWrapsNegativePhases) {
  const auto tables = build_builtin_tables();
  const MipFrame& sine = (*tables)[0];
  for (double p : {0.0, 0.1, 0.37, 0.999}) {
    EXPECT_NEAR(read_wavetable(sine, p, 20.0, 44100.0), std::sin(2 * kPi * p), 1e-6) << p;
    EXPECT_FLOAT_EQ(read_wavetable(sine, p - 3.0, 20.0, 44100.0), read_wavetable(sine, p, 20.0, 44100.0));
  }
}

TEST(WavetableBank, BuildsFramesProfilesAndMorphs) {
  std::vector<float> samples(3 * CYCLE_LEN + 100);
  for (std::size_t j = 0; j < CYCLE_LEN; ++j) {
    samples[j] = 0.0f;              // silent
    samples[CYCLE_LEN + j] = 0.5f;  // DC only
    samples[2 * CYCLE_LEN + j] = static_cast<float>(0.8 * std::sin(2 * kPi * j / CYCLE_LEN) +
                                                    0.4 * std::sin(2 * kPi * 3 * j / CYCLE_LEN));
  }
  const auto bank = build_wavetable_bank(samples);
  ASSERT_EQ(bank->frames.size(), 3u);
  ASSERT_EQ(bank->profiles.size(), 3u);
  EXPECT_EQ(bank->profiles[0], (HarmonicProfile{1, 0, 0, 0, 0}));
  EXPECT_NEAR(bank->profiles[2][0], 1.0f, 1e-5);
  EXPECT_NEAR(bank->profiles[2][2], 0.5f, 1e-5);
  EXPECT_NEAR(bank->profiles[2][1], 0.0f, 1e-5);
  // Morph 0.75 over 3 frames reads frames 1 and 2 half and half.
  const float mixed = read_wavetable_bank(*bank, 0.25, 100.0, 44100.0, 0.75f);
  const float f1 = read_wavetable(bank->frames[1], 0.25, 100.0, 44100.0);
  const float f2 = read_wavetable(bank->frames[2], 0.25, 100.0, 44100.0);
  EXPECT_NEAR(mixed, 0.5f * (f1 + f2), 1e-6);
  EXPECT_NEAR(read_wavetable_bank(*bank, 0.25, 100.0, 44100.0, 2.0f), f2, 1e-6);

  const auto big = build_wavetable_bank(std::vector<float>(70 * CYCLE_LEN, 0.1f));
  EXPECT_EQ(big->frames.size(), MAX_BANK_FRAMES);
}

TEST(WavetableBank, LevelsMatchTheComplexTransformsBandLimitAndDoNotDependOnTheThreads) {
  // Uneven frames, one loud enough for its peak to be folded: each level of each frame must be the
  // band limit the complex transform makes of it, whichever threads built which frame, and a build of
  // several banks at once must give what each bank built alone gives.
  std::vector<float> samples(5 * CYCLE_LEN);
  for (std::size_t j = 0; j < samples.size(); ++j)
    samples[j] = static_cast<float>(std::sin(0.37 * static_cast<double>(j * j % 977)) * (j < CYCLE_LEN ? 1.6 : 0.9));
  const auto bank = build_wavetable_bank(samples);
  const FftPlan plan(CYCLE_LEN);
  std::vector<std::complex<float>> scratch;
  for (std::size_t i = 0; i < 5; ++i) {
    MipFrame expect;
    build_mip_frame(expect, std::span<const float, CYCLE_LEN>(samples.data() + i * CYCLE_LEN, CYCLE_LEN), plan,
                    scratch);
    for (std::size_t k = 0; k < MIP_LEVELS; ++k)
      for (std::size_t j = 0; j < CYCLE_LEN; ++j)
        ASSERT_NEAR(bank->frames[i].levels[k][j], expect.levels[k][j], 2e-5) << i << " " << k << " " << j;
  }
  std::unique_ptr<WavetableBank> a, b;
  const std::vector<float> other(2 * CYCLE_LEN, 0.25f);
  const BankBuild builds[] = {{samples, &a}, {other, &b}};
  build_wavetable_banks(builds);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(b->frames.size(), 2u);
  for (std::size_t i = 0; i < 5; ++i)
    for (std::size_t k = 0; k < MIP_LEVELS; ++k) ASSERT_EQ(a->frames[i].levels[k], bank->frames[i].levels[k]);
  EXPECT_EQ(a->profiles, bank->profiles);
}

TEST(WavetableBank, MorphReadEqualsTheFrameReadsItBlendsBitForBit) {
  // Two frames of uneven content, read at every wrapping position and inside the cycle, with and
  // without a level blend: the pair read must equal the two single-frame reads it mixes exactly.
  std::vector<float> samples(2 * CYCLE_LEN);
  for (std::size_t j = 0; j < samples.size(); ++j)
    samples[j] = static_cast<float>(std::sin(0.37 * static_cast<double>(j * j % 977)) * 0.9);
  const auto bank = build_wavetable_bank(samples);
  for (double freq : {20.0, 440.0, 1300.0})
    for (std::size_t i : {0u, 1u, 2u, 1000u, 2045u, 2046u, 2047u})
      for (float t : {0.0f, 0.3f, 0.99f}) {
        const CyclePos pos{i, t};
        const MipChoice choice = mip_choice(freq, 48000.0);
        for (float morph : {0.0f, 0.4f, 1.0f}) {
          const MorphPair pair = morph_pair(*bank, morph);
          const float a = read_at(*pair.first, pos, choice);
          const float b = read_at(*pair.second, pos, choice);
          ASSERT_EQ(read_pair(pair, pos, choice), a + (b - a) * pair.t) << freq << " " << i << " " << t;
        }
        ASSERT_EQ(read_pair({&bank->frames[0], nullptr, 0.0f}, pos, choice), read_at(bank->frames[0], pos, choice));
      }
}

}  // namespace
}  // namespace qlr::engine
