/*
 * Turns note, pedal, pressure, bend and controller inputs into changes of the voice slots and of
 * the state that modulation reads. Inputs are dispatched by kind, and controller changes go on to
 * handle_midi_cc. A lifted key either starts its release at once or waits in sustained_keys until
 * a pedal change hands it to release_key. held_count ties these paths together: a note-on raises
 * it, a release lowers it, and at zero the global envelopes release, so a key kept by a pedal
 * still counts.
 */
#include "engine/notes.hpp"

#include <cmath>

#include "common/numeric.hpp"
#include "engine/key_log.hpp"
#include "engine/random.hpp"

namespace qlr::engine {

namespace {

constexpr float SOFT_PEDAL_FACTOR = 0.6f;

// The upper bits of the key pick the 32-bit word and the low five the bit: key 60 is bit 28 of
// word 1. The atomic OR leaves the word's other keys as they are.
void set_sounding_bit(SynthEngine& e, std::size_t key) noexcept {
  e.shared->sounding_key_bits[key >> 5].fetch_or(1u << (key & 31), std::memory_order_relaxed);
}

void clear_sounding_bit(SynthEngine& e, std::size_t key) noexcept {
  e.shared->sounding_key_bits[key >> 5].fetch_and(~(1u << (key & 31)), std::memory_order_relaxed);
}

void release_key_slots(SynthEngine& e, std::size_t key) noexcept {
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    const std::uint32_t release = osc_release_length(e, osc_settings(e, key, o));
    // A nonzero release_left marks a release already running; skipping it keeps a second release
    // from restarting the tail.
    for (VoiceSlot& s : (*e.voices)[key][o])
      if (s.active && s.release_left == 0) s.release_left = release;
  }
}

/// The sustained keys after a pedal change: each one no pedal keeps any more is released.
void release_unheld_sustained(SynthEngine& e) noexcept {
  // In fixed mode the set is emptied without release_key, so no slot starts a release and
  // held_count stays as it is.
  if (e.fixed_mode) {
    e.sustained_keys.reset();
    return;
  }
  for (std::size_t key = 0; key < NUM_KEYS; ++key) {
    if (!e.sustained_keys.test(key)) continue;
    if (e.pedals.sustain || (e.pedals.sostenuto && e.latched_keys.test(key))) continue;
    e.sustained_keys.clear(key);
    release_key(e, key);
  }
}

void note_on(SynthEngine& e, std::size_t key, float value, std::int32_t note_id) noexcept {
  e.voice_activity = true;
  if (key >= NUM_KEYS) return;
  // A velocity that is not a number starts a silent note instead of poisoning the mix.
  float velocity = std::isfinite(value) ? value : 0.0f;
  if (e.pedals.soft) velocity *= SOFT_PEDAL_FACTOR;
  e.note_values.velocity = safe_clamp(velocity, 0.0f, 1.0f);
  // Key 60 maps to 0 and 64 keys span one unit: key 0 gives -0.9375, while key 127 gives 1.047 and
  // is clamped to 1.
  e.note_values.keytrack = safe_clamp((static_cast<float>(key) - 60.0f) / 64.0f, -1.0f, 1.0f);
  e.note_values.random = lcg_unipolar(e.note_random);
  if (debug_keys_enabled()) log_note_on(e, static_cast<std::uint8_t>(key), velocity);
  // Fixed mode takes the note values above but starts no voice and leaves the held keys and
  // held_count alone.
  if (e.fixed_mode) return;

  // The key is struck again while a pedal still keeps its earlier note. Releasing that note first
  // lets its slots fade and takes back its share of held_count before this note adds its own.
  if (e.sustained_keys.test(key)) {
    e.sustained_keys.clear(key);
    release_key(e, key);
  }
  e.held_keys.set(key);
  set_sounding_bit(e, key);
  const std::uint32_t last = e.shared->last_key.load(std::memory_order_relaxed);
  // The low byte holds the key and the bits above it count note-ons, so striking the same key
  // twice still changes the word: 0x23C followed by key 64 becomes 0x340.
  e.shared->last_key.store((last & ~0xFFu) + static_cast<std::uint32_t>(key) + 256u,
                           std::memory_order_relaxed);
  ++e.held_count;
  for (EnvelopeState& g : e.global_envelopes) envelope_retrigger(g);
  for (std::size_t l = 0; l < LFO_COUNT; ++l)
    if (e.controls.lfos[l].retrig) e.lfo_phases[l] = 0.0;

  // Choke fades the tails of other keys that are already releasing; keys still held play on. The
  // fade_left test keeps a fade under way from starting over.
  if (e.shared->choke_mode.load(std::memory_order_relaxed)) {
    const std::uint32_t fade = tail_fade_length(e);
    for (std::size_t k = 0; k < NUM_KEYS; ++k) {
      if (k == key) continue;
      for (OscVoice& ov : (*e.voices)[k])
        for (VoiceSlot& s : ov)
          if (s.active && s.releasing() && s.fade_left == 0) s.fade_left = s.fade_total = fade;
    }
  }

  const bool stack = e.shared->stack_mode.load(std::memory_order_relaxed) != 0;
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    // A disabled oscillator still gets a slot when another one needs it as a modulator. Skipped
    // oscillators draw no random numbers.
    if (!osc_settings(e, key, o).enabled && !osc_needed_as_modulator(e, key, o)) continue;
    OscVoice& ov = (*e.voices)[key][o];
    const std::size_t slot = choose_voice_slot(ov, stack, e.env1_global_timing.release);
    // The draws are separate statements because C++ leaves the evaluation order of call arguments
    // open, and the sequence has to be reproducible.
    const float rand_detune = lcg_bipolar(e.note_random);
    const float rand_level = lcg_bipolar(e.note_random);
    const float rand_time = lcg_bipolar(e.note_random);
    // Setting the lowest bit keeps the seed from being zero.
    const auto seed = static_cast<std::uint32_t>(e.note_random >> 16) | 1u;
    start_voice_slot(ov[slot], velocity, rand_detune, rand_level, rand_time, seed);
    ov[slot].note_id = note_id < 0 ? -1 : note_id;
  }
}

