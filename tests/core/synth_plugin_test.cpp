// The plug-in object with the real engine and limiter: construction, initialisation and the
// per-block process.

#include "core/synth_plugin.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

#include "common/denormals.hpp"
#include "core/standalone_mode.hpp"
#include "core/test_params.hpp"
#include "engine/alloc_trap.hpp"
#include "files/temp_env.hpp"

namespace qlr::core {
namespace {

using fw::NoteEvent;
using fw::NoteEventKind;

NoteEvent note_on(std::uint8_t key, std::uint32_t at = 0) {
  return {NoteEventKind::NoteOn, 0, key, at, -1, 1.0f};
}
NoteEvent note_off(std::uint8_t key, std::uint32_t at = 0) {
  return {NoteEventKind::NoteOff, 0, key, at, -1, 0.0f};
}

bool key_sounds(const engine::SynthEngine& e, std::size_t key) {
  for (const auto& osc : (*e.voices)[key])
    for (const auto& s : osc)
      if (s.active && s.release_left == 0) return true;
  return false;
}

/// A plug-in object in a private data folder, initialised, with stereo buffers.
class PluginTest : public ::testing::Test {
 protected:
  PluginTest() { env_.set("APPDATA", appdata_.path().string()); }

  void init(float rate = 48000.0f, bool realtime = true) {
    InitContext ctx;
    ASSERT_TRUE(plugin().plugin_initialize(AudioLayout{}, BufferConfig{rate, realtime}, ctx));
    latency_ = ctx.latency_samples;
  }

  /// One block of `frames` frames into left/right (resized), with events and a transport.
  void block(std::uint32_t frames, std::vector<NoteEvent> events = {},
             std::optional<fw::HostTransport> transport = std::nullopt) {
    left_.assign(frames, 0.0f);
    right_.assign(frames, 0.0f);
    float* ch[2] = {left_.data(), right_.data()};
    ScopedFlushToZero ftz;
    plugin().plugin_process(ProcessBuffer{ch, frames}, ProcessContext{events, transport});
  }

  /// Renders `frames` frames in blocks of 64 and returns the left channel.
  std::vector<float> render_left(std::size_t frames) {
    std::vector<float> out;
    while (out.size() < frames) {
      block(static_cast<std::uint32_t>(std::min<std::size_t>(64, frames - out.size())));
      out.insert(out.end(), left_.begin(), left_.end());
    }
    return out;
  }

  SynthPlugin& plugin() { return *fixture_.plugin; }
  engine::SynthEngine& engine() { return plugin().engine(); }
  testing::TestParamSet& params() { return *fixture_.params; }

