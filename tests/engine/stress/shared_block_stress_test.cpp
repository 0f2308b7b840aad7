// Every queue and pool of the engine's shared block, exchanged by three threads at once the way a
// session with an open editor and a running recording does:
//   - the audio thread runs the plug-in's process block after block, with note events, under the
//     allocation and lock trap;
//   - the editor sends engine messages (whole sounds, oscillator changes, wavetables, routes,
//     previews), frees the banks and sounds that come back, takes the history snapshots and returns
//     the one it held, writes its per-frame values and the two capture switches, moves parameters
//     and reads what the engine publishes;
//   - the recorder drains the captured output and the visual stream and returns every chunk.
// Afterwards every buffer must be back in its pool exactly once. QLR_STRESS_SECONDS sets how long
// the threads run (a fraction of a second by default; `make tsan` runs it for seconds under
// ThreadSanitizer).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/denormals.hpp"
#include "core/engine_messages.hpp"
#include "core/synth_plugin.hpp"
#include "core/test_params.hpp"
#include "engine/alloc_trap.hpp"
#include "files/temp_env.hpp"

namespace qlr::core {
namespace {

using namespace std::chrono_literals;
using engine::EngineShared;
using engine::SampleChunk;

double stress_seconds() {
  const char* v = std::getenv("QLR_STRESS_SECONDS");
  const double s = v ? std::atof(v) : 0.0;
  return s > 0.0 ? s : 0.2;
}

template <typename T>
std::set<T> drain_all(engine::BoundedQueue<T>& q) {
  std::set<T> out;
  for (T v{}; q.try_pop(v);) out.insert(v);
  return out;
}

std::unique_ptr<engine::WavetableBank> small_bank() {
  auto bank = std::make_unique<engine::WavetableBank>();
  bank->frames.resize(1);
  bank->profiles.push_back({1.0f, 0.5f, 0.25f, 0.0f, 0.0f});
  return bank;
}

struct AudioResult {
  engine::testing::TrapCounts trap;
  std::uint64_t blocks = 0;
};

/// Block after block of the real process, with a note pattern, until `stop`.
void audio_thread(SynthPlugin& plugin, const std::atomic<bool>& stop, AudioResult& result) {
  constexpr std::uint32_t FRAMES = 256;
  std::vector<float> left(FRAMES), right(FRAMES);
  float* channels[2] = {left.data(), right.data()};
  std::vector<fw::NoteEvent> events;
  events.reserve(4);
  ScopedFlushToZero ftz;
  engine::testing::AllocTrap trap;
  for (std::uint64_t n = 0; !stop.load(std::memory_order_acquire); ++n) {
    const auto key = static_cast<std::uint8_t>(36 + (n * 7) % 48);
    events.clear();
    events.push_back({fw::NoteEventKind::NoteOn, 0, key, 0, -1, 0.8f});
    events.push_back(
        {fw::NoteEventKind::NoteOff, 0, static_cast<std::uint8_t>(36 + ((n + 40) * 7) % 48), 100, -1, 0.0f});
    plugin.plugin_process(ProcessBuffer{channels, FRAMES}, ProcessContext{events, std::nullopt});
    ++result.blocks;
  }
  result.trap = trap.counts();
}

struct EditorResult {
  std::uint64_t snapshots = 0;
  std::uint64_t returned_boxes = 0;
  bool published_finite = true;
};

/// What an editor frame does with the shared block, as fast as it can.
void editor_thread(SynthPlugin& plugin, testing::TestParamSet& params, const std::atomic<bool>& stop,
                   EditorResult& result) {
  EngineShared& sh = *plugin.engine_shared();
  EngineMessageSender& sender = *plugin.message_sender();
  engine::BankReturnQueue& banks = *plugin.bank_returns();
  engine::StateReturnQueue& states = *plugin.engine().state_returns;
  engine::HistorySnapshot* held = nullptr;
  for (std::uint64_t n = 0; !stop.load(std::memory_order_acquire); ++n) {
    switch (n % 8) {
      case 0: {
        auto state = std::make_unique<QuilloraState>(quillora_state_default());
        state->quick[1].enabled = (n / 8) % 2 == 0;
        push_engine_message(sender, engine::msg::ReloadFullState{std::move(state)});
        break;
      }
      case 1:
        push_engine_message(sender, engine::msg::SetQuick{2, engine::QuickChange::of_switch(
                                                                 engine::QuickKind::kEnabled, n % 16 == 1)});
        break;
      case 2:
        push_engine_message(sender,
                            engine::msg::SetOscWavetable{static_cast<std::uint8_t>(4 + n % 4), small_bank()});
        break;
      case 3:
        push_engine_message(sender,
                            engine::msg::SetLfoWavetable{static_cast<std::uint8_t>(n % 3), small_bank()});
        break;
      case 4:
        push_engine_message(sender, engine::msg::PreviewNote{72, n % 16 == 4, 0.7f});
        break;
      case 5: {
        engine::msg::SetModRoutes routes;
        routes.routes[0] = {1, 50, 0.2f, n % 16 == 5, 0};
        push_engine_message(sender, std::move(routes));
        break;
      }
      case 6:
        params.f("volume").set_value(0.5f + 0.25f * static_cast<float>(n % 3));
        params.f("osc-gain_1").set_value(0.2f + 0.1f * static_cast<float>(n % 5));
        break;
      default:
        plugin.params().editor_state->set_open(n % 16 != 7);
        break;
    }

    // The values the editor writes every frame, and the recording's switches now and then.
    sh.tempo.store(100.0f + static_cast<float>(n % 40), std::memory_order_relaxed);
    sh.preset_fade_ms.store(n % 3 == 0 ? 0.0f : 4.0f, std::memory_order_relaxed);
    sh.smoothing_ms.store(20.0f, std::memory_order_relaxed);
    sh.choke_ms.store(20.0f, std::memory_order_relaxed);
    sh.bend_semitones.store(2.0f, std::memory_order_relaxed);
    sh.stack_mode.store((n / 64) % 2 == 0, std::memory_order_relaxed);
    sh.choke_mode.store((n / 128) % 2 == 1, std::memory_order_relaxed);
    if (n % 256 == 0) {
      const bool on = (n / 256) % 4 != 3;
      sh.capture_on.store(on, std::memory_order_relaxed);
      sh.stream_on.store(on, std::memory_order_relaxed);
    }

    // The visual panel keeps the newest snapshot and returns the one it held.
    for (engine::HistorySnapshot* s = nullptr; sh.history_filled.try_pop(s);) {
      if (held) engine::hand_on(sh, sh.history_free, held);
      held = s;
      ++result.snapshots;
    }
    for (std::unique_ptr<engine::WavetableBank> b; banks.try_pop(b);) ++result.returned_boxes;
    for (std::unique_ptr<QuilloraState> s; states.try_pop(s);) ++result.returned_boxes;

    float seen = sh.roughness.load(std::memory_order_relaxed) +
                 sh.limiter_reduction_db.load(std::memory_order_relaxed) +
                 plugin.meter_left()->load(std::memory_order_relaxed);
    for (const auto& p : sh.partials) seen += p.load(std::memory_order_relaxed).amplitude;
    if (!std::isfinite(seen)) result.published_finite = false;
    (void)sh.sounding_key_bits[1].load(std::memory_order_relaxed);
    std::this_thread::sleep_for(20us);
  }
  if (held) engine::hand_on(sh, sh.history_free, held);
}

struct RecorderResult {
  std::uint64_t output_frames = 0;
  std::uint64_t stream_triples = 0;
  bool counts_in_range = true;
};

/// A recording's encoder thread: takes every filled chunk and returns it to its pool.
void recorder_thread(EngineShared& sh, const std::atomic<bool>& stop, RecorderResult& result) {
  while (!stop.load(std::memory_order_acquire)) {
    for (engine::FilledChunk c; sh.capture_filled.try_pop(c);) {
      if (c.count != engine::CAPTURE_CHUNK_FRAMES || !std::isfinite((*c.buffer)[2 * c.count - 1]))
        result.counts_in_range = false;
      result.output_frames += c.count + c.skipped;
      engine::hand_on(sh, sh.capture_free, c.buffer);
    }
    for (engine::FilledChunk c; sh.stream_filled.try_pop(c);) {
      if (c.count != engine::STREAM_CHUNK_FRAMES) result.counts_in_range = false;
      result.stream_triples += c.count;
      engine::hand_on(sh, sh.stream_free, c.buffer);
    }
    std::this_thread::sleep_for(200us);
  }
}

TEST(SharedBlockStress, AudioEditorAndRecorderExchangeEveryQueueWithoutLosingABuffer) {
  qlr::testing::TempDir appdata;
  qlr::testing::ScopedEnv env;
  env.set("APPDATA", appdata.path().string());
  testing::TestPlugin fixture;
  SynthPlugin& plugin = *fixture.plugin;
  InitContext ctx;
  ASSERT_TRUE(plugin.plugin_initialize(AudioLayout{}, BufferConfig{48000.0f, true}, ctx));
  EngineShared& sh = *plugin.engine_shared();

  std::atomic<bool> stop_audio{false}, stop_others{false};
  AudioResult audio;
  EditorResult editor;
  RecorderResult recorder;
  std::thread a(audio_thread, std::ref(plugin), std::cref(stop_audio), std::ref(audio));
  std::thread e(editor_thread, std::ref(plugin), std::ref(*fixture.params), std::cref(stop_others),
                std::ref(editor));
  std::thread r(recorder_thread, std::ref(sh), std::cref(stop_others), std::ref(recorder));
  std::this_thread::sleep_for(std::chrono::duration<double>(stress_seconds()));
  stop_audio.store(true, std::memory_order_release);
  a.join();
  stop_others.store(true, std::memory_order_release);
  e.join();
  r.join();

  EXPECT_EQ(audio.trap.allocations, 0u);
  EXPECT_EQ(audio.trap.frees, 0u);
  EXPECT_EQ(audio.trap.locks, 0u);
  EXPECT_GT(audio.blocks, 0u);
  EXPECT_TRUE(editor.published_finite);
  EXPECT_TRUE(recorder.counts_in_range);
  EXPECT_GT(recorder.output_frames, 0u);
  EXPECT_GT(recorder.stream_triples, 0u);
  EXPECT_GT(editor.snapshots, 0u);
  EXPECT_GT(editor.returned_boxes, 0u);

  // Switches off and one more block: the half-filled chunks go back. Then every buffer of every
  // pool is free, each exactly once.
  sh.capture_on.store(0);
  sh.stream_on.store(0);
  std::vector<float> l(16), rr(16);
  float* ch[2] = {l.data(), rr.data()};
  plugin.plugin_process(ProcessBuffer{ch, 16}, ProcessContext{});
  for (engine::FilledChunk c; sh.capture_filled.try_pop(c);) sh.capture_free.try_push(c.buffer);
  for (engine::FilledChunk c; sh.stream_filled.try_pop(c);) sh.stream_free.try_push(c.buffer);
  for (engine::HistorySnapshot* s = nullptr; sh.history_filled.try_pop(s);) sh.history_free.try_push(s);
  EXPECT_EQ(drain_all(sh.capture_free).size(), engine::SAMPLE_CHUNKS);
  EXPECT_EQ(drain_all(sh.stream_free).size(), engine::SAMPLE_CHUNKS);
  EXPECT_EQ(drain_all(sh.history_free).size(), engine::HISTORY_SNAPSHOTS);
  EXPECT_EQ(sh.dropped_buffers.load(), 0u);
  RecordProperty("blocks", std::to_string(audio.blocks));
  RecordProperty("captured_frames", std::to_string(recorder.output_frames));
  RecordProperty("snapshots", std::to_string(editor.snapshots));
}

}  // namespace
}  // namespace qlr::core
