// Engine load: how many seconds of audio one core renders per second at 48 kHz (the "rt" counter),
// for a light patch, a dense unison wavetable patch, a full keyboard, the dense patch through the
// whole effect chain with two LFOs routed, and the full instrument (every key, every oscillator with
// seven sub-voices, morphing). Each block is one run of frames without an event between them,
// rendered with one render_frames call.
//
// Beside each case runs a bare oscillator kernel over the same sub-voices: every sub-voice's left
// and right f64 phases each read in their own lane, with the level choice and morph pair of its
// frequency, the engine's own side-by-side read at its fastest (the counters "kernel_rt" and
// "engine_to_kernel", the kernel's real-time factor over the engine's).

#include <benchmark/benchmark.h>

#include <time.h>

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

double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

/// Every sub-voice of a scenario as two lanes (left, right), in batches of the lane capacity.
std::vector<std::unique_ptr<LaneBatch>> kernel_lanes(const Scenario& s, const SynthEngine& e) {
  std::vector<std::unique_ptr<LaneBatch>> batches;
  const WavetableBank* bank = s.wavetable ? e.user_banks[0].get() : nullptr;
  for (std::size_t n = 0; n < s.notes; ++n) {
    const std::size_t key = s.notes >= 128 ? n : 48 + (n * 7) % 40;
    for (std::size_t o = 0; o < s.oscillators; ++o) {
      const MipFrame* first = bank ? &bank->frames[31] : &(*e.builtin_tables)[o % 4];
      const MipFrame* second = bank ? &bank->frames[32] : first;
      for (std::uint32_t k = 0; k < s.unison; ++k) {
        const float pos = s.unison > 1 ? 2.0f * static_cast<float>(k) / static_cast<float>(s.unison - 1) - 1.0f : 0.0f;
        const double f = 432.0 * std::exp2((static_cast<double>(key) - 69.0) / 12.0 + static_cast<double>(o) - 1.0) *
                         std::exp2(6.0 * pos / 1200.0);
        const MipChoice c = mip_choice(f, kRate);
        for (int side = 0; side < 2; ++side) {
          if (batches.empty() || batches.back()->count == LANE_CAP) batches.push_back(std::make_unique<LaneBatch>());
          LaneBatch& b = *batches.back();
          const std::size_t l = b.count++;
          b.frames = RENDER_CHUNK;
          b.phase[l] = 0.1 * static_cast<double>(k) + 0.3 * side;
          b.inc[l] = f / kRate;
          const std::size_t richer = c.blend != 0.0f ? c.level - 1 : c.level;
          b.rows[0][l] = first->levels[c.level].data();
          b.rows[1][l] = first->levels[richer].data();
          b.rows[2][l] = second->levels[c.level].data();
          b.rows[3][l] = second->levels[richer].data();
          b.blend[l] = c.blend;
          b.rich[l] = c.blend != 0.0f;
          b.second[l] = bank != nullptr;
          b.alias_l[l] = b.alias_r[l] = b.weight[l] = b.pan_l[l] = b.pan_r[l] = 1.0f;
          for (std::size_t j = 0; j < RENDER_CHUNK; ++j) b.morph[j][l] = bank ? 0.5f + 0.01f * static_cast<float>(j) : 0.0f;
        }
      }
    }
  }
  return batches;
}

/// The kernel's real-time factor over the scenario's sub-voices, from about a fifth of a second.
double kernel_rt(const Scenario& s, const SynthEngine& e) {
  auto batches = kernel_lanes(s, e);
  const LaneKernel kernel = best_lane_kernel();
  float sink = 0.0f;
  std::size_t frames = 0;
  const double start = thread_seconds();
  double spent = 0.0;
  while (spent < 0.2) {
    for (auto& b : batches) {
      kernel(*b);
      sink += b->out_l[0][RENDER_CHUNK - 1];
    }
    frames += RENDER_CHUNK;
    spent = thread_seconds() - start;
  }
  benchmark::DoNotOptimize(sink);
  return static_cast<double>(frames) / kRate / spent;
}

void run(benchmark::State& state, const Scenario& s, bool frame_by_frame = false) {
  auto e = make_engine(s);
  const BlockControls controls = controls_for(s);
  float sink = 0.0f;
  std::uint64_t blocks = 0;
  std::vector<RenderedFrame> frames(kBlock);
  const double start = thread_seconds();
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
  const double engine_rt = static_cast<double>(blocks * kBlock) / kRate / (thread_seconds() - start);
  benchmark::DoNotOptimize(sink);
  state.counters["rt"] =
      benchmark::Counter(static_cast<double>(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
  const double kernel = kernel_rt(s, *e);
  state.counters["kernel_rt"] = kernel;
  state.counters["engine_to_kernel"] = kernel / engine_rt;
}

void BM_OneNoteOneOscillator(benchmark::State& state) { run(state, {1, 1, 1, false}); }
void BM_SixteenNotesUnisonWavetable(benchmark::State& state) { run(state, {16, 4, 7, true}); }
void BM_FullKeyboard(benchmark::State& state) { run(state, {128, 4, 1, false}); }
void BM_UnisonWavetableWithEffects(benchmark::State& state) { run(state, {16, 4, 7, true, true}); }
void BM_FullInstrument(benchmark::State& state) { run(state, {128, 4, 7, true}); }
// The dense patch with render_sample called once per frame, as a caller that does not render runs.
void BM_SixteenNotesUnisonWavetableFrameByFrame(benchmark::State& state) { run(state, {16, 4, 7, true}, true); }

BENCHMARK(BM_OneNoteOneOscillator);
BENCHMARK(BM_SixteenNotesUnisonWavetable);
BENCHMARK(BM_FullKeyboard);
BENCHMARK(BM_UnisonWavetableWithEffects);
BENCHMARK(BM_FullInstrument);
BENCHMARK(BM_SixteenNotesUnisonWavetableFrameByFrame);

}  // namespace
}  // namespace qlr::engine