  qlr::testing::TempDir appdata_;
  qlr::testing::ScopedEnv env_;
  testing::TestPlugin fixture_;
  std::vector<float> left_, right_;
  std::uint32_t latency_ = 0;
};

TEST_F(PluginTest, ANewObjectHasItsConstructionValues) {
  EXPECT_EQ(plugin().sample_rate(), 44100.0f);
  EXPECT_EQ(plugin().gain_smoothing(), 0.008f);
  EXPECT_EQ(plugin().meter_release(), 1.0f);
  EXPECT_EQ(plugin().mute_gain(), 1.0f);
  EXPECT_TRUE(plugin().realtime());
  EXPECT_EQ(plugin().meter_left()->load(), -100.0f);
  EXPECT_EQ(plugin().meter_excite()->load(), -100.0f);
  EXPECT_FALSE(plugin().has_main_input()->load());
}

TEST_F(PluginTest, InitialisationSetsTheRatesCoefficientsAndLatency) {
  struct Case {
    float rate;
    float meter_release;
    float gain_smoothing;
    std::uint64_t window;
  };
  const Case cases[] = {
      {44100.0f, 0.9996977f, 0.0075301f, 88},
      {48000.0f, 0.9997223f, 0.0069204f, 96},
      {96000.0f, 0.9998611f, 0.0034662f, 192},
  };
  for (const Case& c : cases) {
    init(c.rate);
    EXPECT_NEAR(plugin().meter_release(), c.meter_release, 1e-7) << c.rate;
    EXPECT_NEAR(plugin().gain_smoothing(), c.gain_smoothing, 1e-7) << c.rate;
    EXPECT_EQ(plugin().limiter().window, c.window) << c.rate;
    EXPECT_EQ(latency_, c.window - 1) << c.rate;
    EXPECT_EQ(engine().sample_rate, c.rate);
    EXPECT_EQ(plugin().sample_rate(), c.rate);
  }
  init(48000.0f, false);
  EXPECT_FALSE(plugin().realtime());
}

TEST_F(PluginTest, EachInitialisationSendsThePersistedStateOnce) {
  init(44100.0f);
  block(64);
  EXPECT_TRUE(plugin().has_osc_snapshots());
  plugin().params().editor_state->set_open(true);
  block(64, {note_on(69)});
  const float meter = plugin().meter_left()->load();

  init(48000.0f);
  init(48000.0f);
  EXPECT_EQ(plugin().meter_left()->load(), meter);
  int reloads = 0;
  engine::EngineMessage m;
  while (engine().message_ring->try_pop(m))
    reloads += std::holds_alternative<engine::msg::ReloadFullState>(m);
  EXPECT_EQ(reloads, 2);
  EXPECT_EQ(plugin().message_sender()->dropped_full_states(), 0u);
}

TEST_F(PluginTest, ThePitchBendRangeComesFromThePreferences) {
  init();
  EXPECT_EQ(engine().shared->bend_semitones.load(), 2.0f);

  const auto folder = appdata_ / "Orvendel" / "Quillora V2";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "preferences.json") << R"({"bend_range": 7})";
  init();
  EXPECT_EQ(engine().shared->bend_semitones.load(), 7.0f);
}

TEST_F(PluginTest, OscillatorParametersReachTheEngineOnlyAsChanges) {
  init();
  // A value set after the initialisation copied the sound (a host's flush before the first block)
  // reaches the engine with the first block.
  params().f("osc-gain_2").set_value(0.8f);
  block(64);
  EXPECT_EQ(engine().quick_set[1].gain, 0.8f);

  params().f("osc-gain_2").set_value(0.9f);
  block(64);
  EXPECT_EQ(engine().quick_set[1].gain, 0.9f);

  // While a whole sound waits to be faded in, changes wait too, and are sent against the values from
  // before the crossfade once it has been applied.
  block(64, {note_on(69)});
  engine().shared->preset_fade_ms.store(100.0f);
  push_engine_message(
      *plugin().message_sender(),
      engine::msg::ReloadFullState{std::make_unique<QuilloraState>(quillora_state_default())});
  block(64);
  ASSERT_TRUE(engine().pending_state);
  params().f("osc-pan_2").set_value(-0.5f);
  block(64);
  EXPECT_EQ(engine().quick_set[1].pan, 0.0f);
  while (engine().pending_state) block(64);
  block(64);
  EXPECT_EQ(engine().quick_set[1].pan, -0.5f);
  // Only differences travel: the unchanged gain keeps the value of the sound that was loaded.
  EXPECT_EQ(engine().quick_set[1].gain, 0.5f);
}

TEST_F(PluginTest, ThePublishedSmoothingTimeIsTakenUpClamped) {
  init(48000.0f);
  const auto coef = [](double ms) { return 1.0 - std::exp(-1.0 / (48000.0 * ms * 0.001)); };
  struct Case {
    float published;
    float stored;
    double coefficient;
  };
  const Case cases[] = {
      {20.0f, 20.0f, coef(20.0)},
      {5000.0f, 2000.0f, coef(2000.0)},
      {0.05f, 0.1f, coef(0.1f)},
      {std::numeric_limits<float>::quiet_NaN(), 0.1f, coef(0.1f)},
      {std::numeric_limits<float>::infinity(), 0.1f, coef(0.1f)},
  };
  for (const Case& c : cases) {
    engine().shared->smoothing_ms.store(c.published);
    block(16);
    EXPECT_EQ(engine().smoothing_ms, c.stored) << c.published;
    EXPECT_NEAR(engine().smoothing_coef, c.coefficient, 1e-15) << c.published;
  }
}

TEST_F(PluginTest, TheCrossfadeDipsAlongASquaredRamp) {
  // Two objects fed alike; one of them fades a whole sound in with a step of 0.25 per frame.
  testing::TestPlugin other;
  InitContext ctx;
  init(48000.0f);
  other.plugin->plugin_initialize(AudioLayout{}, BufferConfig{48000.0f, true}, ctx);
  const auto run = [&](SynthPlugin& p, std::uint32_t frames, std::vector<NoteEvent> ev,
                       std::vector<float>& out) {
    std::vector<float> l(frames), r(frames);
    float* ch[2] = {l.data(), r.data()};
    ScopedFlushToZero ftz;
    p.plugin_process(ProcessBuffer{ch, frames}, ProcessContext{ev, std::nullopt});
    out.insert(out.end(), l.begin(), l.end());
  };
  std::vector<float> a, b;
  run(plugin(), 512, {note_on(69)}, a);
  run(*other.plugin, 512, {note_on(69)}, b);
  engine().pending_state = std::make_unique<QuilloraState>(quillora_state_default());
  engine().crossfade_step = 0.25f;
  a.clear();
  b.clear();
  run(plugin(), 128, {}, a);
  run(*other.plugin, 128, {}, b);

  const float expected[] = {0.5625f, 0.25f, 0.0625f, 0.0f, 0.0625f, 0.25f, 0.5625f, 1.0f, 1.0f, 1.0f};
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    const float ref = b[k + latency_];
    ASSERT_GT(std::fabs(ref), 1e-4f) << k;
    EXPECT_NEAR(a[k + latency_] / ref, expected[k], 1e-5) << "frame " << k;
  }
  EXPECT_FALSE(engine().pending_state);
}

