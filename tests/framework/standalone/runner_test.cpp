/*
 * Drives the runner with recording plug-ins and hand-written back-ends. In the run_plugin tests
 * the back-end's start() is handed a callback whose render() ends in the plug-in's process(), and
 * what the plug-in recorded is compared after the run has returned. Cutting long callbacks into
 * pieces and counting lost periods are tested on their own, with computed offsets and times. The
 * silent back-end and the lost-device test do run against the real clock, so they check bounds
 * instead of exact counts.
 */
#include "framework/standalone/runner.hpp"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace qlr::fw::standalone {
namespace {

/// A plug-in that records what the runner asks of it.
class RecordingPlugin final : public PluginHooks {
 public:
  uint32_t param_count() const override { return 0; }
  bool param_info(uint32_t, HostParamInfo&) const override { return false; }
  bool param_value(uint32_t, double&) const override { return false; }
  bool param_value_to_text(uint32_t, double, std::string&) const override { return false; }
  bool param_text_to_value(uint32_t, std::string_view, double&) const override { return false; }
  void param_set_from_host(uint32_t, double) noexcept override {}
  void param_modulate_from_host(uint32_t, double) noexcept override {}
  // The returned 95 has to come out again as RunningAudio::latency, which the first test checks.
  uint32_t activate(double rate, uint32_t, uint32_t max_frames, bool offline) override {
    activations.push_back({rate, max_frames, offline});
    return 95;
  }
  void reset() noexcept override { ++resets; }
  // The vectors have no lock. When a back-end renders on another thread, read them only after the
  // run has returned.
  void process(const SubBlock& block) noexcept override {
    frames.push_back(block.frames);
    // 0x8000 is the flush-to-zero bit of the SSE control register and 0x0040 its
    // denormals-are-zero bit. Comparing with the whole mask demands both; a plain non-zero test
    // would pass with one.
    ftz_on.push_back((_mm_getcsr() & 0x8040u) == 0x8040u);
    for (const NoteEvent& e : block.events) keys.push_back(e.key);
    for (uint32_t i = 0; i < block.frames; ++i) block.outputs[0][i] = block.outputs[1][i] = 0.25f;
  }
  bool save_state(framework::ByteSink&) override { return false; }
  bool load_state(framework::ByteSource&) override { return false; }

