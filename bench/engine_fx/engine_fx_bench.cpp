// Cost of each effect stage per frame at 48 kHz, with the stage running. One iteration is one frame,
// so the reported time is the cost per frame; the delay and the reverb include their three instances.
// The delay and the reverb run as the engine runs them, a run of frames at a time (`run` frames), and
// also frame by frame (run 1), as a caller rendering single frames runs them. The whole chain runs
// with every effect on and moving modulation, as the engine's dense patch with effects has it.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "engine/fx/chain.hpp"
#include "engine/fx/chorus.hpp"
#include "engine/fx/filter.hpp"
#include "engine/fx/output_limiter.hpp"
#include "engine/fx/reverb.hpp"
#include "engine/fx/tape_delay.hpp"
#include "engine/fx/tone.hpp"

namespace qlr::fx {
namespace {

constexpr float kRate = 48000.0f;

// A cheap, endless test signal: a slowly detuned pair of sines on all five channels.
struct Source {
  float phase_a = 0.0f;
  float phase_b = 0.0f;
  Frame next() {
    phase_a += 220.0f / kRate;
    phase_b += 331.0f / kRate;
    if (phase_a >= 1.0f) phase_a -= 1.0f;
    if (phase_b >= 1.0f) phase_b -= 1.0f;
    const float v = 0.4f * std::sin(kTwoPi * phase_a) + 0.3f * std::sin(kTwoPi * phase_b);
    return {v, -v, v, 0.5f * v, -0.5f * v};
  }
};

void set_frames(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_Filter(benchmark::State& state) {
  FilterStage f;
  f.prepare(kRate);
  f.set_controls({.on = true, .kind = static_cast<std::uint8_t>(state.range(0)), .cutoff = 1200, .res = 2});
  Source src;
  for (int i = 0; i < 4800; ++i) {
    Frame fr = src.next();
    f.process(fr, {});
  }
  for (auto _ : state) {
    Frame fr = src.next();
    f.process(fr, {.cutoff = 0.1f, .resonance = 0.0f});
    benchmark::DoNotOptimize(fr);
  }
  set_frames(state);
}
BENCHMARK(BM_Filter)->ArgName("kind")->Arg(0)->Arg(3)->Arg(7)->Arg(9)->Arg(11);

void BM_Tone(benchmark::State& state) {
  ToneStage t;
  t.prepare(kRate);
  t.set_tone(0.8f);
  Source src;
  for (auto _ : state) {
    Frame fr = src.next();
    t.process(fr);
    benchmark::DoNotOptimize(fr);
  }
  set_frames(state);
}
BENCHMARK(BM_Tone);

void BM_Chorus(benchmark::State& state) {
  ChorusStage c;
  c.prepare(kRate);
  c.set_controls({.on = true, .previs = true, .rate = 0.35f, .depth = 0.5f, .mix = 0.5f});
  Source src;
  for (auto _ : state) {
    Frame fr = src.next();
    c.process(fr, {});
    benchmark::DoNotOptimize(fr);
  }
  set_frames(state);
}
BENCHMARK(BM_Chorus);

constexpr std::size_t kRun = 64;

// Frames of the source in runs of `run`, one iteration per frame.
template <typename Process>
void run_frames(benchmark::State& state, std::size_t run, Process&& process) {
  Source src;
  std::array<Frame, kRun> frames;
  std::size_t i = run;
  for (auto _ : state) {
    if (i == run) {
      for (std::size_t t = 0; t < run; ++t) frames[t] = src.next();
      process(frames.data(), run);
      benchmark::DoNotOptimize(frames);
      i = 0;
    }
    ++i;
  }
  set_frames(state);
}

void BM_TapeDelay(benchmark::State& state) {
  TapeDelayStage d;
  d.prepare(kRate);
  DelayControls controls;
  controls.on = true;
  controls.diffusion = 0.5f;
  d.set_controls(controls);
  const std::array<DelayMods, kRun> mods{};
  std::array<float, kRun> steps;
  run_frames(state, static_cast<std::size_t>(state.range(0)),
             [&](Frame* frames, std::size_t n) { d.process_frames(frames, mods.data(), n, steps.data()); });
}
BENCHMARK(BM_TapeDelay)->ArgName("run")->Arg(1)->Arg(kRun);

void BM_Reverb(benchmark::State& state) {
  ReverbStage r;
  r.prepare(kRate);
  ReverbControls controls;
  controls.on = true;
  r.set_controls(controls);
  const std::array<float, kRun> mix{};
  float visual = 0.0f;
  run_frames(state, static_cast<std::size_t>(state.range(0)),
             [&](Frame* frames, std::size_t n) { r.process_frames(frames, mix.data(), nullptr, n, visual); });
}
BENCHMARK(BM_Reverb)->ArgName("run")->Arg(1)->Arg(kRun);

// Every stage on, the cutoff and the delay time moving frame by frame.
void BM_Chain(benchmark::State& state) {
  FilterStage filter;
  ToneStage tone;
  ChorusStage chorus;
  TapeDelayStage delay;
  ReverbStage reverb;
  filter.prepare(kRate);
  tone.prepare(kRate);
  chorus.prepare(kRate);
  delay.prepare(kRate);
  reverb.prepare(kRate);
  filter.set_controls({.on = true, .kind = 0, .cutoff = 2000, .res = 0.71f});
  chorus.set_controls({.on = true, .previs = true, .rate = 0.35f, .depth = 0.5f, .mix = 0.5f});
  DelayControls d;
  d.on = true;
  delay.set_controls(d);
  ReverbControls r;
  r.on = true;
  reverb.set_controls(r);
  const EffectChain chain{filter, tone, chorus, delay, reverb};
  std::array<ChainMods, kRun> mods{};
  float visual = 0.0f;
  std::size_t frame = 0;
  run_frames(state, static_cast<std::size_t>(state.range(0)), [&](Frame* frames, std::size_t n) {
    for (std::size_t t = 0; t < n; ++t, ++frame) {
      mods[t].filter.cutoff = 0.5f * std::sin(kTwoPi * 0.5f * static_cast<float>(frame % 96000) / kRate);
    }
    run_effect_chain(chain, frames, mods.data(), n, visual);
  });
}
BENCHMARK(BM_Chain)->ArgName("run")->Arg(1)->Arg(kRun);

void BM_OutputLimiter(benchmark::State& state) {
  OutputLimiter l = limiter_new();
  limiter_set_sample_rate(l, kRate);
  Source src;
  for (auto _ : state) {
    const Frame fr = src.next();
    const Stereo out = limiter_process(l, 2.0f * fr[kLeft], 2.0f * fr[kRight]);
    benchmark::DoNotOptimize(out);
  }
  set_frames(state);
}
BENCHMARK(BM_OutputLimiter);

}  // namespace
}  // namespace qlr::fx
