/*
 * Pins the state of a new engine, then what engine_set_sample_rate derives from the rate. A new
 * engine carries default settings, fixed generator seeds and empty reverb and delay lines; setting
 * a rate sizes those lines and computes the smoothing coefficients and envelope lengths. The
 * sizing test takes one engine through a table of rates, so lines are also resized from the
 * lengths an earlier rate gave them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/synth_engine.hpp"

namespace qlr::engine {
namespace {

TEST(SynthEngineNew, StartsAtItsDefaults) {
  const auto e = synth_engine_new();
  for (const KeyTable& t : e->key_tables) {
    // Equal temperament around key 69: key 0 is 69 semitones lower, 432 * 2^(-69/12) = 8.027, and
    // key 127 is 58 higher, 432 * 2^(58/12) = 12315.78. Key 69 is the reference itself, so it is
    // compared exactly.
    EXPECT_EQ(t[69], 432.0);
    EXPECT_NEAR(t[0], 8.027148026268367, 1e-12);
    EXPECT_NEAR(t[127], 12315.78, 0.01);
  }
  EXPECT_TRUE(e->quick_set[0].enabled);
  EXPECT_FALSE(e->quick_set[1].enabled || e->quick_set[2].enabled || e->quick_set[3].enabled);
  for (std::size_t k = 0; k < NUM_KEYS; ++k) {
    EXPECT_FALSE(e->meta_flags[k]);
    for (const OscConfig& c : (*e->meta_sets)[k]) EXPECT_FALSE(c.enabled);
  }
  for (const ModRouting& r : e->mod_slots) EXPECT_EQ(r, (ModRouting{0, 0, 0.0f, false, 0}));
  EXPECT_EQ(e->fixed_key, 69);
  EXPECT_EQ(e->sample_rate, 44100.0f);
  // 5 ms at 44100 is 220.5 samples, cut to 220; 80 ms is 3528.
  EXPECT_EQ(e->env1_global_timing.attack, 220u);
  EXPECT_EQ(e->env1_global_timing.release, 3528u);
  // A starting value that setting a rate replaces: at 44100 the computed one is about 0.00903.
  EXPECT_EQ(e->fast_coef, 0.008f);
  EXPECT_EQ(e->crossfade_step, 1.0f / 2400.0f);
  EXPECT_EQ(e->lorenz_states[1], (std::array<double, 3>{2.0, 1.0, 21.0}));
  EXPECT_EQ(e->message_ring->capacity(), 2048u);
  EXPECT_EQ(e->bank_returns->capacity(), 16u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The lines have no storage until engine_set_sample_rate has run.
    EXPECT_TRUE(e->reverb.line_set(i).combs_left[0].buffer.empty());
    EXPECT_TRUE(e->delay.line_set(i).main_left.empty());
  }
  for (const FixedPitch& fp : e->fixed_pitch) {
    // NaN equals no number, not even itself, so the check needs isnan, and comparing it with a
    // real target finds a difference.
    EXPECT_TRUE(std::isnan(fp.last_target));
    EXPECT_TRUE(fp.settled);
  }
  // Wave kinds 4 to 7 stand in silent for empty user slots.
  for (std::size_t kind = 4; kind < 8; ++kind)
    for (const Cycle& level : (*e->builtin_tables)[kind].levels)
      for (float v : level) ASSERT_EQ(v, 0.0f);
}

TEST(SynthEngineNew, TwoEnginesAreIdenticalIncludingTheirGenerators) {
  const auto a = synth_engine_new();
  const auto b = synth_engine_new();
  EXPECT_EQ(a->note_random, 0x9E3779B97F4A7C15ULL);
  EXPECT_EQ(a->mod_random, 0x9E3779B97F4A7C15ULL);
  EXPECT_EQ(a->noise_random, 0x123456789ABCDEF0ULL);
  EXPECT_EQ(a->viva_random, 0xB5AD4ECEDA1CE2A9ULL);
  EXPECT_EQ(a->note_random, b->note_random);
  EXPECT_EQ(a->key_tables, b->key_tables);
  // A byte comparison covers padding too and lets equal NaN patterns match, which == would not. It
  // holds only while the voices start from fully set memory and contain no address of an engine's
  // own storage.
  EXPECT_EQ(std::memcmp(a->voices.get(), b->voices.get(), sizeof(*a->voices)), 0);
}

// Expected lengths in samples at one rate. The comb and allpass figures are for the left channel;
// allpass_delays keep a fraction, written here to two decimals.
struct RateCase {
  float rate;
  std::array<std::size_t, 8> combs;
  std::array<std::size_t, 4> allpass_sizes;
  std::array<float, 4> allpass_delays;
  std::array<std::size_t, 2> diffusers;
  std::size_t predelay;
  std::size_t delay_main;
  std::array<std::size_t, 4> delay_diffusers;
};

TEST(EngineSetSampleRate, SizesEveryLineByTheRate) {
  // Comb lengths scale from the 44100 row and drop the fraction: 1116 * 48000 / 44100 = 1214.7
  // gives 1214. The predelay is 0.2 s plus 4 samples: 8820 + 4 = 8824. The 4000 row repeats the
  // 8000 one because the lines are sized for a rate of at least 8000.
  const RateCase cases[] = {
      {8000.0f,
       {202, 215, 231, 245, 257, 270, 282, 293},
       {105, 85, 66, 45},
       {100.86f, 80.0f, 61.86f, 40.82f},
       {30, 24},
       1604,
       24232,
       {44, 82, 57, 98}},
      {4000.0f,
       {202, 215, 231, 245, 257, 270, 282, 293},
       {105, 85, 66, 45},
       {100.86f, 80.0f, 61.86f, 40.82f},
       {30, 24},
       1604,
       24232,
       {44, 82, 57, 98}},
      {22050.0f,
       {558, 594, 638, 678, 711, 745, 778, 808},
       {286, 228, 178, 120},
       {278.0f, 220.5f, 170.5f, 112.5f},
       {79, 61},
       4414,
       66775,
       {115, 219, 150, 264}},
      {44100.0f,
       {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617},
       {569, 454, 354, 238},
       {556, 441, 341, 225},
       {155, 120},
       8824,
       133542,
       {227, 435, 297, 525}},
      {48000.0f,
       {1214, 1293, 1389, 1475, 1547, 1622, 1694, 1760},
       {618, 493, 384, 257},
       {605.17f, 480.0f, 371.16f, 244.90f},
       {167, 129},
       9604,
       145352,
       {246, 473, 322, 571}},
      {96000.0f,
       {2429, 2586, 2779, 2951, 3095, 3245, 3389, 3520},
       {1233, 983, 765, 512},
       {1210.34f, 960.0f, 742.31f, 489.80f},
       {332, 255},
       19204,
       290696,
       {489, 942, 641, 1138}},
  };
  const auto e = synth_engine_new();
  for (const RateCase& c : cases) {
    engine_set_sample_rate(*e, c.rate);
    EXPECT_EQ(e->sample_rate, c.rate);
    for (std::size_t instance = 0; instance < 3; ++instance) {
      const fx::ReverbLineSet& r = e->reverb.line_set(instance);
      for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(r.combs_left[i].buffer.size(), c.combs[i]) << c.rate;
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.allpasses_left[i].buffer.size(), c.allpass_sizes[i]) << c.rate;
        // The tolerance covers the table's rounding, up to 0.005: 556 * 8000 / 44100 = 100.862 is
        // listed as 100.86.
        EXPECT_NEAR(r.allpasses_left[i].delay, c.allpass_delays[i], 0.006f) << c.rate;
      }
      EXPECT_EQ(r.diffusers[0].buffer.size(), c.diffusers[0]);
      EXPECT_EQ(r.diffusers[1].buffer.size(), c.diffusers[1]);
      EXPECT_EQ(r.predelay_left.size(), c.predelay);
      // At 4000 the lines record 8000, while the engine itself keeps 4000.
      EXPECT_EQ(r.sample_rate, std::max(c.rate, 8000.0f));
    }
    for (std::size_t instance = 0; instance < 3; ++instance) {
      const fx::DelayLineSet& d = e->delay.line_set(instance);
      EXPECT_EQ(d.main_left.size(), c.delay_main) << c.rate;
      EXPECT_EQ(d.main_right.size(), c.delay_main);
      for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(d.diffusers[i].buffer.size(), c.delay_diffusers[i]) << c.rate;
    }
  }
  // Coming down from 96000, the lines must shrink. Each right-channel length is the left one plus
  // 23: 1116 gives 1139, and 569 gives 592.
  engine_set_sample_rate(*e, 44100.0f);
  const std::array<std::size_t, 8> right_combs{1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
  const std::array<std::size_t, 4> right_allpasses{592, 477, 377, 261};
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(e->reverb.line_set(0).combs_right[i].buffer.size(), right_combs[i]);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(e->reverb.line_set(0).allpasses_right[i].buffer.size(), right_allpasses[i]);
}

TEST(EngineSetSampleRate, ComputesTheCoefficients) {
  const auto e = synth_engine_new();
  engine_set_sample_rate(*e, 44100.0f);
  // Most of these follow 1 - exp(-1/n), n being a time in samples. For controller_coef 10 ms is
  // 441 samples, and 1 - exp(-1/441) = 0.002265. tone_coef matches a 700 Hz corner instead: 1 -
  // exp(-2 pi * 700 / 44100) = 0.0949.
  EXPECT_NEAR(e->level_coef, 0.0015105737, 1e-10);
  EXPECT_NEAR(e->tone_coef, 0.0949210525f, 1e-9);
  EXPECT_NEAR(e->fast_coef, 0.0090292692f, 1e-9);
  EXPECT_NEAR(e->bend_coef, 0.0037721570f, 1e-10);
  EXPECT_NEAR(e->controller_coef, 0.0022650047f, 1e-10);
  EXPECT_NEAR(e->smoothing_coef, 0.0011331444, 1e-10);
  EXPECT_EQ(e->shared->sample_rate.load(), 44100.0f);
  engine_set_sample_rate(*e, 4000.0f);
  EXPECT_EQ(e->sample_rate, 4000.0f);
  // The 8000 floor of the lines does not apply here: 10 ms at 4000 is 40 samples, and the 5 ms
  // attack below is 20.
  EXPECT_FLOAT_EQ(e->controller_coef, static_cast<float>(1.0 - std::exp(-1.0 / 40.0)));
  EXPECT_EQ(e->env1_global_timing.attack, 20u);
  EXPECT_EQ(e->env1_global_timing.release, 320u);
}

}  // namespace
}  // namespace qlr::engine
