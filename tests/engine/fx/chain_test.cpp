#include "engine/fx/chain.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "fx_test_util.hpp"

namespace qlr::fx {
namespace {

// A frame whose five channels carry different, moving signals with a little noise.
Frame signal_frame(std::size_t i, float rate) {
  const float a = 0.5f * test::sine(220.0, i, rate) + 0.2f * test::sine(1330.0, i, rate);
  const float n = 0.05f * test::sine(7919.0, i * 7, rate);
  return {a + n, n - a, 0.7f * a, 0.3f * test::sine(90.0, i, rate) + n, -0.5f * a};
}

// Modulation sums that move every frame.
ChainMods moving_mods(std::size_t i, float rate) {
  const auto lfo = [&](double hz, float depth) { return depth * test::sine(hz, i, rate); };
  return {{lfo(0.5, 0.5f), lfo(0.3, 0.2f)},
          lfo(0.7, 0.3f),
          {lfo(0.4, 0.5f), lfo(0.6, 0.3f), lfo(0.2, 0.3f)},
          {lfo(0.5, 0.3f), lfo(0.3, 0.3f), lfo(0.2, 0.2f), lfo(0.7, 0.4f)},
          lfo(0.4, 0.3f)};
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The run lengths the runs cycle through: single frames, the four-frame steps and their remainders,
// and runs longer than the chain's own run.
constexpr std::size_t kRunLengths[] = {1, 3, 4, 5, 7, 31, 32, 33, 64, 100};

struct Stages {
  FilterStage filter;
  ToneStage tone;
  ChorusStage chorus;
  TapeDelayStage delay;
  ReverbStage reverb;
  float visual = 0.0f;
  float master = 1.0f;

  explicit Stages(float rate) {
    filter.prepare(rate);
    tone.prepare(rate);
    chorus.prepare(rate);
    delay.prepare(rate);
    reverb.prepare(rate);
  }
  // `late` switches to a second setting: tone tilted, and a CLEAN delay of 1 ms whose crossfades read
  // two heads, shorter than a run at the lower rates.
  void set(bool on, bool late) {
    const float tone_control = late ? 0.8f : 0.5f;
    filter.set_controls({.on = on, .kind = 3, .cutoff = 1500.0f, .res = 3.0f});
    tone.set_tone(tone_control);
    chorus.set_controls({.on = on, .previs = true, .rate = 0.8f, .depth = 0.7f, .mix = 0.5f});
    DelayControls d;
    d.on = on;
    d.sync = false;
    d.time = late ? 1.0f : 40.0f;
    d.repitch = !late;
    d.diffusion = 0.6f;
    d.feedback = 0.6f;
    delay.set_controls(d);
    ReverbControls r;
    r.on = on;
    r.move = 1.0f;
    r.predelay = 0.0f;
    r.width = 0.3f;
    reverb.set_controls(r);
  }
  // The chain as single frames: every stage's per-frame call in order.
  void frame_by_frame(Frame& f, const ChainMods& m) {
    filter.process(f, m.filter);
    tone.process(f);
    master = apply_master_volume(f, m.master_volume);
    chorus.process(f, m.chorus);
    delay.process(f, m.delay, visual);
    reverb.process(f, m.reverb_mix, visual);
  }
};

// Runs of frames through the chain give bit for bit what the same frames give one at a time: the
// delay's and the reverb's lines taken through a run at once, four frames or four combs side by side,
// the line ends inside runs, a delay shorter than a run, the stages switched off and fading out inside
// a run, and the visual peak follower taking the delay's and the reverb's steps in frame order.
TEST(EffectChain, RunsGiveWhatSingleFramesGive) {
  for (const float rate : {48000.0f, 8000.0f, 192000.0f}) {
    Stages single(rate);
    Stages runs(rate);
    const EffectChain chain{runs.filter, runs.tone, runs.chorus, runs.delay, runs.reverb};
    std::size_t i = 0;
    std::size_t run = 0;
    std::size_t mismatches = 0;
    for (int phase = 0; phase < 3; ++phase) {
      // On, then off until the reverb has faded out and stopped, then on again.
      const bool on = phase != 1;
      single.set(on, phase == 2);
      runs.set(on, phase == 2);
      const std::size_t end = i + static_cast<std::size_t>(0.15f * rate);
      while (i < end) {
        const std::size_t len = kRunLengths[run++ % std::size(kRunLengths)];
        std::vector<Frame> a(len);
        std::vector<Frame> b(len);
        std::vector<ChainMods> mods(len);
        for (std::size_t t = 0; t < len; ++t) {
          a[t] = b[t] = signal_frame(i + t, rate);
          mods[t] = moving_mods(i + t, rate);
          single.frame_by_frame(a[t], mods[t]);
        }
        runs.master = run_effect_chain(chain, b.data(), mods.data(), len, runs.visual);
        for (std::size_t t = 0; t < len; ++t)
          for (std::size_t c = 0; c < kChannels; ++c) mismatches += bits(a[t][c]) != bits(b[t][c]);
        mismatches += bits(single.visual) != bits(runs.visual);
        mismatches += bits(single.master) != bits(runs.master);
        i += len;
      }
      if (phase == 1) {
        EXPECT_LE(runs.reverb.smoothed_mix(), 0.0001f) << rate;  // faded out and stopped
      }
    }
    EXPECT_EQ(mismatches, 0u) << rate;
    EXPECT_GT(std::fabs(runs.visual), 0.0f) << rate;
  }
}

// The reverb alone, fed runs directly: the visual steps given for the frames after the stage has
// stopped inside a run are still taken, in order.
TEST(EffectChain, ReverbRunsTakeTheVisualStepsOfStoppedFrames) {
  ReverbStage single;
  ReverbStage runs;
  single.prepare(test::kRate);
  runs.prepare(test::kRate);
  ReverbControls c;
  c.on = true;
  single.set_controls(c);
  runs.set_controls(c);
  float visual_single = 0.0f;
  float visual_runs = 0.0f;
  std::size_t i = 0;
  auto run = [&](std::size_t len) {
    std::vector<Frame> a(len);
    std::vector<Frame> b(len);
    std::vector<float> mix(len, 0.1f);
    std::vector<float> steps(len);
    for (std::size_t t = 0; t < len; ++t) {
      a[t] = b[t] = signal_frame(i + t, test::kRate);
      steps[t] = t % 3 == 0 ? kVisualDecay : 0.1f * static_cast<float>(t % 7);
      apply_visual_step(visual_single, steps[t]);
      single.process(a[t], mix[t], visual_single);
    }
    runs.process_frames(b.data(), mix.data(), steps.data(), len, visual_runs);
    for (std::size_t t = 0; t < len; ++t)
      for (std::size_t ch = 0; ch < kChannels; ++ch) ASSERT_EQ(bits(a[t][ch]), bits(b[t][ch])) << i + t;
    ASSERT_EQ(bits(visual_single), bits(visual_runs)) << i;
    i += len;
  };
  for (int k = 0; k < 100; ++k) run(37);
  c.on = false;
  single.set_controls(c);
  runs.set_controls(c);
  // The mix fades out with a 15 ms time constant; these runs stop it and go on past it.
  for (int k = 0; k < 150; ++k) run(53);
  EXPECT_FALSE(runs.active());
  EXPECT_LE(runs.smoothed_mix(), 0.0001f);
}

}  // namespace
}  // namespace qlr::fx