TEST_F(PluginTest, MuteRampsTheOutputButNotTheVisualChannels) {
  init(48000.0f);
  plugin().params().editor_state->set_open(true);
  block(512, {note_on(69)});
  params().b("audio-mute").set_value(true);
  block(64);
  EXPECT_NEAR(plugin().mute_gain(), std::pow(1.0f - plugin().gain_smoothing(), 64.0f), 1e-5);
  for (int i = 0; i < 40; ++i) block(64);
  EXPECT_LT(plugin().mute_gain(), 1e-6f);
  EXPECT_LT(std::fabs(left_.back()), 1e-6f);
  EXPECT_GT(plugin().meter_excite()->load(), 0.01f);

  params().b("audio-mute").set_value(false);
  block(64);
  EXPECT_NEAR(plugin().mute_gain(), 1.0f - std::pow(1.0f - plugin().gain_smoothing(), 64.0f), 1e-4);
}

TEST_F(PluginTest, MixScalesTheOutputAndOnlyTheFirstTwoChannelsAreWritten) {
  testing::TestPlugin other;
  InitContext ctx;
  init(48000.0f);
  other.plugin->plugin_initialize(AudioLayout{}, BufferConfig{48000.0f, true}, ctx);
  other.params->f("mix").set_value(0.25f);

  std::vector<float> a(512, 7.0f), a2(512, 7.0f), a3(512, 7.0f), a4(512, 7.0f), b(512, 7.0f);
  float* four[4] = {a.data(), a2.data(), a3.data(), a4.data()};
  float* mono[1] = {b.data()};
  const std::vector<NoteEvent> on{note_on(69)};
  plugin().plugin_process(ProcessBuffer{four, 512}, ProcessContext{on, std::nullopt});
  other.plugin->plugin_process(ProcessBuffer{mono, 512}, ProcessContext{on, std::nullopt});
  for (std::size_t i = 200; i < 512; i += 37) {
    ASSERT_GT(std::fabs(a[i]), 1e-4f);
    EXPECT_NEAR(b[i] / a[i], 0.25f, 1e-5) << i;
    EXPECT_NE(a2[i], 7.0f);
    EXPECT_EQ(a3[i], 7.0f);
    EXPECT_EQ(a4[i], 7.0f);
  }
}

