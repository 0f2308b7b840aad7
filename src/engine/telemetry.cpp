/*
 * Turns the audio thread's state into figures the editor can read, each written as a relaxed
 * atomic store, so values read together may come from different blocks. Once per block one sweep
 * over the active slots counts them, averages their phase, finds the loudest envelope and gathers
 * the strongest partials. That list passes through the tail hold before it is stored and its
 * roughness taken. Partial amplitudes are estimates from envelope, gains and closed-form magnitude
 * curves, not measurements of the audio. Once per frame a separate path fills the history ring and
 * the stream chunk, and PublishState carries what must last between calls.
 */
#include "engine/telemetry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/key_log.hpp"
#include "engine/synth_engine.hpp"

namespace qlr::engine {

namespace {

// NaN fails the first comparison and comes out as 0.
float clamp01(float v) noexcept { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// A length of 0 counts as 1, so a stage without duration never divides by zero.
float per_length(std::uint32_t count, std::uint32_t length) noexcept {
  return static_cast<float>(count) / static_cast<float>(std::max<std::uint32_t>(length, 1));
}

/// -1 idle, 0..1 attack, 1..2 decay, 2.5 sustain, 3..4 release.
float envelope_position(const EnvelopeState& s, const EnvelopeTiming& t) noexcept {
  // The whole part names the stage and the fraction its progress: a counter of 240 in a 480-sample
  // attack gives 0.5, the same in a decay 1.5. The slot sweep in publish_engine_state uses the
  // same scale.
  switch (s.stage) {
    case EnvelopeStage::kAttack:
      return per_length(s.counter, t.attack);
    case EnvelopeStage::kDecay:
      return 1.0f + per_length(s.counter, t.decay);
    case EnvelopeStage::kSustain:
      return 2.5f;
    case EnvelopeStage::kRelease:
      return 3.0f + per_length(s.counter, t.release);
    case EnvelopeStage::kIdle:
      break;
  }
  return -1.0f;
}

/// Magnitude of the filter stage at frequency `f`, before the wet mix.
double filter_response(const fx::FilterStage& filter, double f) noexcept {
  // The curves work on j, the frequency relative to the cutoff, and share k, the two-pole
  // denominator. At the cutoff j is 1 and k is 1/q, so a low-pass with q = 2 gives 1/0.5 = 2. The
  // floors on cutoff, j, q and k keep every division finite.
  const double c = std::max(static_cast<double>(filter.cutoff()), 1.0);
  const double res = filter.resonance();
  const double j = std::max(f / c, 0.0001);
  const double q = std::max(res, 0.1);
  const double k = std::max(std::sqrt((1.0 - j * j) * (1.0 - j * j) + (j / q) * (j / q)), 1e-6);
  // Maps resonance 0.5..10 onto 0..1 for the ladder, comb and formant shapes.
  const double r = std::clamp((res - 0.5) / 9.5, 0.0, 1.0);
  switch (filter.active_kind()) {
    case fx::FilterType::kHp12:
      return j * j / k;
    case fx::FilterType::kBp12:
      return std::min((j / q) / k, 1.0);
    case fx::FilterType::kLp24:
      // Two equal two-pole stages in series, hence the square.
      return (1.0 / k) * (1.0 / k);
    case fx::FilterType::kHp24:
      return (j * j / k) * (j * j / k);
    case fx::FilterType::kNotch:
      return std::fabs(1.0 - j * j) / k;
    case fx::FilterType::kPeak12:
      return (1.0 + j * j) / k;
    case fx::FilterType::kLadderLp24:
    case fx::FilterType::kAcid18: {
      // The exponent is the number of one-pole stages, each 1/sqrt(2) at the cutoff. The bump
      // peaks there at 1 + 2.5r: four poles at full resonance give 3.5 * 0.25 = 0.875.
      const double p = filter.active_kind() == fx::FilterType::kLadderLp24 ? 4.0 : 3.0;
      const double bump = 1.0 + 2.5 * r / (1.0 + 9.0 * (1.0 - j * j) * (1.0 - j * j));
      return bump * std::pow(1.0 / std::sqrt(1.0 + j * j), p);
    }
    case fx::FilterType::kCombPlus:
    case fx::FilterType::kCombMinus: {
      // The feedback runs from 0.55 to 0.98. A positive b peaks at whole multiples of the cutoff,
      // a negative one halfway between them, where the cosine is -1.
      double b = 0.43 * r + 0.55;
      if (filter.active_kind() == fx::FilterType::kCombMinus) b = -b;
      const double den = std::max(1.0 + b * b - 2.0 * b * std::cos(2.0 * std::numbers::pi * j), 0.0001);
      return (1.0 - 0.35 * std::fabs(b)) / std::sqrt(den);
    }
    case fx::FilterType::kFormant: {
      // The three vowel bands at the cutoff's place in the vowel table, each a band-pass peak held
      // to 1, weighted as the stage mixes them.
      const double bq = 1.0 / (10.0 * r + 4.0);
      double sum = 0.0;
      for (const fx::FormantBand& band : fx::formant_bands(static_cast<float>(c))) {
        const double jk = std::max(f / std::max(static_cast<double>(band.frequency), 1.0), 0.0001);
        const double den =
            std::max(std::sqrt((1.0 - jk * jk) * (1.0 - jk * jk) + (jk * bq) * (jk * bq)), 1e-6);
        // The same band-pass form as kBp12, with bq in the place of 1/q; its q runs from 4 to 14.
        sum += static_cast<double>(band.gain) * std::min(jk * bq / den, 1.0);
      }
      return 1.4 * sum;
    }
    case fx::FilterType::kLp12:
      // Leaves for the shared low-pass return below, which also serves a kind without a case of
      // its own.
      break;
  }
  return 1.0 / k;
}

/// The chorus's shimmer on harmonic `n`: its sweep, as deep and as wet as the chorus is, as far as it
/// reaches the visuals.
double chorus_shimmer(const fx::ChorusStage& chorus, unsigned n) noexcept {
  const double p = chorus.previs_level();
  if (!chorus.switched_on() || !(p > 0.001)) return 1.0;
  // The 0.21 cycle step per harmonic keeps the harmonics from swelling together. With level, depth
  // and mix at 1 the factor runs from 0.55 to 1.45.
  const double sweep = std::sin(2.0 * std::numbers::pi * (0.21 * n + static_cast<double>(chorus.phase())));
  return 1.0 + p * chorus.smoothed_depth() * 0.45 * chorus.smoothed_mix() * sweep;
}

/// Magnitude of the tone tilt at frequency `f`.
double tone_response(float smoothed_tone, double f) noexcept {
  // A setting of 0.5 is neutral and returns 1. Otherwise the magnitude moves from 1/g at low
  // frequencies to g at high ones, with a one-pole transition around 700 Hz: a setting of 1 gives
  // g of about 2, so lows are halved and highs doubled.
  const double t = (static_cast<double>(smoothed_tone) - 0.5) * 2.0;
  if (std::fabs(t) <= 0.001) return 1.0;
  const double g = std::pow(10.0, 0.3 * t);
  const double o = f / 700.0;
  const double p = 1.0 + o * o;
  const double re = (1.0 / g - g) / p + g;
  const double im = o * (g - 1.0 / g) / p;
  return std::sqrt(re * re + im * im);
}

/// Harmonic weight of harmonic `n` (1..5) of the slot's wave; 0 skips the harmonic.
float harmonic_weight(const SynthEngine& e, const OscConfig& r, const VoiceSlot& s, unsigned n) noexcept {
  const std::uint32_t kind = r.wavetable_idx;
  // Kinds 4 to 7 select user banks 0 to 3. When the bank is absent, the switch below falls to its
  // default and only the fundamental sounds.
  if (kind >= 4 && kind <= 7 && e.user_banks[kind - 4]) {
    const auto& profiles = e.user_banks[kind - 4]->profiles;
    if (profiles.empty()) return 0.0f;
    if (profiles.size() == 1) return profiles[0][n - 1];
    // A started slot holds NaN here until it has a smoothed position, so the configured position
    // stands in.
    const float m = clamp01(std::isfinite(s.wt_pos) ? s.wt_pos : r.wt_pos);
    const float t = static_cast<float>(profiles.size() - 1) * m;
    // Capping i at size - 2 keeps i + 1 inside the table; the returns above matter because that
    // subtraction would wrap for fewer than two profiles. With five profiles, m = 0.6 gives t =
    // 2.4, a 0.4 mix from profile 2 to 3, and m = 1 gives i = 3 with a full step to profile 4.
    const std::size_t i = std::min(profiles.size() - 2, static_cast<std::size_t>(t));
    const float a = profiles[i][n - 1];
    return a + (t - static_cast<float>(i)) * (profiles[i + 1][n - 1] - a);
  }
  const auto fn = static_cast<float>(n);
  switch (kind) {
    case 1:
      return 1.0f / fn;
    case 2:
      return n % 2 == 1 ? 1.0f / fn : 0.0f;
    case 3:
      return n % 2 == 1 ? 1.0f / (fn * fn) : 0.0f;
    case 8:
      return 0.35f;
    default:
      return n == 1 ? 1.0f : 0.0f;
  }
}

/// Adds the partials of one active slot whose envelope estimate is `v`.
void add_slot_partials(const SynthEngine& e, PartialList& list, std::size_t key, std::size_t osc,
                       const OscConfig& r, const VoiceSlot& s, float v) noexcept {
  // Only this product is held to 0..1; the factors applied per harmonic below can still lift a
  // partial above 1.
  const float amplitude = clamp01(v * r.gain * s.level * e.osc_mod_levels[osc] * e.master_level);
  // The follow chain starts with an empty visited mask. Fine tuning and pitch offset add up in
  // cents, 1200 to the octave.
  const double fundamental = resolve_follow_frequency(e, key, osc, 0) *
                             std::exp2((static_cast<double>(r.fine_tuning) + r.pitch_offset) / 1200.0) *
                             e.osc_pitch_ratios[osc] * e.viva_ratios[osc];
  const float wet = e.filter.wet_level();
  for (unsigned n = 1; n <= 5; ++n) {
    const double f = fundamental * n;
    // Ends the loop instead of skipping, since higher harmonics lie further above the ceiling. The
    // negated test also stops on a NaN frequency.
    if (!(f <= PARTIAL_CEILING_HZ)) break;
    const float w = harmonic_weight(e, r, s, n);
    if (!(w > 0.0f)) continue;
    double u = 1.0;
    // Blends the filter's response with the dry 1: wet 0.5 and response 0.2 give 0.6. The cap at
    // 1.2 limits how far resonance can lift a partial.
    if (wet > 0.0001f) u = 1.0 + wet * (std::clamp(filter_response(e.filter, f), 0.0, 1.2) - 1.0);
    const double a =
        chorus_shimmer(e.chorus, n) * tone_response(e.tone.smoothed_tilt(), f) * u * amplitude * w * e.excite;
    insert_partial(list, {static_cast<float>(a), static_cast<float>(f)});
  }
}

/// Keeps the last loud list while a reverb or delay tail that feeds the visuals rings on.
void hold_partials(SynthEngine& e, PublishState& p, PartialList& list) noexcept {
  float total = 0.0f;
  for (const Partial& q : list) total += q.amplitude;
  const float tail = e.visual_out_level;
  if (total > 0.0001f) {
    // held_total is a sinking threshold, not the exact loudness of the held list. A quieter list
    // leaves the held one alone but lowers the bar by 0.1 percent per block: from 1.0 it is near
    // 0.905 after 100 blocks, and a list that loud then takes over.
    if (total >= p.held_total) {
      p.held = list;
      // The visual level at capture is what the later tail is measured against; its floor keeps
      // the division below finite.
      p.held_reference = std::max(tail, 0.0001f);
      p.held_total = total;
    } else {
      p.held_total *= 0.999f;
    }
    return;
  }
  // Without sounding partials the threshold sinks ten times faster, so a quieter sound can soon
  // replace the held list.
  p.held_total *= 0.99f;
  const BlockControls& c = e.controls;
  const bool tail_feeds = (c.reverb_on && c.reverb_previs) || (c.delay_on && c.delay_previs);
  if (tail_feeds && tail > 0.001f) {
    // The held list follows the tail's level: captured at 0.5 with the tail now at 0.1, every
    // amplitude is scaled by 0.2.
    const float scale = std::clamp(tail / p.held_reference, 0.0f, 1.2f);
    list = p.held;
    for (Partial& q : list) q.amplitude *= scale;
  }
}

}  // namespace

// Entries from the insertion point on shift down one place, starting at the end so that none is
// overwritten before it is copied. The strict comparison leaves equals in arrival order: 0.5 put
// into 0.9, 0.5, 0.5, 0.1 lands last and pushes out the 0.1.
void insert_partial(PartialList& list, Partial p) noexcept {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (p.amplitude > list[i].amplitude) {
      for (std::size_t j = list.size() - 1; j > i; --j) list[j] = list[j - 1];
      list[i] = p;
      return;
    }
  }
}

float partial_roughness(const PartialList& list) noexcept {
  double sum_d = 0.0, sum_w = 0.0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      if (!(list[i].amplitude > 0.0f && list[j].amplitude > 0.0f)) continue;
      const double lo = std::min(list[i].frequency, list[j].frequency);
      const double hi = std::max(list[i].frequency, list[j].frequency);
      // Scales the distance by a bandwidth that grows with the lower frequency. For 440 and 466 Hz
      // d is about 0.22, where the difference of exponentials peaks near 0.18; dividing by 0.18 at
      // the end makes that roughness 1. Equal frequencies give 0.
      const double d = 0.24 / (0.021 * lo + 19.0) * (hi - lo);
      const double w = static_cast<double>(list[i].amplitude) * list[j].amplitude;
      sum_d += w * (std::exp(-3.5 * d) - std::exp(-5.75 * d));
      sum_w += w;
    }
  }
  // Dividing by the summed weights makes the result independent of overall loudness, so pairs too
  // faint to divide by count as smooth.
  if (!(sum_w > 1e-9)) return 0.0f;
  return static_cast<float>(std::clamp(sum_d / sum_w / 0.18, 0.0, 1.0));
}