  struct Activation {
    double rate;
    uint32_t max_frames;
    bool offline;
  };
  std::vector<Activation> activations;
  int resets = 0;
  std::vector<uint32_t> frames;
  std::vector<bool> ftz_on;
  std::vector<uint8_t> keys;
};

/// A back-end that runs its periods on the main thread when started.
class ScriptedBackend final : public AudioBackend {
 public:
  std::string_view name() const override { return "scripted"; }
  uint32_t sample_rate() const override { return 44100; }
  uint32_t max_period() const override { return 64; }
  // Renders three periods of 64 frames before it returns, so no thread is involved and the results
  // are exact. Only the middle period carries the note, which is why key 60 must be recorded once.
  // The buffers start uninitialised, and the check of the last sample shows that the plug-in's
  // output filled them to the end.
  Result<void> start(AudioCallback& callback) override {
    float left[64], right[64];
    NoteEvent note;
    note.key = 60;
    for (int period = 0; period < 3; ++period) {
      callback.render(left, right, 64,
                      period == 1 ? std::span<const NoteEvent>(&note, 1) : std::span<const NoteEvent>{});
      EXPECT_EQ(left[63], 0.25f);
    }
    return {};
  }
  void stop() override { ++stops; }
  int stops = 0;
};

TEST(Runner, ActivatesOnceForTheDeviceThenProcessesEveryPeriodWithFlushToZero) {
  RecordingPlugin plugin;
  ScriptedBackend backend;
  RunningAudio seen;
  const unsigned before = _mm_getcsr();
  // Copied out of the callback because the values are checked after run_plugin has returned.
  ASSERT_TRUE(run_plugin(plugin, backend, [&](const RunningAudio& audio) { seen = audio; }));
  ASSERT_EQ(plugin.activations.size(), 1u);
  EXPECT_EQ(plugin.activations[0].rate, 44100.0);
  EXPECT_EQ(plugin.activations[0].max_frames, 64u);
  EXPECT_FALSE(plugin.activations[0].offline);
  EXPECT_EQ(plugin.resets, 1);
  EXPECT_EQ(plugin.frames, (std::vector<uint32_t>{64, 64, 64}));
  EXPECT_EQ(plugin.ftz_on, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(plugin.keys, (std::vector<uint8_t>{60}));
  EXPECT_EQ(backend.stops, 1);
  EXPECT_EQ(seen.backend, "scripted");
  EXPECT_EQ(seen.latency, 95u);
  EXPECT_EQ(_mm_getcsr(), before);  // the mode is restored outside the process calls
}

/// A back-end whose device is gone from the start; it counts the asks for its notice, which is what
/// says the loss.
class LostBackend final : public AudioBackend {
 public:
  std::string_view name() const override { return "lost"; }
  uint32_t sample_rate() const override { return 48000; }
  uint32_t max_period() const override { return 64; }
  // Reports success without ever rendering, so the notice is the sole sign of the loss.
  Result<void> start(AudioCallback&) override { return {}; }
  void stop() override {}
  std::string notice() const override {
    ++asks;
    return DEVICE_STOPPED;
  }
  // Mutable because notice() is const, atomic because the asks arrive while the main loop is
  // polling the count.
  mutable std::atomic<int> asks{0};
};

TEST(Runner, ALostDeviceIsSaidWhileTheAudioRunsWithoutAWindow) {
  RecordingPlugin plugin;
  LostBackend backend;
  ASSERT_TRUE(run_plugin(plugin, backend, [&](const RunningAudio&) {
    // Nothing in this main loop reads the notice: the runner asks by itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends at the first ask; the ten seconds only limit how long a failing run waits.
    while (backend.asks == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(backend.asks, 0);
  }));
}

TEST(Runner, SilentBackendKeepsRealTime) {
  RecordingPlugin plugin;
  RunnerOptions options;
  options.backend = BackendChoice::Silent;
  options.sample_rate = 48000;
  options.period_size = 480;  // 10 ms
  // Taken before the run starts, so the measured time also covers set-up and shutdown and the
  // upper bound below stays valid on a slow machine.
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_standalone(plugin, options, [](const RunningAudio& audio) {
    EXPECT_EQ(audio.backend, "silent");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // Periods go out, and never a burst of catching up: no more than the clock allows, however long the
  // wait took.
  EXPECT_GE(plugin.frames.size(), 1u);
  // 48000 / 480 gives 100 periods a second, and the extra one allows for a period sent at time
  // zero: a run of 0.1 s may show at most 11.
  EXPECT_LE(static_cast<double>(plugin.frames.size()), seconds * 100.0 + 1.0);
  EXPECT_EQ(plugin.activations.at(0).rate, 48000.0);
}

/// Records the pieces a long callback is cut into.
class PieceRecorder final : public AudioCallback {
 public:
  // The offset is a pointer difference, so base must point to the start of the same buffer before
  // the first call.
  void render(float* left, float*, uint32_t frames, std::span<const NoteEvent> events) noexcept override {
    offsets.push_back(static_cast<uint32_t>(left - base));
    // Must come before the events are read, since a piece's index is lengths.size() - 1.
    lengths.push_back(frames);
    for (const NoteEvent& e : events)
      timings.push_back({static_cast<uint32_t>(lengths.size() - 1), e.timing});
  }
  float* base = nullptr;
  std::vector<uint32_t> offsets, lengths;
  std::vector<std::pair<uint32_t, uint32_t>> timings;  // piece, timing in the piece
};

TEST(Runner, LongCallbacksAreRenderedInPiecesWithTheirEvents) {
  float left[300], right[300];
  NoteEvent events[4];
  // The first and last frame of piece 0, the first of piece 1 and the last of the callback.
  // Timings become relative to their piece: 299 - 256 = 43.
  const uint32_t at[] = {0, 127, 128, 299};
  for (int i = 0; i < 4; ++i) events[i].timing = at[i];
  PieceRecorder recorder;
  recorder.base = left;
  render_in_pieces(recorder, left, right, 300, 128, events);
  EXPECT_EQ(recorder.offsets, (std::vector<uint32_t>{0, 128, 256}));
  EXPECT_EQ(recorder.lengths, (std::vector<uint32_t>{128, 128, 44}));
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{0, 0}, {0, 127}, {1, 0}, {2, 43}};
  EXPECT_EQ(recorder.timings, want);
}

TEST(PeriodWatch, CountsThePeriodsABackendNeverRenderedAndNothingElse) {
  constexpr uint32_t kRate = 48000, kFrames = 256;
  constexpr double kPeriod = 1e9 * kFrames / kRate;  // 5.33 ms
  struct Render {
    double at;  // start, in periods
  };
  // Start times count in periods. steady(10, 0) ends with a start at 9, so a run that goes on from
  // 13 has skipped 10, 11 and 12.
  const auto steady = [](int n, double from, double step = 1.0) {
    std::vector<Render> r;
    for (int i = 0; i < n; ++i) r.push_back({from + i * step});
    return r;
  };
  const auto joined = [](std::vector<Render> a, const std::vector<Render>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The early wake leaves a gap of 3.9 periods, which must still count as three lost, while the
  // late one leaves 1.6 and must count as none. Over 20000 periods a drift of 0.05 % adds up to 10
  // periods, so counting against a fixed grid from the first start would report losses that never
  // happened.
  const struct {
    const char* what;
    std::vector<Render> renders;
    uint64_t lost;
  } cases[] = {
      {"on time", steady(1000, 0), 0},
      {"three periods skipped", joined(steady(10, 0), steady(10, 13)), 3},
      {"one skipped, later two more", joined(joined(steady(10, 0), steady(10, 11)), steady(10, 23)), 3},
      {"three skipped, the next woken a little early", joined(steady(10, 0), steady(10, 12.9)), 3},
      {"woken over half a period late, then on time again",
       joined(steady(10, 0), joined({{10.6}}, steady(10, 11))), 0},
      {"a device clock 0.05 % slow against ours", steady(20000, 0, 1.0005), 0},
      {"a device clock 0.05 % fast", steady(20000, 0, 0.9995), 0},
      {"a buffer filled at the start, then paced by the device",
       joined(steady(4, 0, 0.01), steady(3000, 0.05)), 0},
  };
  for (const auto& c : cases) {
    // A new watch for each case, because its answer depends on the renders it has seen before.
    PeriodWatch watch;
    uint64_t lost = 0;
    for (const Render& r : c.renders)
      lost += watch.on_render(static_cast<int64_t>(r.at * kPeriod), kFrames, kRate);
    EXPECT_EQ(lost, c.lost) << c.what;
  }

  // A callback four periods long rendered in pieces: the pieces after the first start early.
  PeriodWatch watch;
  uint64_t lost = 0;
  // The last piece of a call starts at 0.03 and the next call at 4, a gap of 3.97 periods. Judged
  // by that gap alone, three periods would seem lost in every call.
  for (int call = 0; call < 500; ++call) {
    for (int piece = 0; piece < 4; ++piece)
      lost += watch.on_render(static_cast<int64_t>((call * 4 + piece * 0.01) * kPeriod), kFrames, kRate);
  }
  EXPECT_EQ(lost, 0u);
}

// A back-end chosen by name must not fall back to another one: the open fails, and the message
// names the device asked for. Only that part of the text is compared, so more may stand around it.
TEST(Runner, AnExplicitBackendThatCannotOpenIsAnError) {
  RunnerOptions options;
  options.backend = BackendChoice::Alsa;
  options.output_device = "no-such-device-here";
  const auto opened = open_backend(options);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("ALSA: the output device \"no-such-device-here\" cannot be opened"),
            std::string::npos)
      << opened.error();
}

}  // namespace
}  // namespace qlr::fw::standalone