TEST_F(PluginTest, NoteEventsPlayAtTheirFrameOrAtTheFirstFrameStillToCome) {
  init(48000.0f);
  block(256, {note_on(69, 37)});
  std::vector<float> out = left_;
  const std::vector<float> more = render_left(latency_ + 64);
  out.insert(out.end(), more.begin(), more.end());
  for (std::size_t i = 0; i < 37 + latency_; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  float after = 0.0f;
  for (std::size_t i = 37 + latency_; i < 37 + latency_ + 20; ++i) after = std::max(after, std::fabs(out[i]));
  EXPECT_GT(after, 0.0f);

  // Position 10 after position 20 plays at once, and so does everything after it; a position past the
  // block plays in its last frame, and a block without frames plays its events.
  block(64, {note_on(60, 20), note_on(61, 10), note_on(62, 30)});
  EXPECT_TRUE(key_sounds(engine(), 60));
  EXPECT_TRUE(key_sounds(engine(), 61));
  EXPECT_TRUE(key_sounds(engine(), 62));
  block(64, {note_on(63, 64)});
  EXPECT_TRUE(key_sounds(engine(), 63));
  block(0, {note_off(63, 0)});
  EXPECT_FALSE(key_sounds(engine(), 63));
}

TEST_F(PluginTest, TheTempoComesFromTheHostOrInTheStandaloneFromTheEditor) {
  init();
  block(16, {}, fw::HostTransport{true, 90.0});
  EXPECT_EQ(engine().controls.tempo, 90.0f);
  block(16, {}, fw::HostTransport{true, 0.5});
  EXPECT_EQ(engine().controls.tempo, 120.0f);

  set_standalone_mode(true);
  init();
  set_standalone_mode(false);
  engine().shared->tempo.store(77.0f);
  block(16, {}, fw::HostTransport{true, 90.0});
  EXPECT_EQ(engine().controls.tempo, 77.0f);
}

TEST_F(PluginTest, CaptureHandsOnWholeChunksAndReturnsAPartialOne) {
  init(48000.0f);
  engine::EngineShared& sh = *engine().shared;
  sh.capture_on.store(1);
  block(512, {note_on(69)});
  for (int i = 0; i < 3; ++i) block(512);
  block(452);
  EXPECT_EQ(plugin().capture_frames(), 452u);  // 2500 = 2 × 1024 + 452

  engine::FilledChunk full[2];
  ASSERT_TRUE(sh.capture_filled.try_pop(full[0]));
  ASSERT_TRUE(sh.capture_filled.try_pop(full[1]));
  engine::FilledChunk none;
  EXPECT_FALSE(sh.capture_filled.try_pop(none));
  EXPECT_EQ(full[0].count, 1024u);
  EXPECT_EQ(full[1].skipped, 0u);
  // The chunk holds the output after the limiter, interleaved.
  float peak = 0.0f;
  for (float v : *full[1].buffer) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.0f);

  sh.capture_on.store(0);
  block(64);
  EXPECT_EQ(plugin().capture_frames(), 0u);
  int in_pool = 0;
  for (engine::SampleChunk* c = nullptr; sh.capture_free.try_pop(c);) ++in_pool;
  EXPECT_EQ(in_pool, 30);  // 32 − the two the recorder has not returned
}

TEST_F(PluginTest, AnEmptyPoolSkipsFramesAndTheNextChunkCarriesTheGap) {
  init(48000.0f);
  engine::EngineShared& sh = *engine().shared;
  std::vector<engine::SampleChunk*> taken(engine::SAMPLE_CHUNKS);
  for (auto& c : taken) ASSERT_TRUE(sh.capture_free.try_pop(c));
  sh.capture_on.store(1);
  block(512);
  EXPECT_EQ(plugin().capture_frames(), 0u);

  // One chunk back: capture starts it at position 0 and hands it on with the 512 frames it missed.
  ASSERT_TRUE(sh.capture_free.try_push(taken[0]));
  block(100);
  EXPECT_EQ(plugin().capture_frames(), 100u);
  block(924);
  engine::FilledChunk c;
  ASSERT_TRUE(sh.capture_filled.try_pop(c));
  EXPECT_EQ(c.buffer, taken[0]);
  EXPECT_EQ(c.skipped, 512u);
}

/// The clock's readings in turn; the last one again once they are used up.
std::uint64_t g_clock_ns[3];
std::size_t g_clock_reads = 0;
std::size_t g_clock_count = 2;
std::uint64_t fake_clock() noexcept {
  const std::size_t i = g_clock_reads++;
  return g_clock_ns[i < g_clock_count ? i : g_clock_count - 1];
}
int g_sheds = 0;
void count_shed(engine::SynthEngine&) noexcept { ++g_sheds; }