void publish_engine_state(SynthEngine& e, float left, float right) noexcept {
  EngineShared& sh = *e.shared;
  PublishState& p = *e.publish_state;
  constexpr auto relaxed = std::memory_order_relaxed;

  for (std::size_t i = 0; i < PUBLISHED_SOURCES; ++i)
    sh.mod_sources[i].store(e.mod_source_values[i], relaxed);
  sh.tempo_used.store(e.controls.tempo, relaxed);
  for (std::size_t i = 0; i < LFO_COUNT; ++i) {
    // Adds the configured phase and drops whole cycles: 0.75 + 0.5 becomes 0.25.
    const double phase = e.lfo_phases[i] + static_cast<double>(e.controls.lfos[i].phase);
    sh.lfo_positions[i].store(static_cast<float>(phase - std::trunc(phase)), relaxed);
  }
  // Starts at 1 because position 0 comes from the loudest slot found in the sweep.
  for (std::size_t i = 1; i < ENVELOPE_COUNT; ++i)
    sh.env_positions[i].store(envelope_position(e.global_envelopes[i], e.envelope_timings[i]), relaxed);

  std::uint64_t count = 0;
  double phase_sum = 0.0;
  float best_level = 0.0f, best_position = -1.0f;
  PartialList list{};
  for (std::size_t key = 0; key < NUM_KEYS; ++key) {
    for (std::size_t osc = 0; osc < OSCILLATORS; ++osc) {
      for (const VoiceSlot& s : (*e.voices)[key][osc]) {
        if (!s.active) continue;
        ++count;
        phase_sum += s.phase_l[0];
        const OscConfig& r = osc_settings(e, key, osc);
        const EnvelopeTiming& t = e.envelope_timings[std::min<std::size_t>(r.env_src, 3)];
        float v = s.stage_level;
        if (s.releasing()) {
          // The length is the current setting, which may have become shorter since the release
          // began, hence the limit of 1. With 120 of 480 samples left, rest is 0.25 and the
          // position 3.75; an exponent of 2 scales the level by 0.0625.
          const float rest = std::min(per_length(s.release_left, t.release), 1.0f);
          v *= std::fabs(t.curve_r) < 0.001f ? rest : std::pow(rest, t.exp_r);
          if (v > best_level) best_level = v, best_position = 3.0f + (1.0f - rest);
        } else if (v > best_level) {
          best_level = v;
          best_position = s.stage == 0   ? per_length(s.stage_count, t.attack)
                          : s.stage == 1 ? 1.0f + per_length(s.stage_count, t.decay)
                                         : 2.5f;
        }
        // A slot kept out of the partials, such as a disabled oscillator running as a modulator,
        // still counts towards the slot figures above.
        if (r.enabled && r.cymatics_source != CymaticsSource::kNone)
          add_slot_partials(e, list, key, osc, r, s, v);
      }
    }
  }
  // Must run before the list is stored and its roughness computed, so both describe the held tail.
  hold_partials(e, p, list);

  if (debug_keys_enabled() && sweep_line_due()) {
    if (KeyLogWriter* log = debug_key_log()) log_voice_sweep(*log, e, count);
  }

  sh.active_slots.store(count, relaxed);
  sh.last_output[0].store(left, relaxed);
  sh.last_output[1].store(right, relaxed);
  sh.mean_phase.store(count > 0 ? static_cast<float>(phase_sum / static_cast<double>(count)) : 0.0f, relaxed);
  for (std::size_t i = 0; i < PARTIAL_COUNT; ++i) sh.partials[i].store(list[i], relaxed);
  // Stays at -1 when no slot has a level above 0.
  sh.env_positions[0].store(best_position, relaxed);
  sh.roughness.store(partial_roughness(list), relaxed);
}

