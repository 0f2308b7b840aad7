// Cost of one plug-in block at 48 kHz: the full per-block process (messages, parameter mirroring,
// controls, events, render, gains, limiter, capture, meters) around the engine.
//
// BM_Block/64 and BM_Block/512 play 16 notes on all four oscillators with 7 unison voices each over a
// 64-frame wavetable whose morph position moves every block. BM_Overhead/64 runs the same path with no
// voice sounding: what the process itself costs. The "budget_share" counter is the block's share of its
// real-time length (64 frames at 48 kHz are 1.333 ms).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/synth_plugin.hpp"
#include "core/test_params.hpp"
#include "common/denormals.hpp"
#include "engine/wavetable.hpp"

namespace qlr::core {
namespace {

constexpr float RATE = 48000.0f;

/// 64 frames morphing from a sine to a bright saw-like cycle.
std::unique_ptr<engine::WavetableBank> morphing_bank() {
  constexpr std::size_t FRAMES = 64;
  std::vector<float> samples(FRAMES * engine::CYCLE_LEN);
  for (std::size_t f = 0; f < FRAMES; ++f) {
    const double mix = static_cast<double>(f) / (FRAMES - 1);
    for (std::size_t i = 0; i < engine::CYCLE_LEN; ++i) {
      const double t = static_cast<double>(i) / engine::CYCLE_LEN;
      const double saw = 2.0 * t - 1.0;
      samples[f * engine::CYCLE_LEN + i] =
          static_cast<float>((1.0 - mix) * std::sin(2.0 * M_PI * t) + mix * saw);
    }
  }
  return engine::build_wavetable_bank(samples);
}

class Session {
 public:
  explicit Session(bool voices) {
    InitContext ctx;
    plugin().plugin_initialize(AudioLayout{}, BufferConfig{RATE, true}, ctx);
    if (voices) {
      push_engine_message(*plugin().message_sender(), engine::msg::SetOscWavetable{4, morphing_bank()});
      for (std::uint64_t o = 0; o < 4; ++o)
        push_engine_message(
            *plugin().message_sender(),
            engine::msg::SetQuick{o, engine::QuickChange::of_int(engine::QuickKind::kWavetable, 4)});
      for (int n = 1; n <= 4; ++n) {
        const std::string s = "_" + std::to_string(n);
        params().b("osc-on" + s).set_value(true);
        params().i("osc-uni-voices" + s).set_value(7);
      }
    }
    run(64, {});  // records the parameters
    run(64, {});  // sends them
    if (voices) {
      std::vector<fw::NoteEvent> notes;
      for (std::uint8_t k = 0; k < 16; ++k)
        notes.push_back({fw::NoteEventKind::NoteOn, 0, std::uint8_t(48 + 2 * k), 0, -1, 0.8f});
      run(64, notes);
    }
    voices_ = voices;
  }

  void run(std::uint32_t frames, std::span<const fw::NoteEvent> events) {
    left_.resize(frames);
    right_.resize(frames);
    float* ch[2] = {left_.data(), right_.data()};
    ScopedFlushToZero ftz;
    plugin().plugin_process(ProcessBuffer{ch, frames}, ProcessContext{events, std::nullopt});
  }

  void block(std::uint32_t frames) {
    if (voices_) {
      morph_ += 0.01f;
      if (morph_ > 1.0f) morph_ -= 1.0f;
      for (int n = 1; n <= 4; ++n) params().f("osc-morph_" + std::to_string(n)).set_value(morph_);
    }
    run(frames, {});
  }

 private:
  SynthPlugin& plugin() { return *fixture_.plugin; }
  testing::TestParamSet& params() { return *fixture_.params; }

  testing::TestPlugin fixture_;
  std::vector<float> left_, right_;
  float morph_ = 0.0f;
  bool voices_ = false;
};

void report(benchmark::State& state, std::uint32_t frames) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * frames);
  // Seconds of audio per block over seconds spent: above 1 is faster than real time.
  state.counters["budget_share"] =
      benchmark::Counter(static_cast<double>(frames) / RATE,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Block(benchmark::State& state) {
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  Session session(true);
  for (auto _ : state) session.block(frames);
  report(state, frames);
}
BENCHMARK(BM_Block)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_Overhead(benchmark::State& state) {
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  Session session(false);
  for (auto _ : state) session.block(frames);
  report(state, frames);
}
BENCHMARK(BM_Overhead)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qlr::core
