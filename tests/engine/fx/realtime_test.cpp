// The audio-thread entry points of every stage neither allocate, free nor lock, through switching,
// kind changes, freezing, crossfades and block-rate control changes, frame by frame and as a chain
// that takes runs of frames.

#include <gtest/gtest.h>

#include "engine/alloc_trap.hpp"
#include "engine/fx/chain.hpp"
#include "engine/fx/chorus.hpp"
#include "engine/fx/filter.hpp"
#include "engine/fx/output_limiter.hpp"
#include "engine/fx/reverb.hpp"
#include "engine/fx/tape_delay.hpp"
#include "engine/fx/tone.hpp"
#include "fx_test_util.hpp"

namespace qlr::fx {
namespace {

using test::kRate;

TEST(RealTime, StagesNeverAllocateOrLock) {
  FilterStage filter;
  ToneStage tone;
  ChorusStage chorus;
  TapeDelayStage delay;
  ReverbStage reverb;
  OutputLimiter limiter = limiter_new();
  // Preparation and the chain's construction come before the trap, so what they allocate is not
  // counted.
  filter.prepare(kRate);
  tone.prepare(kRate);
  chorus.prepare(kRate);
  delay.prepare(kRate);
  reverb.prepare(kRate);
  limiter_set_sample_rate(limiter, kRate);

  const EffectChain chain{filter, tone, chorus, delay, reverb};
  engine::testing::AllocTrap trap;
  float visual = 0.0f;
  constexpr int kBlock = 256;
  // 120 blocks of 256 frames make 0.64 s. Each on or off stretch lasts 30 blocks, 160 ms, longer
  // than the filter's fade-out of about 140 ms, so its stopped state is reached too.
  for (int block = 0; block < 120; ++block) {
    // Every few blocks something switches: on/off, kind, freeze, CLEAN/TAPE, time, previs.
    const bool on = (block / 30) % 2 == 0;
    filter.set_controls(
        {.on = on, .kind = static_cast<std::uint8_t>(block / 5 % 13), .cutoff = 800.0f, .res = 3.0f});
    tone.set_tone(block % 2 ? 0.9f : 0.2f);
    chorus.set_controls({.on = on, .previs = block % 3 != 0});
    DelayControls d;
    d.on = on;
    d.previs = block % 4 != 0;
    // Freeze flips every 10 blocks and repitch every 20, so the four pairings all occur; blocks 70
    // to 79 have both set while the delay is on.
    d.freeze = block / 10 % 2 == 1;
    d.repitch = block / 20 % 2 == 1;
    d.time = 100.0f + 10.0f * static_cast<float>(block % 7);
    d.sync = false;
    d.diffusion = 0.5f;
    delay.set_controls(d);
    reverb.set_controls(
        {.on = on, .previs = block % 5 != 0, .predelay = static_cast<float>(block % 9) * 10.0f});
    limiter.enabled = block % 40 < 30;
    // Fixed arrays here and for the modulation below: a vector would allocate inside the trap and
    // fail the test by itself.
    std::array<Frame, kBlock> frames;
    for (int i = 0; i < kBlock; ++i) {
      frames[i] = test::all(2.0f * test::sine(330, static_cast<std::size_t>(block * kBlock + i)));
    }
    const ChainMods mods{{.cutoff = 0.2f, .resonance = 0.1f}, 0.1f, {}, {.time = 0.1f}, 0.0f};
    // Even blocks go frame by frame and odd ones as a single run, over the same stages and visual
    // value, so each path picks up state the other left, fades in progress included.
    if (block % 2 == 0) {
      for (Frame& f : frames) {
        filter.process(f, mods.filter);
        tone.process(f);
        apply_master_volume(f, mods.master_volume);
        chorus.process(f, mods.chorus);
        delay.process(f, mods.delay, visual);
        reverb.process(f, mods.reverb_mix, visual);
      }
    } else {
      std::array<ChainMods, kBlock> run_mods;
      run_mods.fill(mods);
      run_effect_chain(chain, frames.data(), run_mods.data(), kBlock, visual);
    }
    for (const Frame& f : frames) limiter_process(limiter, f[kLeft], f[kRight]);
    limiter_end_block(limiter, kBlock);
  }
  // The counts are copied before the checks, so nothing the test framework allocates to report a
  // failure can alter them.
  const engine::testing::TrapCounts counts = trap.counts();
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.frees, 0u);
  EXPECT_EQ(counts.locks, 0u);
}

}  // namespace
}  // namespace qlr::fx