TEST_F(PluginTest, ABlockOverSevenTenthsOfItsBudgetShedsTails) {
  EXPECT_FLOAT_EQ(block_load(8'000'000, 48000.0f, 512), 0.75f);
  EXPECT_NEAR(block_load(7'000'000, 48000.0f, 512), 0.65625f, 1e-6);
  EXPECT_NEAR(block_load(2'500'000'000, 48000.0f, 48000 * 5), 0.5f, 1e-6);
  EXPECT_EQ(block_load(5, 48000.0f, 0), 0.0f);

  struct Case {
    std::uint64_t elapsed_ns;
    bool realtime;
    std::uint32_t frames;
    int sheds;
  };
  const Case cases[] = {{8'000'000, true, 512, 1},
                        {7'000'000, true, 512, 0},
                        {8'000'000, false, 512, 0},
                        {8'000'000, true, 0, 0}};
  for (const Case& c : cases) {
    init(48000.0f, c.realtime);
    plugin().set_clock(fake_clock);
    plugin().set_overload_action(count_shed);
    g_clock_ns[0] = 1'000'000;
    g_clock_ns[1] = 1'000'000 + c.elapsed_ns;
    g_clock_count = 2;
    g_clock_reads = 0;
    g_sheds = 0;
    block(c.frames);
    EXPECT_EQ(g_sheds, c.sheds) << c.elapsed_ns << " " << c.realtime << " " << c.frames;
  }
}

/// A host block that parameter events cut into stretches: its load is the whole block's, looked at
/// after each stretch, and its telemetry is published once, as the last stretch ends.
TEST_F(PluginTest, AHostBlockInStretchesIsMeasuredAndPublishedAsOneBlock) {
  const auto stretch = [&](std::uint32_t frames, std::vector<NoteEvent> events, bool ends) {
    left_.assign(frames, 0.0f);
    right_.assign(frames, 0.0f);
    float* ch[2] = {left_.data(), right_.data()};
    ScopedFlushToZero ftz;
    plugin().plugin_process(ProcessBuffer{ch, frames}, ProcessContext{events, std::nullopt, ends, 256});
  };
  init(48000.0f);
  block(64);
  std::atomic<std::uint64_t>& active = plugin().engine_shared()->active_slots;
  stretch(32, {note_on(60)}, false);
  EXPECT_EQ(active.load(), 0u) << "published before the block ended";
  stretch(224, {}, true);
  EXPECT_GT(active.load(), 0u);

  // 256 frames at 48 kHz: 5.33 ms, of which 0.7 is 3.73 ms. The clock reads the times below in turn:
  // the block's start, then the end of each stretch.
  struct Case {
    std::uint64_t first_ends_ns, block_ends_ns;
    int sheds;
  };
  const Case cases[] = {{50'000, 2'000'000, 0},      // one costly frame first: the block is in time
                        {500'000, 4'500'000, 1},     // late by the end
                        {4'000'000, 5'000'000, 1}};  // late after the first stretch already: once
  for (const Case& c : cases) {
    init(48000.0f);
    plugin().set_clock(fake_clock);
    plugin().set_overload_action(count_shed);
    g_clock_ns[0] = 1'000'000;
    g_clock_ns[1] = 1'000'000 + c.first_ends_ns;
    g_clock_ns[2] = 1'000'000 + c.block_ends_ns;
    g_clock_count = 3;
    g_clock_reads = 0;
    g_sheds = 0;
    stretch(1, {}, false);
    stretch(255, {}, true);
    EXPECT_EQ(g_sheds, c.sheds) << c.first_ends_ns << " " << c.block_ends_ns;
  }
}

class LiveMidiTest : public PluginTest {
 protected:
  LiveMidiTest() {
    set_standalone_mode(true);
    init(48000.0f);
    set_standalone_mode(false);
  }
  LiveMidiShared& shared() { return *plugin().live_midi_shared(); }
  bool push(std::uint64_t generation, NoteEvent ev) {
    return plugin().live_midi_producer()->end.try_push(LiveMidiEvent{generation, ev});
  }
};

TEST_F(LiveMidiTest, ANewGenerationReleasesEveryVoiceOnceAndOlderEventsAreDropped) {
  ASSERT_TRUE(push(1, note_on(60)));
  block(64);
  EXPECT_TRUE(key_sounds(engine(), 60));

  shared().overflow.store(true);
  shared().generation.store(2);
  ASSERT_TRUE(push(1, note_on(61)));
  ASSERT_TRUE(push(2, note_on(62)));
  block(64);
  EXPECT_FALSE(key_sounds(engine(), 60));
  EXPECT_FALSE(key_sounds(engine(), 61));
  EXPECT_TRUE(key_sounds(engine(), 62));
  EXPECT_FALSE(shared().overflow.load());

  // Block events still play while no port is selected, and are ignored once one is.
  block(64, {note_on(70)});
  EXPECT_TRUE(key_sounds(engine(), 70));
  shared().input_selected.store(true);
  block(64, {note_on(71)});
  EXPECT_FALSE(key_sounds(engine(), 71));
}

TEST_F(LiveMidiTest, AtMost256EventsAreHandledPerBlockAndStaleOnesDoNotCount) {
  const NoteEvent wheel{NoteEventKind::ControlChange, 0, 1, 0, -1, 0.5f};
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(push(0, wheel));  // an old connection's
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(push(1, wheel));
  block(64);
  // 100 stale and 256 current entries were taken: 44 wait, so 980 more fit into the 1024 slots.
  int room = 0;
  while (push(1, wheel)) ++room;
  EXPECT_EQ(room, 1024 - 44);
}

TEST_F(PluginTest, TelemetryDescribesTheBlockAsItEnds) {
  init(48000.0f);
  engine::EngineShared& sh = *engine().shared;
  block(64, {note_on(69)});
  for (int i = 0; i < 40; ++i) block(64);  // well into the sustain
  const float full = sh.partials[0].load().amplitude;
  ASSERT_GT(full, 0.0f);
  EXPECT_NE(sh.last_output[0].load(), 0.0f);

  // A new excite level shows in the very block that used it.
  params().f("excite").set_value(0.5f);
  block(64);
  EXPECT_NEAR(sh.partials[0].load().amplitude, 0.5f * full, 1e-4f * full);

  // A block without frames still publishes, with a silent last frame.
  block(0);
  EXPECT_EQ(sh.last_output[0].load(), 0.0f);
  EXPECT_EQ(sh.last_output[1].load(), 0.0f);
}

TEST_F(PluginTest, TheProcessNeitherAllocatesNorFreesNorLocks) {
  init(48000.0f);
  plugin().params().editor_state->set_open(true);
  engine().shared->capture_on.store(1);
  block(256, {note_on(60), note_on(64, 10)});
  push_engine_message(
      *plugin().message_sender(),
      engine::msg::ReloadFullState{std::make_unique<QuilloraState>(quillora_state_default())});
  push_engine_message(
      *plugin().message_sender(),
      engine::msg::SetQuick{1, engine::QuickChange::of_switch(engine::QuickKind::kEnabled, true)});
  params().f("osc-gain_1").set_value(0.3f);

  std::vector<float> l(256), r(256);
  float* ch[2] = {l.data(), r.data()};
  const std::vector<NoteEvent> events{note_on(67, 5), note_off(60, 100), note_on(72, 200)};
  engine::testing::TrapCounts counts;
  {
    ScopedFlushToZero ftz;
    engine::testing::AllocTrap trap;
    for (int i = 0; i < 12; ++i)
      plugin().plugin_process(ProcessBuffer{ch, 256}, ProcessContext{events, std::nullopt});
    counts = trap.counts();
  }
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.frees, 0u);
  EXPECT_EQ(counts.locks, 0u);
  EXPECT_GT(plugin().capture_frames() + 0u, 0u);
}

}  // namespace
}  // namespace qlr::core

namespace qlr::core {
namespace {

TEST(PluginDefault, TheRealParameterSetDrivesAWholeBlock) {
  qlr::testing::TempDir appdata;
  qlr::testing::ScopedEnv env;
  env.set("APPDATA", appdata.path().string());
  std::unique_ptr<SynthPlugin> plugin = plugin_default();
  InitContext ctx;
  ASSERT_TRUE(plugin->plugin_initialize(AudioLayout{}, BufferConfig{44100.0f, true}, ctx));
  EXPECT_EQ(ctx.latency_samples, 87u);
  std::vector<float> l(512), r(512);
  float* ch[2] = {l.data(), r.data()};
  const std::vector<fw::NoteEvent> on{{fw::NoteEventKind::NoteOn, 0, 69, 0, -1, 1.0f}};
  ScopedFlushToZero ftz;
  plugin->plugin_process(ProcessBuffer{ch, 512}, ProcessContext{on, std::nullopt});
  float peak = 0.0f;
  for (float v : l) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.0f);
  EXPECT_TRUE(std::isfinite(peak));
}

}  // namespace
}  // namespace qlr::core