void push_visual_sample(SynthEngine& e, float x, float y, float z) noexcept {
  EngineShared& sh = *e.shared;
  PublishState& p = *e.publish_state;
  // After the step, history_pos names the oldest frame, which the snapshot below relies on.
  p.history[p.history_pos] = {x, y, z};
  p.history_pos = (p.history_pos + 1) % HISTORY_FRAMES;
  ++p.history_frames;

  if (sh.stream_on.load(std::memory_order_relaxed)) {
    const float triple[3] = {x, y, z};
    fill_chunk_frame(sh, stream_lane(sh), p.stream, triple, STREAM_CHUNK_FRAMES);
  } else {
    stop_chunk_fill(sh, stream_lane(sh), p.stream);
  }

  if (p.history_frames >= SNAPSHOT_INTERVAL) {
    // Reset before a buffer is asked for: when the free queue is empty, this snapshot is skipped
    // and the next try comes a full interval later.
    p.history_frames = 0;
    HistorySnapshot* snapshot = nullptr;
    if (!sh.history_free.try_pop(snapshot)) return;
    // Unrolls the ring into time order, oldest first: with four frames and history_pos 1 the order
    // is 1, 2, 3, 0.
    const auto split = p.history.begin() + static_cast<std::ptrdiff_t>(p.history_pos);
    const auto next = std::copy(split, p.history.end(), snapshot->begin());
    std::copy(p.history.begin(), split, next);
    // A buffer the filled queue does not take goes back towards the free queue, so the pool does
    // not lose it.
    if (!sh.history_filled.try_push(snapshot)) hand_on(sh, sh.history_free, snapshot);
  }
}

float read_shared_control(const SynthEngine& e) noexcept {
  return e.shared->tempo.load(std::memory_order_relaxed);
}

}  // namespace qlr::engine