/// Whether a note with an id other than `note_id` still holds the key (sounds, not releasing).
bool other_note_holds(const SynthEngine& e, std::size_t key, std::int32_t note_id) noexcept {
  // Slots without an id do not count, so a key sounding just those is released as a whole.
  for (const OscVoice& ov : (*e.voices)[key])
    for (const VoiceSlot& s : ov)
      if (s.active && !s.releasing() && s.note_id >= 0 && s.note_id != note_id) return true;
  return false;
}

/// The note-off of one of several notes on a key: the key stays held for the others, and only the
/// slots of this note are released, unless a pedal keeps the key (its slots then end with the key).
void release_note(SynthEngine& e, std::size_t key, std::int32_t note_id) noexcept {
  if (e.held_count > 0) --e.held_count;
  if (e.held_count == 0)
    for (EnvelopeState& g : e.global_envelopes) envelope_release(g);
  // Nothing is marked here: the key is still in held_keys, and the note-off of its last note moves
  // it to sustained_keys.
  if (e.pedals.sustain || (e.pedals.sostenuto && e.latched_keys.test(key))) return;
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    const std::uint32_t release = osc_release_length(e, osc_settings(e, key, o));
    for (VoiceSlot& s : (*e.voices)[key][o])
      if (s.active && s.release_left == 0 && s.note_id == note_id) s.release_left = release;
  }
}

void note_off(SynthEngine& e, std::size_t key, std::int32_t note_id) noexcept {
  e.voice_activity = true;
  if (e.fixed_mode) return;
  if (key >= NUM_KEYS) {
    release_key(e, key);
    return;
  }
  if (note_id >= 0 && other_note_holds(e, key, note_id)) {
    release_note(e, key, note_id);
    return;
  }
  // Read before the bit is cleared, since only a key that was held may pass to the pedals.
  const bool was_held = e.held_keys.test(key);
  e.held_keys.clear(key);
  // Pressure ends with the lifted key even if a pedal keeps it sounding. This key may have
  // supplied the maximum, so aftertouch is recomputed.
  if (e.poly_pressure[key] != 0.0f) {
    e.poly_pressure[key] = 0.0f;
    max_key_pressure(e);
  }
  if (was_held && (e.pedals.sustain || (e.pedals.sostenuto && e.latched_keys.test(key)))) {
    e.sustained_keys.set(key);
    return;
  }
  release_key(e, key);
}

}  // namespace

// Scans the whole array because a running maximum could not fall when the strongest key is lifted.
// Channel pressure 0.3 with keys at 0.5 and 0.2 gives 0.5.
void max_key_pressure(SynthEngine& e) noexcept {
  float m = nan_max(e.controllers.channel_pressure, 0.0f);
  for (float p : e.poly_pressure) m = nan_max(m, p);
  e.controllers.aftertouch = m;
}

void release_key(SynthEngine& e, std::size_t key) noexcept {
  e.voice_activity = true;
  if (e.held_count > 0) --e.held_count;
  if (e.held_count == 0)
    for (EnvelopeState& g : e.global_envelopes) envelope_release(g);
  if (key >= NUM_KEYS) return;
  clear_sounding_bit(e, key);
  release_key_slots(e, key);
}

