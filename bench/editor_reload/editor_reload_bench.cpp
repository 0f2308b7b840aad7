// The editor frame that takes in a new sound: the persisted state copied into the patch and sent to
// the engine whole, with a band-limited bank built for every custom and LFO wavetable. Measured with
// four 64-frame custom wavetables and three LFO wavetables of 1 and of 64 frames each, the most a sound
// can ask of one frame.
// What the engine hands back is freed outside the measurement (a later frame does that).

#include <benchmark/benchmark.h>

#include <cmath>

#include "core/engine_messages.hpp"
#include "engine/synth_engine.hpp"
#include "gui/shell/engine_sync.hpp"
#include "gui/shell/gui_state.hpp"
#include "params/synth_params.hpp"

namespace {

qlr::SampleList wave_frames(std::size_t frames, float harmonic) {
  qlr::SampleList samples(frames * 2048);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double phase = static_cast<double>(i % 2048) / 2048.0;
    const double morph = static_cast<double>(i / 2048) / static_cast<double>(frames);
    samples[i] = static_cast<float>(std::sin(2 * M_PI * phase) + morph * std::sin(2 * M_PI * harmonic * phase) / 2);
  }
  return samples;
}

void BM_ReloadFrame(benchmark::State& state) {
  const std::size_t lfo_frames = static_cast<std::size_t>(state.range(0));
  auto params = qlr::params_default();
  {
    auto sound = params->engine_state.write();
    for (std::size_t k = 0; k < qlr::CUSTOM_WAVE_COUNT; ++k) sound->custom_wavetables[k] = wave_frames(64, 3.0f + k);
    for (std::size_t k = 0; k < qlr::LFO_WAVE_COUNT; ++k) sound->lfo_wavetables[k] = wave_frames(lfo_frames, 2.0f);
  }
  auto engine = qlr::engine::synth_engine_new();
  engine->message_ring = std::make_shared<qlr::engine::EngineMessageRing>(qlr::core::ENGINE_MESSAGE_CAPACITY);
  qlr::core::EngineMessageSender sender(*engine);
  qlr::framework::DirectParamGestures host;
  qlr::GuiState gui;
  for (auto _ : state) {
    params->state_generation.fetch_add(1);
    qlr::engine_resync(host, *params, &sender, gui, {});
    state.PauseTiming();
    qlr::engine::EngineMessage m;
    while (engine->message_ring->try_pop(m)) m = {};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReloadFrame)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
