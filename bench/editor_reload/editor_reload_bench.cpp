// The editor frame that takes in a new sound made in the editor (no worker built its banks): the
// persisted state copied into the patch, and the custom and LFO wavetables the frame had not seen handed
// to the editor's bank builder, whose banks a later frame sends with the whole sound. Measured with
// four 64-frame custom wavetables and three LFO wavetables of 1 and of 64 frames each, the most a sound
// can ask of one frame. Only the frame's own time counts: the builder's work, and waiting for it when
// the editor state goes, fall outside the measurement.
// What the engine hands back is freed outside the measurement (a later frame does that).

#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>

#include "core/engine_messages.hpp"
#include "engine/synth_engine.hpp"
#include "gui/shell/engine_sync.hpp"
#include "gui/state/gui_state.hpp"
#include "params/synth_params.hpp"
#include "workers/load_handover.hpp"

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

// Frames that each take in a new generation of the sound `params` holds; with `from_worker` the banks
// were built before the frame, as the worker that loads a preset builds them.
void reload_frames(benchmark::State& state, qlr::SynthParams& params, bool from_worker = false) {
  auto engine = qlr::engine::synth_engine_new();
  engine->message_ring = std::make_shared<qlr::engine::EngineMessageRing>(qlr::core::ENGINE_MESSAGE_CAPACITY);
  qlr::core::EngineMessageSender sender(*engine);
  qlr::framework::DirectParamGestures host;
  std::optional<qlr::GuiState> gui;
  for (auto _ : state) {
    state.PauseTiming();
    // A frame that took the sound in before would find its tables unchanged and build nothing.
    gui.reset();
    gui.emplace();
    if (from_worker) {
      qlr::publish_sound_banks(&params, params.state_generation,
                               qlr::engine::build_sound_banks(*params.engine_state.read()));
    } else {
      params.state_generation.fetch_add(1);
    }
    state.ResumeTiming();
    qlr::engine_resync(host, params, &sender, *gui, {});
    state.PauseTiming();
    qlr::engine::EngineMessage m;
    while (engine->message_ring->try_pop(m)) m = {};
    state.ResumeTiming();
  }
}

void BM_ReloadFrame(benchmark::State& state) {
  const std::size_t lfo_frames = static_cast<std::size_t>(state.range(0));
  auto params = qlr::params_default();
  {
    auto sound = params->engine_state.write();
    for (std::size_t k = 0; k < qlr::CUSTOM_WAVE_COUNT; ++k)
      sound->custom_wavetables[k] = wave_frames(64, 3.0f + k);
    for (std::size_t k = 0; k < qlr::LFO_WAVE_COUNT; ++k)
      sound->lfo_wavetables[k] = wave_frames(lfo_frames, 2.0f);
  }
  reload_frames(state, *params);
}
BENCHMARK(BM_ReloadFrame)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// A sound with three custom wavetables of 48 frames (a 3.7 MB saved state), no LFO wavetable, as a forge
// roll makes one. A preset load builds these banks on its worker and the frame only hands them over;
// for a sound made in the editor the frame hands the tables to the bank builder.
void BM_ReloadFrameThreeCustomTables(benchmark::State& state) {
  auto params = qlr::params_default();
  {
    auto sound = params->engine_state.write();
    for (std::size_t k = 0; k < 3; ++k) sound->custom_wavetables[k] = wave_frames(48, 3.0f + k);
  }
  reload_frames(state, *params, state.range(0) != 0);
}
// 0: a sound made in the editor, its tables handed to the bank builder; 1: a preset load's worker built
// the banks and the frame hands them over.
BENCHMARK(BM_ReloadFrameThreeCustomTables)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