void release_all(SynthEngine& e) noexcept {
  e.held_count = 0;
  e.bend.target = 0.0f;
  // A pedal that is physically down counts as up from here until another down message arrives.
  e.pedals = {};
  e.controllers.channel_pressure = 0.0f;
  e.controllers.aftertouch = 0.0f;
  e.poly_pressure.fill(0.0f);
  e.held_keys.reset();
  e.sustained_keys.reset();
  e.latched_keys.reset();
  for (auto& word : e.shared->sounding_key_bits) word.store(0, std::memory_order_relaxed);
  // In fixed mode the global envelopes keep running for the drone.
  if (!e.fixed_mode)
    for (EnvelopeState& g : e.global_envelopes) envelope_release(g);
  for (std::size_t key = 0; key < NUM_KEYS; ++key) {
    for (std::size_t o = 0; o < OSCILLATORS; ++o) {
      const std::uint32_t release = osc_release_length(e, osc_settings(e, key, o));
      // In FIXED mode the drone keeps slot 0 of every oscillator that runs.
      const bool keep_first = e.fixed_mode && key == e.fixed_key &&
                              (e.quick_set[o].enabled || osc_needed_as_modulator(e, key, o));
      OscVoice& ov = (*e.voices)[key][o];
      for (std::size_t i = keep_first ? 1 : 0; i < SLOTS_PER_OSC; ++i)
        if (ov[i].active && ov[i].release_left == 0) ov[i].release_left = release;
    }
  }
  e.voice_activity = true;
}

void handle_midi_cc(SynthEngine& e, std::uint8_t controller, float value) noexcept {
  // With 7-bit values scaled by 127, 64 (0.504) is down and 63 (0.496) is up.
  const bool down = value >= 0.5f;
  switch (controller) {
    case 1:
      e.controllers.mod_wheel = value;
      break;
    case 11:
      e.controllers.expression = value;
      break;
    case 64:
      if (down == e.pedals.sustain) break;
      e.pedals.sustain = down;
      if (!down) release_unheld_sustained(e);
      break;
    case 66:
      // Only a change of state acts; a repeated down message would otherwise latch keys struck
      // since the pedal went down.
      if (down == e.pedals.sostenuto) break;
      e.pedals.sostenuto = down;
      if (down) {
        // A snapshot of the keys held at this moment: later keys, and keys only the sustain pedal
        // keeps, are not latched.
        e.latched_keys = e.held_keys;
      } else {
        e.latched_keys.reset();
        release_unheld_sustained(e);
      }
      break;
    case 67:
      e.pedals.soft = down;
      break;
    case 120:
    case 123:
      release_all(e);
      break;
    // Unlike 120 and 123, this leaves held keys sounding but zeroes the mod wheel and expression.
    // The pedals must be cleared before release_unheld_sustained, which reads them to decide what
    // to release.
    case 121:
      e.bend.target = 0.0f;
      e.controllers.mod_wheel = 0.0f;
      e.controllers.aftertouch = 0.0f;
      e.controllers.expression = 0.0f;
      e.controllers.channel_pressure = 0.0f;
      e.poly_pressure.fill(0.0f);
      e.pedals = {};
      e.latched_keys.reset();
      release_unheld_sustained(e);
      break;
    default:
      break;
  }
}

void handle_note_event(SynthEngine& e, const NoteInput& in) noexcept {
  switch (in.kind) {
    case static_cast<std::uint8_t>(NoteKind::kNoteOn):
      note_on(e, in.key, in.value, in.note_id);
      break;
    case static_cast<std::uint8_t>(NoteKind::kNoteOff):
      note_off(e, in.key, in.note_id);
      break;
    case static_cast<std::uint8_t>(NoteKind::kPolyPressure):
      if (!std::isfinite(in.value) || in.key >= NUM_KEYS) break;
      e.poly_pressure[in.key] = safe_clamp(in.value, 0.0f, 1.0f);
      max_key_pressure(e);
      break;
    case static_cast<std::uint8_t>(NoteKind::kChannelPressure):
      if (!std::isfinite(in.value)) break;
      e.controllers.channel_pressure = safe_clamp(in.value, 0.0f, 1.0f);
      max_key_pressure(e);
      break;
    case static_cast<std::uint8_t>(NoteKind::kPitchBend): {
      if (!std::isfinite(in.value)) break;
      // Each side of the centre is divided by its own span, so 0 gives exactly -1 and 1 gives +1.
      // An input of 0.5 lands near -0.00006, and the threshold below snaps it to 0 so that a
      // resting wheel does not detune.
      const float b = safe_clamp(in.value, 0.0f, 1.0f) - 0.500030517578125f;
      float target = b >= 0.0f ? b / 0.499969482421875f : b / 0.500030517578125f;
      if (std::fabs(target) < 0.0001f) target = 0.0f;
      e.bend.target = target;
      break;
    }
    case static_cast<std::uint8_t>(NoteKind::kController):
      if (!std::isfinite(in.value)) break;
      handle_midi_cc(e, in.key, safe_clamp(in.value, 0.0f, 1.0f));
      break;
    default:
      break;
  }
}

void release_all_or_handle_event(SynthEngine& e, const NoteInput& in) noexcept {
  // Handled here because handle_note_event ignores this kind.
  if (in.kind == static_cast<std::uint8_t>(NoteKind::kReleaseAll)) {
    release_all(e);
  } else {
    handle_note_event(e, in);
  }
}

}  // namespace qlr::engine
