/*
 * Starts, revives and releases the slots that sound, and works out the frequency each oscillator
 * plays at. Edits enter through apply_quick_change_to_voices, which stores the change and then
 * starts whatever now has to sound: on the one fixed key in fixed mode, otherwise on the keys
 * marked as sounding. A disabled oscillator still gets slots while another needs it as a
 * modulator. Slot state rests on two fields: active marks a slot in use, and a release_left above
 * 0 marks it as releasing. Paths that may change slots set voice_activity.
 */
#include "engine/voice.hpp"

#include <cmath>
#include <limits>

#include "common/numeric.hpp"
#include "engine/synth_engine.hpp"

namespace qlr::engine {

// Keeps the fractional part, so unison sub-voices start spread over the period instead of in step:
// from x = 0 the first three phases are 0, 0.618 and 0.236.
std::array<double, MAX_UNISON> unison_phases(double x) noexcept {
  std::array<double, MAX_UNISON> phases{};
  for (std::size_t k = 0; k < MAX_UNISON; ++k) {
    const double v = x + static_cast<double>(k) * 0.61803398875;
    phases[k] = v - std::trunc(v);
  }
  return phases;
}

void start_voice_slot(VoiceSlot& s, float level, float rand_detune, float rand_level, float rand_time,
                      std::uint32_t walk_seed) noexcept {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  s.phase_l = unison_phases(0.0);
  s.phase_r = s.phase_l;
  s.delay_l = nan;
  s.delay_r = nan;
  s.phase_offset = nan;
  // Ratios and pan gains turn NaN together with their emptied keys, so nothing computed for the
  // slot's previous note is taken as current.
  s.detune_ratio.fill(nan);
  s.detune_cents = empty_cache_keys();
  s.fine_ratio = nan;
  s.fine_cents = CACHE_EMPTY;
  s.wt_pos = std::numeric_limits<float>::quiet_NaN();
  s.pan_pos = empty_cache_keys();
  s.pan_gain_l.fill(std::numeric_limits<float>::quiet_NaN());
  s.pan_gain_r.fill(std::numeric_limits<float>::quiet_NaN());
  s.osc_pan_key = CACHE_EMPTY;
  s.mip_cache.clear();
  s.unison_weight.fill(0.0f);
  s.unison_pos.fill(0.0f);
  s.gain = s.pan = s.spread = 0.0f;
  s.target_l = s.target_r = 0.0f;
  // Equal wave kinds with the fade at 1 mean that no crossfade from an earlier wave is under way.
  s.wave_kind = s.prev_wave_kind = 0;
  s.wave_fade = 1.0f;
  s.level = level;
  s.stage_level = 0.0f;
  s.amp = 0.0f;
  s.stage_count = 0;
  s.release_left = 0;
  s.rand_detune = rand_detune;
  s.rand_level = rand_level;
  s.rand_time = rand_time;
  s.drift_walk = 0.0f;
  s.drift_state = walk_seed;
  // Clears a forced fade left by the slot's previous note, which would otherwise go on into the
  // new one.
  s.fade_left = s.fade_total = 0;
  s.stage = 0;
  s.active = 1;
  // A caller that has a host note id must write it after this call.
  s.note_id = -1;
}

// The result is the envelope level times the shares of release and forced fade still left; the
// note level plays no part. Release is measured against the one length passed in, whichever
// envelope the slot uses. A stage level of 0.8 with 300 of 1200 samples left gives 0.2.
float slot_loudness(const VoiceSlot& s, std::uint32_t env1_release) noexcept {
  const float release = s.releasing() ? static_cast<float>(s.release_left) /
                                            static_cast<float>(env1_release < 1 ? 1 : env1_release)
                                      : 1.0f;
  const float fade = s.fade_left > 0 ? static_cast<float>(s.fade_left) /
                                           static_cast<float>(s.fade_total < 1 ? 1 : s.fade_total)
                                     : 1.0f;
  return release * s.stage_level * fade;
}

std::size_t choose_voice_slot(OscVoice& voice, bool stack, std::uint32_t env1_release) noexcept {
  // Slot 0 is returned even if it is still sounding, so the caller restarts it in place.
  if (!stack) {
    voice[1].active = 0;
    voice[2].active = 0;
    return 0;
  }
  for (std::size_t i = 0; i < SLOTS_PER_OSC; ++i)
    if (!voice[i].active) return i;
  std::size_t best = 0;
  float quietest = slot_loudness(voice[0], env1_release);
  for (std::size_t i = 1; i < SLOTS_PER_OSC; ++i) {
    const float l = slot_loudness(voice[i], env1_release);
    // The strict comparison gives a tie to the lowest index.
    if (l < quietest) {
      quietest = l;
      best = i;
    }
  }
  return best;
}

double resolve_follow_frequency(const SynthEngine& e, std::size_t key, std::size_t osc,
                                unsigned visited) noexcept {
  const OscConfig& r = osc_settings(e, key, osc);
  const FixedPitch& fp = e.fixed_pitch[osc];
  // The base frequency is the key's table entry unless something overrides it. In fixed mode the
  // fixed pitch wins once it has a target (last_target is no longer NaN). A key with its own meta
  // settings takes only its frequency override; on other keys the oscillator's fixed flag selects
  // the fixed pitch.
  double b = e.key_tables[osc][key];
  if (e.fixed_mode) {
    if (!std::isnan(fp.last_target)) b = fp.hz_now;
  } else if (e.meta_flags[key]) {
    if (r.frequency_override) b = *r.frequency_override;
  } else if (!std::isnan(fp.last_target) && r.fixed) {
    b = fp.hz_now;
  }
  double f = b;
  const FollowConfig& fc = r.follow;
  const std::int32_t t = fc.target;
  // Each step adds the target's bit to the mask, so circular follows end after at most four steps.
  // If 0 and 1 follow each other, a call for 0 with an empty mask visits 1, then 0 again, and
  // stops there with the base frequency of 0.
  if (fc.mode != FollowMode::kNone && t >= 0 && t <= 3 && (visited & (1u << t)) == 0) {
    const double ft = resolve_follow_frequency(e, key, static_cast<std::size_t>(t), visited | (1u << t));
    const double c = fc.math_constant;
    switch (fc.mode) {
      case FollowMode::kMath:
        switch (fc.math_op) {
          case MathOp::kAdd:
            f = ft + c;
            break;
          case MathOp::kSub:
            // A subtraction larger than the followed frequency ends at 0 Hz, not below.
            f = nan_max(ft - c, 0.0);
            break;
          case MathOp::kMul:
            f = ft * c;
            break;
          case MathOp::kDiv:
            // A divisor near zero passes the followed frequency on unchanged.
            f = std::fabs(c) > 1e-9 ? ft / c : ft;
            break;
          default:
            f = ft;
            break;
        }
        break;
      case FollowMode::kRatio:
        // Ratio terms below 1 count as 1, which also rules out a zero denominator.
        f = ft * static_cast<double>(fc.ratio_num < 1 ? 1 : fc.ratio_num) /
            static_cast<double>(fc.ratio_den < 1 ? 1 : fc.ratio_den);
        break;
      default:
        f = ft;
        break;
    }
  }
  // The octave shift comes last, on top of a followed result: 3/2 of 440 Hz at octave -1 is 660,
  // then 330. A followed frequency already contains its target's own octave.
  return r.octave == 0 ? f : std::ldexp(f, r.octave);
}

namespace {

bool osc_runs(const SynthEngine& e, std::size_t key, std::size_t osc) noexcept {
  return osc_settings(e, key, osc).enabled || osc_needed_as_modulator(e, key, osc);
}

/// An active, releasing slot plays again from a fresh attack at full note level.
void revive_slot(VoiceSlot& s) noexcept {
  // Unlike start_voice_slot this leaves phases, caches, smoothed values and stage_level alone, so
  // the wave runs on from where it is.
  s.stage = 0;
  s.stage_count = 0;
  s.release_left = 0;
  s.level = 1.0f;
}

bool key_sounding(const SynthEngine& e, std::size_t key) noexcept {
  // The keys are packed 32 to a word: key 69 is bit 5 of word 2.
  return (e.shared->sounding_key_bits[key >> 5].load(std::memory_order_relaxed) >> (key & 31)) & 1u;
}

}  // namespace

void start_osc_on_held_keys(SynthEngine& e, std::size_t osc) noexcept {
  e.voice_activity = true;
  if (e.fixed_mode || osc >= OSCILLATORS) return;
  for (std::size_t key = 0; key < NUM_KEYS; ++key) {
    if (!key_sounding(e, key) || !osc_runs(e, key, osc)) continue;
    KeyVoice& kv = (*e.voices)[key];
    bool playing = false;
    // A slot in release does not count as playing, so the oscillator starts anew beside its own
    // tail.
    for (const VoiceSlot& s : kv[osc]) playing = playing || (s.active && !s.releasing());
    if (playing) continue;
    // The new slot takes the level of the first unreleased slot on the same key, to match the note
    // being held; 0.8 serves when there is none.
    float level = 0.8f;
    bool found = false;
    for (std::size_t o = 0; o < OSCILLATORS && !found; ++o)
      for (const VoiceSlot& s : kv[o])
        if (s.active && !s.releasing()) {
          level = s.level;
          found = true;
          break;
        }
    // If no slot is free, slot 0 is taken over. All three are then in release, since a playing one
    // would have skipped the key.
    std::size_t slot = 0;
    for (std::size_t i = 0; i < SLOTS_PER_OSC; ++i)
      if (!kv[osc][i].active) {
        slot = i;
        break;
      }
    start_voice_slot(kv[osc][slot], level, 0.0f, 0.0f, 0.0f, 1);
  }
}

void retrigger_osc_voice(SynthEngine& e, std::size_t osc, const QuickChange& change) noexcept {
  e.voice_activity = true;
  if (change.kind == static_cast<std::uint8_t>(QuickKind::kEnabled)) {
    if (change.small == 0) return;
  } else if (change.kind == static_cast<std::uint8_t>(QuickKind::kModAmount)) {
    if (change.float_value() == 0.0f) return;
    // For a modulation amount the oscillator that must sound is the source named by the change,
    // not the one edited.
    osc = static_cast<std::size_t>(change.index);
  } else {
    return;
  }
  if (osc >= OSCILLATORS || e.fixed_key >= NUM_KEYS) return;
  if (!e.quick_set[osc].enabled && !osc_needed_as_modulator(e, e.fixed_key, osc)) return;
  // The fixed key uses slot 0 of each oscillator.
  VoiceSlot& s = (*e.voices)[e.fixed_key][osc][0];
  if (!s.active) {
    start_voice_slot(s, 1.0f, 0.0f, 0.0f, 0.0f, 1);
  } else if (s.releasing()) {
    revive_slot(s);
  }
}

void start_voices_after_change(SynthEngine& e, std::size_t osc, const OscConfig& record,
                               const QuickChange& change) noexcept {
  // The change's own values decide, not the record's clamped copy: a mode of 9 is stored as 3 yet
  // still asks for the source to sound.
  const auto source = static_cast<std::size_t>(change.index);
  switch (change.kind) {
    case static_cast<std::uint8_t>(QuickKind::kEnabled):
      if (record.enabled) start_osc_on_held_keys(e, osc);
      break;
    case static_cast<std::uint8_t>(QuickKind::kModMode):
      if (source < OSCILLATORS && change.small != 3) start_osc_on_held_keys(e, source);
      break;
    case static_cast<std::uint8_t>(QuickKind::kModAmount):
      if (source < OSCILLATORS && change.float_value() != 0.0f) start_osc_on_held_keys(e, source);
      break;
    case static_cast<std::uint8_t>(QuickKind::kModBypass):
      // Lifting the bypass brings back all of the record's modulators at once, so each other
      // oscillator with a nonzero amount is started.
      if (!record.osc_mod_bypass)
        for (std::size_t j = 0; j < OSCILLATORS; ++j)
          if (j != osc && record.osc_mod_amount[j] != 0.0f) start_osc_on_held_keys(e, j);
      break;
    default:
      break;
  }
}

void apply_quick_change_to_voices(SynthEngine& e, std::size_t osc, const QuickChange& change) noexcept {
  if (osc >= OSCILLATORS) return;
  OscConfig& record = e.quick_set[osc];
  // The record is written first because the code that starts voices tests the stored settings,
  // such as the enabled flag.
  apply_quick_change(change, record);
  if (e.fixed_mode) {
    retrigger_osc_voice(e, osc, change);
    return;
  }
  start_voices_after_change(e, osc, record, change);
}

void set_fixed_mode(SynthEngine& e, bool on) noexcept {
  // Every call comes once a block (once a stretch of one): the unchanged mode starts and ends no
  // slot, so the sounding-key list stands as it is.
  if (e.fixed_mode == on) return;
  e.voice_activity = true;
  e.fixed_mode = on;
  e.shared->fixed_flag.store(on ? 1 : 0, std::memory_order_relaxed);
  if (on) {
    for (EnvelopeState& g : e.global_envelopes) envelope_retrigger(g);
    for (std::size_t l = 0; l < LFO_COUNT; ++l)
      if (e.controls.lfos[l].retrig) e.lfo_phases[l] = 0.0;
    // Without a valid fixed key the mode is still on, but no slot starts.
    if (e.fixed_key >= NUM_KEYS) return;
    for (std::size_t o = 0; o < OSCILLATORS; ++o) {
      if (!e.quick_set[o].enabled && !osc_needed_as_modulator(e, e.fixed_key, o)) continue;
      VoiceSlot& s = (*e.voices)[e.fixed_key][o][0];
      // Only envelope, level and phases are set here; the remaining fields keep what the slot last
      // held, unlike after start_voice_slot.
      if (!s.active) {
        s.active = 1;
        s.stage = 0;
        s.level = 1.0f;
        s.stage_level = 0.0f;
        s.stage_count = 0;
        s.release_left = 0;
        s.phase_l = unison_phases(0.0);
        s.phase_r = s.phase_l;
      } else if (s.releasing()) {
        revive_slot(s);
      }
    }
    return;
  }
  // Global envelopes keep running while keys are held, although the loop below releases the slots
  // of every key.
  if (e.held_count == 0)
    for (EnvelopeState& g : e.global_envelopes) envelope_release(g);
  for (std::size_t key = 0; key < NUM_KEYS; ++key)
    for (std::size_t o = 0; o < OSCILLATORS; ++o) {
      const std::uint32_t release = osc_release_length(e, osc_settings(e, key, o));
      // Slots already in release keep their countdown; writing the full length again would prolong
      // their tails.
      for (VoiceSlot& s : (*e.voices)[key][o])
        if (s.active && !s.releasing()) s.release_left = release;
    }
}

}  // namespace qlr::engine
