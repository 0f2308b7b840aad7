// Cost of one plug-in block at 48 kHz: the full per-block process (messages, parameter mirroring,
// controls, events, render, gains, limiter, capture, meters) around the engine.
//
// BM_Block/64 and BM_Block/512 play 16 notes on all four oscillators with 7 unison voices each over a
// 64-frame wavetable whose morph position moves every block. BM_Overhead/64 runs the same path with no
// voice sounding: what the process itself costs. The "budget_share" counter is the block's share of its
// real-time length (64 frames at 48 kHz are 1.333 ms).

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/denormals.hpp"
#include "common/numeric.hpp"
#include "core/synth_plugin.hpp"
#include "core/test_params.hpp"
#include "engine/notes.hpp"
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

// ---- blocks under automation and dense notes -----------------------------------------------------
//
// Timed on the audio thread's own CPU clock, 256 frames at 48 kHz (a 5.333 ms budget), as a host
// would call the plug-in: a parameter event splits the block into two runs, as the CLAP wrapper does.
//
// BM_HeldAutomation/<event>: 44 keys held on four oscillators of 7 unison voices each; one value event
// per block at frame 128 (1: OSC 1 Gain, 2: OSC 4 Pan, 3: OSC 2 Morph, 4: Filter Cutoff), taken in
// turn with a block of a second instance that never gets an event; "vs_no_event" is the first's
// time over the second's.
// BM_NoteBurst: 128 note-ons two frames apart in one block, on the default sound (one oscillator,
// one voice) from silence; "vs_at_frame_0" is its time over the same notes at frame 0, "vs_no_event"
// over the next block, in which the keys sound without events.
// BM_NoteOnBurst/<n>: n note-ons in one block on the default sound from silence; "vs_held" is its
// time over the next block, in which the same n keys sound without events. A note-on should cost
// about a block of its voice.
// BM_NoteStream/<n>: n short notes a block (a note-on and its note-off 32 frames later, keys walking
// up and down), for as long as the benchmark runs; "voices" is the mean number of sounding voices
// (release tails included), "vs_sounding" the block's time over a block of as many voices held in
// a second instance (as many as a warm-up of the stream leaves sounding), taken in turn with it.
// BM_AutomatedSession: held keys and four automation events a block at random frames, for
// QLR_BENCH_SESSION_SECONDS of audio (default 10 s); its counters are the worst block (ms), the share
// of blocks over budget and of blocks over 0.7 of it.

constexpr std::uint32_t BLOCK = 256;
constexpr double BUDGET_NS = 1e9 * BLOCK / RATE;

std::uint64_t thread_cpu_ns() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

/// One host block cut into runs at the parameter events, as the CLAP wrapper cuts it: `set` writes
/// the parameter of cut n before the run that starts there.
class HostBlocks {
 public:
  /// `rich`: four oscillators of 7 unison voices on a morphing bank, else the default sound (one
  /// oscillator, one voice).
  explicit HostBlocks(bool rich) {
    InitContext ctx;
    plugin().plugin_initialize(AudioLayout{}, BufferConfig{RATE, true}, ctx);
    params().b("filter-on").set_value(true);
    if (rich) add_voices();
    run_block({}, {});
    run_block({}, {});
  }

