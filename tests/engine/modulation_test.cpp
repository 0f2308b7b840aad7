#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/harness.hpp"
#include "state/records_json.hpp"

namespace qlr::engine {
namespace {

using testing::kRate;

struct Bench {
  std::unique_ptr<SynthEngine> e = synth_engine_new();
  BlockControls c{};
  Bench() { engine_set_sample_rate(*e, kRate); }
  void frames(int n) {
    set_envelope_params(*e, c);
    for (int i = 0; i < n; ++i) render_sample(*e);
  }
  void route(std::size_t slot, std::uint8_t source, std::uint16_t dest, float depth, std::uint8_t pol = 0) {
    ModMatrix m = e->mod_slots;
    m[slot] = {source, dest, depth, true, pol};
    set_mod_routes(*e, m);
  }
};

TEST(Lfo, RateFromSyncAndModulation) {
  struct Case {
    bool sync;
    float note_factor;
    float rate_mod;
    float hz;
  } cases[] = {
      {true, 1.0f, 0.0f, 2.0f},   {true, 1.5f, 0.0f, 3.0f},    {true, 2.0f / 3.0f, 0.0f, 4.0f / 3.0f},
      {false, 1.0f, 1.0f, 20.0f}, {false, 1.0f, -1.0f, 0.02f}, {false, 1.0f, 0.0f, 1.0f}};
  for (const Case& k : cases) {
    Bench b;
    b.c.lfos[0].sync = k.sync;
    b.c.lfos[0].note_factor = k.note_factor;
    b.e->kept_mod_sums[0] = k.rate_mod;  // the previous frame's sum of "LFO 1 · Rate"
    b.frames(1);
    EXPECT_NEAR(b.e->lfo_phases[0] * kRate, k.hz, 1e-4 * k.hz)
        << k.sync << " " << k.note_factor << " " << k.rate_mod;
  }
}

TEST(Lfo, ShapesSwitchesAndDepth) {
  Bench b;
  b.c.lfos[0].shape = 3;  // square
  b.c.lfos[0].phase = 0.5f;
  b.c.lfos[1].on = false;
  b.c.lfos[2].invert = true;
  b.c.lfos[2].shape = 2;  // saw: -1 at phase 0, inverted +1
  b.frames(1);
  EXPECT_EQ(b.e->mod_source_values[0], -1.0f);  // square at p = 0.5
  EXPECT_EQ(b.e->mod_source_values[1], 0.0f);
  EXPECT_EQ(b.e->lfo_phases[1], 0.0);  // an LFO that is off does not move
  EXPECT_EQ(b.e->mod_source_values[2], 1.0f);
  b.e->kept_mod_sums[5] = -1.0f;  // "LFO 3 · Depth" -1
  b.e->kept_mod_sums[3] = 5.0f;   // "LFO 1 · Depth" held at x2
  b.frames(1);
  EXPECT_EQ(b.e->mod_source_values[2], -0.0f);
  EXPECT_EQ(b.e->mod_source_values[0], -2.0f);
}

TEST(Lfo, SampleAndHoldChangesOnTheWrapFrame) {
  Bench b;
  b.c.lfos[0].shape = 4;
  b.c.lfos[0].rate = 6000.0f;  // eight frames per cycle, exactly
  std::vector<float> v;
  set_envelope_params(*b.e, b.c);
  for (int i = 0; i < 30; ++i) {
    render_sample(*b.e);
    v.push_back(b.e->mod_source_values[0]);
  }
  for (int i = 1; i < 30; ++i) {
    const bool wrap_frame = (i + 1) % 8 == 0;
    if (wrap_frame) {
      EXPECT_NE(v[i], v[i - 1]) << i;
    } else {
      EXPECT_EQ(v[i], v[i - 1]) << i;
    }
  }
}

TEST(Lfo, WavetableModeReadsTheMorphedFrame) {
  Bench b;
  std::vector<float> samples(3 * CYCLE_LEN);
  for (std::size_t j = 0; j < CYCLE_LEN; ++j) samples[CYCLE_LEN + j] = 0.75f;
  b.e->lfo_banks[0] = build_wavetable_bank(samples);
  b.e->lfo_modes = {4, 4, 1};
  b.c.lfos[0].morph = 0.5f;
  b.frames(1);
  EXPECT_NEAR(b.e->mod_source_values[0], 0.75f, 1e-6);  // frame 1 exactly
  EXPECT_NEAR(b.e->mod_source_values[1], 0.0f, 1e-6);   // no bank: the sine shape at phase 0
  for (std::uint8_t mode : {1, 2, 3}) {
    Bench chaos;
    chaos.e->lfo_modes = {mode, mode, mode};
    chaos.c.lfos[0].rate = chaos.c.lfos[1].rate = chaos.c.lfos[2].rate = 20.0f;
    chaos.frames(20000);
    for (std::size_t l = 0; l < 3; ++l) {
      const float v = chaos.e->mod_source_values[l];
      EXPECT_TRUE(v >= -1.0f && v <= 1.0f) << int(mode);
    }
    // The three Lorenz states start apart, so they do not move in step.
    if (mode == 3) {
      EXPECT_NE(chaos.e->mod_source_values[0], chaos.e->mod_source_values[1]);
    }
  }
}

TEST(Matrix, RoutesPolarityAndIgnoredEntries) {
  Bench b;
  b.e->note_values.velocity = 0.0f;
  b.route(0, 8, 48, 1.0f, 1);   // VELOCITY, MIRROR: -1 at velocity 0
  b.route(1, 8, 48, 0.25f, 1);  // a second route to the same destination adds
  b.route(2, 14, 49, 1.0f);     // source 14: nothing
  b.route(3, 1, 103, 1.0f);     // destination 103: nothing
  b.route(4, 9, 49, 0.0f);      // depth 0: nothing
  b.frames(1);
  EXPECT_FLOAT_EQ(b.e->mod_sums[48], -1.25f);
  EXPECT_EQ(b.e->mod_sums[49], 0.0f);
  b.c.lfos[0].shape = 1;  // triangle: -1 at phase 0; UNI pushes one way only, (v + 1) / 2
  b.route(5, 1, 50, 1.0f, 2);
  b.frames(1);
  EXPECT_FLOAT_EQ(b.e->mod_sums[50], (b.e->mod_source_values[0] + 1.0f) / 2.0f);
  EXPECT_LT(b.e->mod_source_values[0], -0.99f);
}

/// No depth on any destination, however large, infinite or not a number, makes the output anything
/// but finite numbers, and once the routes are gone every key sounds again, the one held through
/// them and a new one. Finite depths arrive the way a preset or the host's project brings them,
/// through the state text; the text has no form for the others, which come as a route table.
TEST(Matrix, NoDepthOnAnyDestinationSilencesTheInstrument) {
  const float inf = std::numeric_limits<float>::infinity();
  const float depths[] = {1e6f, -1e6f, 3e38f, inf, -inf, std::nanf("")};
  for (std::uint16_t d = 0; d < MOD_DESTINATIONS; ++d)
    for (const float depth : depths) {
      SCOPED_TRACE("destination " + std::to_string(d) + " depth " + std::to_string(depth));
      auto state = std::make_unique<QuilloraState>(quillora_state_default());
      for (OscConfig& osc : state->quick) osc.enabled = true;  // every oscillator's destinations act
      state->mod_matrix[0] = {7, d, depth, true, 0};           // ENV 1
      state->mod_matrix[1] = {9, d, depth, true, 0};           // KEYTRACK, both ways
      testing::OfflineEngine h(kRate, 64, d % 2 == 0);
      if (std::isfinite(depth)) {
        std::string text;
        write_engine_state_compact(*state, text);
        Result<QuilloraState> read = read_engine_state_text(text);
        ASSERT_TRUE(read) << read.error();
        ASSERT_EQ(read->mod_matrix[1].depth, depth);
        h.send(msg::ReloadFullState{std::make_unique<QuilloraState>(std::move(read).value())});
      } else {
        h.send(msg::SetModRoutes{state->mod_matrix});
        h.send(msg::SetQuickAll{state->quick});
      }
      h.note_on(0, 40);
      h.note_on(0, 90);
      const std::vector<Frame> during = h.render(512);
      h.send(msg::SetModRoutes{});
      h.note_on(512, 64);
      const std::vector<Frame> after = h.render(1024);
      float peak = 0.0f;
      bool finite = true;
      for (const auto* run : {&during, &after})
        for (const Frame& f : *run) finite = finite && std::isfinite(f.l + f.r + f.x + f.y + f.z);
      for (std::size_t i = 512; i < after.size(); ++i) peak = std::max(peak, std::fabs(after[i].l));
      EXPECT_TRUE(finite);
      EXPECT_GT(peak, 0.05f);
    }
}

TEST(Matrix, RateRoutesActOneFrameLaterThanPitchRoutes) {
  Bench b;
  b.e->note_values.velocity = 1.0f;
  b.frames(1);              // note values reach the sources
  b.route(0, 8, 78, 1.0f);  // VELOCITY -> LFO 1 rate
  b.route(1, 8, 2, 1.0f);   // VELOCITY -> Osc 1 pitch
  const double before = b.e->lfo_phases[0];
  b.frames(1);
  EXPECT_NEAR(b.e->osc_pitch_ratios[0], std::exp2(100.0 / 1200.0), 1e-12);  // this frame
  EXPECT_NEAR((b.e->lfo_phases[0] - before) * kRate, 1.0, 1e-6);            // still the old rate
  const double second = b.e->lfo_phases[0];
  b.frames(1);
  EXPECT_NEAR((b.e->lfo_phases[0] - second) * kRate, 20.0, 1e-3);  // next frame: full rate
}

TEST(PitchFactors, BendRangeAndViva) {
  struct Case {
    float range;
    double ratio;
  } cases[] = {{2.0f, std::exp2(2.0 / 12.0)}, {30.0f, 4.0}, {std::nanf(""), std::exp2(2.0 / 12.0)}};
  for (const Case& c : cases) {
    Bench b;
    b.e->shared->bend_semitones.store(c.range);
    b.e->bend.target = 1.0f;
    b.frames(48000);
    EXPECT_NEAR(b.e->bend_ratio, c.ratio, 1e-9) << c.range;
    EXPECT_EQ(b.e->viva_ratios[0], 1.0);  // VIVA off
  }
  Bench v;
  v.c.viva_drift = 1.0f;
  v.frames(4800);
  for (double r : v.e->viva_ratios) {
    EXPECT_NE(r, 1.0);
    EXPECT_NEAR(r, 1.0, 0.05);
  }
}

}  // namespace
}  // namespace qlr::engine