namespace qlr::core {
namespace {

/// With "mix" at 0 only the matrix opens the output: the frame whose mod wheel moves is already heard.
TEST_F(PluginTest, DryWetModulationActsInItsOwnFrame) {
  init(48000.0f, false);
  params().f("mix").set_value(0.0f);
  auto state = std::make_unique<QuilloraState>(quillora_state_default());
  state->mod_matrix[0] = {11, static_cast<std::uint16_t>(engine::dest::MIX), 1.0f, true, 0};  // mod wheel
  ASSERT_TRUE(
      push_engine_message(*plugin().message_sender(), engine::msg::ReloadFullState{std::move(state)}));
  render_left(4800);
  ASSERT_EQ(engine().pending_state, nullptr);
  block(64, {note_on(69)});
  render_left(4800);
  // The output comes through the limiter's look-ahead.
  const std::uint32_t at = 20, heard = at + latency_;
  block(heard + 2, {{NoteEventKind::ControlChange, 0, 1, at, -1, 1.0f}});
  for (std::uint32_t i = 0; i < heard; ++i) ASSERT_EQ(left_[i], 0.0f) << i;
  EXPECT_NE(left_[heard], 0.0f);
  EXPECT_NE(left_[heard + 1], 0.0f);
}

std::uint64_t hash_samples(std::uint64_t h, const std::vector<float>& samples) {
  for (float v : samples) {
    h ^= std::bit_cast<std::uint32_t>(v);
    h *= 0x100000001B3ULL;
  }
  return h;
}

/// A dense sound with modulation on the output mix, notes at odd positions in blocks of odd sizes (one
/// longer than any internal run), and a second whole sound that crossfades in while notes sound. The
/// output is pinned bit for bit: reworking how the process hands frames to the engine must leave it
/// alone. A change to the engine that reorders its float operations on purpose replaces the hash;
/// the engine's own pinned renders then hold its chunked render within a millionth of its
/// frame-by-frame one.
TEST_F(PluginTest, ProcessOutputIsPinnedThroughEventsMixModulationAndACrossfade) {
  init(48000.0f, false);  // offline: no load shedding, whatever the machine's speed
  auto dense = [](float gain) {
    auto state = std::make_unique<QuilloraState>(quillora_state_default());
    for (std::size_t o = 0; o < state->quick.size(); ++o) {
      OscConfig& c = state->quick[o];
      c.enabled = true;
      c.unison_voices = 5 - static_cast<std::uint32_t>(o);
      c.wavetable_idx = static_cast<std::uint32_t>(o);
      c.gain = gain;
    }
    // The main envelope and the key position, on the output mix.
    state->mod_matrix[0] = {7, static_cast<std::uint16_t>(engine::dest::MIX), -0.4f, true, 0};
    state->mod_matrix[1] = {9, static_cast<std::uint16_t>(engine::dest::MIX), 0.3f, true, 0};
    return state;
  };
  ASSERT_TRUE(push_engine_message(*plugin().message_sender(), engine::msg::ReloadFullState{dense(0.5f)}));
  std::uint64_t h = 0xCBF29CE484222325ULL;
  float peak = 0.0f;
  bool faded = false;
  const std::uint32_t sizes[] = {37, 300, 64, 1, 513, 128};
  for (int round = 0; round < 3; ++round)
    for (std::uint32_t n : sizes) {
      std::vector<NoteEvent> events;
      const auto key = static_cast<std::uint8_t>(40 + 7 * round + n % 11);
      events.push_back(note_on(key, n / 3));
      if (n > 2) events.push_back(note_off(static_cast<std::uint8_t>(key - 7), n - 2));
      if (round == 1 && n == 64) {
        ASSERT_TRUE(
            push_engine_message(*plugin().message_sender(), engine::msg::ReloadFullState{dense(0.2f)}));
      }
      block(n, events);
      faded = faded || engine().pending_state != nullptr;
      for (float v : left_) peak = std::max(peak, std::fabs(v));
      h = hash_samples(hash_samples(h, left_), right_);
    }
  EXPECT_GT(peak, 0.05f);
  EXPECT_TRUE(faded);
  EXPECT_EQ(h, 11562698646844753998ULL);
}

}  // namespace
}  // namespace qlr::core