  void add_voices() {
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

  void hold(std::uint8_t first, std::size_t count) {
    std::vector<fw::NoteEvent> notes;
    for (std::size_t k = 0; k < count; ++k)
      notes.push_back({fw::NoteEventKind::NoteOn, 0, std::uint8_t(first + k), 0, -1, 0.8f});
    run_block(notes, {});
    // Past the attack and decay: the voices sustain.
    for (int b = 0; b < 200; ++b) run_block({}, {});
  }

  /// Ends every voice at once, so that the next block starts from silence.
  void silence() {
    engine::SynthEngine& e = plugin().engine();
    engine::release_all(e);
    for (auto& key : *e.voices)
      for (auto& osc : key)
        for (auto& slot : osc) slot.active = 0;
    e.voice_activity = true;
    for (int b = 0; b < 4; ++b) run_block({}, {});
  }

  struct Cut {
    std::uint32_t at;
    framework::Param* param;
    float value;
  };

  /// One host block: the runs between the cuts (ascending, each inside the block). Returns the CPU
  /// time the block took.
  std::uint64_t run_block(std::span<const fw::NoteEvent> events, std::span<const Cut> cuts) {
    float* ch[2] = {left_.data(), right_.data()};
    ScopedFlushToZero ftz;
    const std::uint64_t t0 = thread_cpu_ns();
    std::uint32_t start = 0;
    std::size_t next = 0;
    while (start < BLOCK) {
      while (next < cuts.size() && cuts[next].at <= start) {
        cuts[next].param->set_normalized(cuts[next].value);
        ++next;
      }
      const std::uint32_t end = next < cuts.size() ? cuts[next].at : BLOCK;
      run_events_.clear();
      for (const fw::NoteEvent& ev : events)
        if (ev.timing >= start && ev.timing < end) {
          run_events_.push_back(ev);
          run_events_.back().timing -= start;
        }
      float* sub[2] = {ch[0] + start, ch[1] + start};
      ProcessContext context{run_events_, std::nullopt};
      context.block_ends = end == BLOCK;
      context.block_frames = BLOCK;
      plugin().plugin_process(ProcessBuffer{sub, end - start}, context);
      start = end;
    }
    return thread_cpu_ns() - t0;
  }

  testing::TestParamSet& params() { return *fixture_.params; }
  SynthPlugin& plugin() { return *fixture_.plugin; }

 private:
  testing::TestPlugin fixture_;
  std::array<float, BLOCK> left_{}, right_{};
  std::vector<fw::NoteEvent> run_events_ = std::vector<fw::NoteEvent>(BLOCK);
};

/// The parameter of automation event `which`, and a value that moves from block to block.
framework::Param& automated(HostBlocks& h, int which) {
  switch (which) {
    case 1:
      return h.params().f("osc-gain_1");
    case 2:
      return h.params().f("osc-pan_4");
    case 3:
      return h.params().f("osc-morph_2");
    default:
      return h.params().f("filter-cutoff");
  }
}

/// A slow triangle over the middle of the parameter's range (normalised), a new value every block.
float automation_value(std::uint64_t block) {
  const double phase = std::fmod(static_cast<double>(block) * 0.01, 2.0);
  const double t = phase < 1.0 ? phase : 2.0 - phase;
  return static_cast<float>(0.2 + 0.6 * t);
}

void BM_HeldAutomation(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  // The same sound in two instances, taken in turn: one gets the events, the other never does.
  HostBlocks h(true), plain(true);
  h.hold(40, 44);
  plain.hold(40, 44);
  std::uint64_t block = 0;
  double with = 0.0, without = 0.0;
  for (auto _ : state) {
    framework::Param& p = automated(h, which);
    const std::array<HostBlocks::Cut, 1> cut{{{BLOCK / 2, &p, automation_value(block++)}}};
    const auto ns = static_cast<double>(h.run_block({}, cut));
    with += ns;
    without += static_cast<double>(plain.run_block({}, {}));
    state.SetIterationTime(ns * 1e-9);
  }
  state.counters["vs_no_event"] = with / without;
}
BENCHMARK(BM_HeldAutomation)->DenseRange(1, 4)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_NoteBurst(benchmark::State& state) {
  HostBlocks h(false);
  std::vector<fw::NoteEvent> spread, together;
  for (std::uint32_t k = 0; k < 128; ++k) {
    spread.push_back({fw::NoteEventKind::NoteOn, 0, std::uint8_t(k), 2 * k, -1, 0.8f});
    together.push_back({fw::NoteEventKind::NoteOn, 0, std::uint8_t(k), 0, -1, 0.8f});
  }
  double spread_ns = 0.0, together_ns = 0.0, sounding_ns = 0.0;
  for (auto _ : state) {
    const auto ns = static_cast<double>(h.run_block(spread, {}));
    spread_ns += ns;
    state.SetIterationTime(ns * 1e-9);
    state.PauseTiming();
    sounding_ns += static_cast<double>(h.run_block({}, {}));
    h.silence();
    together_ns += static_cast<double>(h.run_block(together, {}));
    h.silence();
    state.ResumeTiming();
  }
  // To the same notes at frame 0, and to the next block, in which the 128 keys sound without events.
  state.counters["vs_at_frame_0"] = spread_ns / together_ns;
  state.counters["vs_no_event"] = spread_ns / sounding_ns;
}
BENCHMARK(BM_NoteBurst)->UseManualTime()->Unit(benchmark::kMicrosecond);

/// Voices sounding now, release tails included.
std::size_t sounding_voices(SynthPlugin& plugin) {
  std::size_t n = 0;
  for (const auto& key : *plugin.engine().voices)
    for (const auto& osc : key)
      for (const auto& slot : osc) n += slot.active ? 1 : 0;
  return n;
}

void BM_NoteOnBurst(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  HostBlocks h(false);
  std::vector<fw::NoteEvent> burst;
  for (std::uint32_t k = 0; k < count; ++k)
    burst.push_back({fw::NoteEventKind::NoteOn, 0, std::uint8_t(40 + k), 0, -1, 0.8f});
  double burst_ns = 0.0, held_ns = 0.0;
  for (auto _ : state) {
    const auto ns = static_cast<double>(h.run_block(burst, {}));
    burst_ns += ns;
    state.SetIterationTime(ns * 1e-9);
    state.PauseTiming();
    held_ns += static_cast<double>(h.run_block({}, {}));
    h.silence();
    state.ResumeTiming();
  }
  state.counters["vs_held"] = burst_ns / held_ns;
}
BENCHMARK(BM_NoteOnBurst)->Arg(8)->Arg(32)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_NoteStream(benchmark::State& state) {
  const auto per_block = static_cast<std::uint32_t>(state.range(0));
  HostBlocks h(false);
  std::vector<fw::NoteEvent> events;
  std::uint32_t step = 0;
  const auto next_block = [&] {
    events.clear();
    for (std::uint32_t n = 0; n < per_block; ++n, ++step) {
      // Keys 36..95 up and down; each note lasts 32 frames.
      const std::uint32_t walk = step % 120;
      const auto key = static_cast<std::uint8_t>(36 + (walk < 60 ? walk : 119 - walk));
      const std::uint32_t at = n * (BLOCK / per_block) / 2;
      events.push_back({fw::NoteEventKind::NoteOn, 0, key, at, -1, 0.8f});
      events.push_back({fw::NoteEventKind::NoteOff, 0, key, at + 32, -1, 0.0f});
    }
    std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.timing < b.timing; });
    return static_cast<double>(h.run_block(events, {}));
  };
  // A warm-up until the tails pile up no further; as many voices as it leaves sounding, held, are
  // what the stream's sounding voices cost by themselves.
  double warm = 0.0;
  for (int b = 0; b < 400; ++b) {
    next_block();
    warm += static_cast<double>(sounding_voices(h.plugin()));
  }
  HostBlocks held(false);
  held.hold(0, std::min<std::size_t>(std::max<std::size_t>(std::lround(warm / 400.0), 1), 128));
  double stream_ns = 0.0, held_ns = 0.0, voices = 0.0, blocks = 0.0;
  for (auto _ : state) {
    const double ns = next_block();
    stream_ns += ns;
    state.SetIterationTime(ns * 1e-9);
    state.PauseTiming();
    voices += static_cast<double>(sounding_voices(h.plugin()));
    blocks += 1.0;
    held_ns += static_cast<double>(held.run_block({}, {}));
    state.ResumeTiming();
  }
  state.counters["voices"] = voices / blocks;
  state.counters["budget_pct"] = 100.0 * stream_ns / blocks / BUDGET_NS;
  state.counters["vs_sounding"] = stream_ns / held_ns;
}
BENCHMARK(BM_NoteStream)->Arg(1)->Arg(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_AutomatedSession(benchmark::State& state) {
  const char* env = std::getenv("QLR_BENCH_SESSION_SECONDS");
  const double seconds = env ? std::atof(env) : 10.0;
  const auto blocks = static_cast<std::uint64_t>(nan_max(seconds, 0.1) * RATE / BLOCK);
  for (auto _ : state) {
    HostBlocks h(true);
    h.hold(40, 44);
    std::mt19937 random(66);
    std::uint64_t worst = 0, over = 0, loaded = 0, total = 0;
    std::vector<std::uint64_t> minute_worst;
    const std::uint64_t per_minute = static_cast<std::uint64_t>(60.0 * RATE / BLOCK);
    std::uint64_t this_minute = 0;
    for (std::uint64_t b = 0; b < blocks; ++b) {
      std::array<HostBlocks::Cut, 4> cuts;
      for (int n = 0; n < 4; ++n) {
        framework::Param& p = automated(h, 1 + static_cast<int>(random() % 4));
        cuts[n] = {1 + static_cast<std::uint32_t>(random() % (BLOCK - 1)), &p, automation_value(b + n * 37)};
      }
      std::sort(cuts.begin(), cuts.end(), [](const auto& a, const auto& c) { return a.at < c.at; });
      const std::uint64_t ns = h.run_block({}, cuts);
      worst = std::max(worst, ns);
      this_minute = std::max(this_minute, ns);
      over += ns > BUDGET_NS ? 1 : 0;
      loaded += ns > 0.7 * BUDGET_NS ? 1 : 0;
      total += ns;
      if ((b + 1) % per_minute == 0) {
        minute_worst.push_back(this_minute);
        this_minute = 0;
      }
    }
    state.SetIterationTime(static_cast<double>(total) * 1e-9 / static_cast<double>(blocks));
    state.counters["worst_ms"] = static_cast<double>(worst) * 1e-6;
    state.counters["over_budget_pct"] = 100.0 * static_cast<double>(over) / static_cast<double>(blocks);
    state.counters["over_0.7_pct"] = 100.0 * static_cast<double>(loaded) / static_cast<double>(blocks);
    for (std::size_t m = 0; m < minute_worst.size(); ++m)
      state.counters["worst_ms_min" + std::to_string(m + 1)] = static_cast<double>(minute_worst[m]) * 1e-6;
  }
}
BENCHMARK(BM_AutomatedSession)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qlr::core
