// Engine load: how many seconds of audio one core renders per second at 48 kHz (the "rt" counter),
// for a light patch, a dense unison wavetable patch, a full keyboard, and the dense patch through
// the whole effect chain with two LFOs routed. Each block is one run of frames without an event
// between them, rendered with one render_frames call.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "common/denormals.hpp"
#include "engine/notes.hpp"
#include "engine/synth_engine.hpp"

namespace qlr::engine {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 256;

struct Scenario {
  std::size_t notes;
  std::size_t oscillators;
  std::uint32_t unison;
  bool wavetable;
  bool effects = false;  ///< filter, chorus, delay and reverb on; two LFOs to cutoff and wave position
};

BlockControls controls_for(const Scenario& s) {
  BlockControls c;
  if (s.effects) {
    c.filter_on = c.chorus_on = c.delay_on = c.reverb_on = true;
    c.lfos[0].rate = 0.5f;
    c.lfos[1].rate = 0.2f;
  }
  return c;
}

std::unique_ptr<SynthEngine> make_engine(const Scenario& s) {
  auto e = synth_engine_new();
  engine_set_sample_rate(*e, kRate);
  if (s.wavetable) {
    // 64 frames that move from a sine toward a bright pulse.
    std::vector<float> samples(64 * CYCLE_LEN);
    for (std::size_t f = 0; f < 64; ++f)
      for (std::size_t j = 0; j < CYCLE_LEN; ++j) {
        const double ph = 2.0 * 3.141592653589793 * static_cast<double>(j) / CYCLE_LEN;
        samples[f * CYCLE_LEN + j] = static_cast<float>(std::sin(ph) + (f / 63.0) * std::sin(5 * ph) * 0.5);
      }
    e->user_banks[0] = build_wavetable_bank(samples);
  }
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    OscConfig& c = e->quick_set[o];
    c.enabled = o < s.oscillators;
    c.unison_voices = s.unison;
    c.wavetable_idx = s.wavetable ? 4 : static_cast<std::uint32_t>(o % 4);
    c.octave = static_cast<std::int32_t>(o) - 1;
  }
  if (s.effects) {
    ModMatrix routes{};
    routes[0] = {1, 48, 0.5f, true, 0};  // LFO 1 -> filter cutoff
    for (std::uint16_t o = 0; o < 4; ++o)
      routes[1 + o] = {2, static_cast<std::uint16_t>(12 * o + 1), 0.4f, true, 0};
    set_mod_routes(*e, routes);
  }
  set_envelope_params(*e, controls_for(s));
  for (std::size_t n = 0; n < s.notes; ++n) {
    const auto key = static_cast<std::uint8_t>(s.notes >= 128 ? n : 48 + (n * 7) % 40);
    handle_note_event(*e, NoteInput{static_cast<std::uint8_t>(NoteKind::kNoteOn), key, 0.8f});
  }
  return e;
}

void run(benchmark::State& state, const Scenario& s, bool frame_by_frame = false) {
  auto e = make_engine(s);
  const BlockControls controls = controls_for(s);
  float sink = 0.0f;
  std::uint64_t blocks = 0;
  std::vector<RenderedFrame> frames(kBlock);
  for (auto _ : state) {
    ScopedFlushToZero ftz;
    if (s.wavetable) {
      const float morph = 0.5f + 0.5f * std::sin(static_cast<float>(blocks) * 0.05f);
      for (OscConfig& c : e->quick_set) c.wt_pos = morph;
    }
    set_envelope_params(*e, controls);
    if (frame_by_frame) {
      for (std::size_t i = 0; i < kBlock; ++i) {
        const Frame f = render_sample(*e);
        sink += f.l + f.r;
      }
    } else {
      render_frames(*e, frames);
      for (const RenderedFrame& f : frames) sink += f.out.l + f.out.r;
    }
    ++blocks;
  }
  benchmark::DoNotOptimize(sink);
  state.counters["rt"] =
      benchmark::Counter(static_cast<double>(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_OneNoteOneOscillator(benchmark::State& state) { run(state, {1, 1, 1, false}); }
void BM_SixteenNotesUnisonWavetable(benchmark::State& state) { run(state, {16, 4, 7, true}); }
void BM_FullKeyboard(benchmark::State& state) { run(state, {128, 4, 1, false}); }
void BM_UnisonWavetableWithEffects(benchmark::State& state) { run(state, {16, 4, 7, true, true}); }
// The dense patch with render_sample called once per frame, as a caller that does not render runs.
void BM_SixteenNotesUnisonWavetableFrameByFrame(benchmark::State& state) { run(state, {16, 4, 7, true}, true); }

BENCHMARK(BM_OneNoteOneOscillator);
BENCHMARK(BM_SixteenNotesUnisonWavetable);
BENCHMARK(BM_FullKeyboard);
BENCHMARK(BM_UnisonWavetableWithEffects);
BENCHMARK(BM_SixteenNotesUnisonWavetableFrameByFrame);

}  // namespace
}  // namespace qlr::engine
