// Cost of each effect stage per frame at 48 kHz, with the stage running. One iteration is one frame,
// so the reported time is the cost per frame; the delay and the reverb include their three instances.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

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

void BM_TapeDelay(benchmark::State& state) {
  TapeDelayStage d;
  d.prepare(kRate);
  DelayControls controls;
  controls.on = true;
  controls.diffusion = 0.5f;
  d.set_controls(controls);
  Source src;
  float visual = 0.0f;
  for (auto _ : state) {
    Frame fr = src.next();
    d.process(fr, {}, visual);
    benchmark::DoNotOptimize(fr);
  }
  set_frames(state);
}
BENCHMARK(BM_TapeDelay);

void BM_Reverb(benchmark::State& state) {
  ReverbStage r;
  r.prepare(kRate);
  ReverbControls controls;
  controls.on = true;
  r.set_controls(controls);
  Source src;
  float visual = 0.0f;
  for (auto _ : state) {
    Frame fr = src.next();
    r.process(fr, 0.0f, visual);
    benchmark::DoNotOptimize(fr);
  }
  set_frames(state);
}
BENCHMARK(BM_Reverb);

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
