/*
 * Applies editor messages to the engine and swaps in whole sounds. apply_engine_message first
 * offers a message to the sound waiting for the fade-out, if there is one, and otherwise or
 * afterwards changes the engine's own sets. A full reload goes in at once or becomes
 * pending_state; repeated advance_crossfade calls then lower the gain to zero, install the sound
 * and raise the gain again. Both ways end in install_incoming_sound, which reads the flattened
 * copy in e.incoming. Replaced banks and states are handed to the overflow lists with the return
 * queues.
 */
#include <cmath>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/numeric.hpp"
#include "engine/notes.hpp"
#include "engine/synth_engine.hpp"

namespace qlr::engine {

std::string_view engine_message_log_name(std::uint8_t tag) noexcept {
  switch (tag) {
    case 0:
      return "SetQuick";
    case 1:
      return "SetKey";
    case 3:
      return "ReloadFullState";
    case 8:
      return "PreviewNote";
    default:
      return "other";
  }
}

namespace {

const QuickChange SWITCH_ON = QuickChange::of_switch(QuickKind::kEnabled, true);

/// Every oscillator picks up a changed set: started on held keys, or retriggered on the fixed key.
void restart_all_oscillators(SynthEngine& e) noexcept {
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    if (e.fixed_mode) {
      retrigger_osc_voice(e, o, SWITCH_ON);
    } else {
      start_osc_on_held_keys(e, o);
    }
  }
}

void set_key(SynthEngine& e, const msg::SetKey& m) noexcept {
  if (m.osc >= OSCILLATORS) return;
  const auto osc = static_cast<std::size_t>(m.osc);
  // In fixed mode a key edit is treated as a QUICK edit, so m.key is not looked at and its range
  // check comes later.
  if (e.fixed_mode) {
    apply_quick_change_to_voices(e, osc, m.change);
    return;
  }
  if (m.key >= NUM_KEYS) return;
  OscSet& set = (*e.meta_sets)[m.key];
  // The first edit of a key copies the whole QUICK set, so the oscillators that were not edited
  // keep the settings they had. From then on QUICK edits no longer reach this key's set.
  if (!e.meta_flags[m.key]) {
    set = e.quick_set;
    e.meta_flags[m.key] = true;
  }
  OscConfig& record = set[osc];
  const QuickChange& c = m.change;
  // A change of kind kNothing carries no value: it asks for the override group numbered in c.small
  // to be reset from the QUICK record. For group 0 an enabled oscillator is also started on the
  // held keys.
  if (c.kind == static_cast<std::uint8_t>(QuickKind::kNothing)) {
    reset_override_group(record, e.quick_set[osc], c.small);
    if (c.small == 0 && record.enabled) start_osc_on_held_keys(e, osc);
    return;
  }
  apply_quick_change(c, record);
  start_voices_after_change(e, osc, record, c);
}

/// Installs a bank in a holder and hands the replaced one back toward the editor.
void install_bank(SynthEngine& e, std::unique_ptr<WavetableBank>& holder,
                  std::unique_ptr<WavetableBank>& bank) noexcept {
  // The old bank is moved out before the new one goes in; assigning straight over the holder would
  // destroy it here instead of handing it back. A null `bank` empties the holder.
  std::unique_ptr<WavetableBank> old = std::move(holder);
  holder = std::move(bank);
  e.bank_overflow.retire(*e.bank_returns, std::move(old));
}

/// Hands every bank of `banks` back toward the editor, leaving it empty.
void retire_banks(SynthEngine& e, SoundBanks& banks) noexcept {
  for (auto& bank : banks.osc) e.bank_overflow.retire(*e.bank_returns, std::move(bank));
  for (auto& bank : banks.lfo) e.bank_overflow.retire(*e.bank_returns, std::move(bank));
}

/// Takes a sound's banks into the pending ones. A slot the sound fills without a bank of its own keeps
/// the bank an earlier, replaced pending sound brought for it (the same table), or else the engine's.
void take_banks(SynthEngine& e, const QuilloraState& state, SoundBanks& banks) noexcept {
  const auto take = [&e](std::unique_ptr<WavetableBank>& pending, std::unique_ptr<WavetableBank>& bank,
                         const std::optional<SampleList>& table) {
    // A table without usable samples also enters this branch: its null bank clears whatever an
    // earlier pending sound had left in the slot.
    if (bank || !holds_bank_samples(table)) {
      e.bank_overflow.retire(*e.bank_returns, std::move(pending));
      pending = std::move(bank);
    }
  };
  for (std::size_t k = 0; k < banks.osc.size(); ++k)
    take(e.pending_banks.osc[k], banks.osc[k], state.custom_wavetables[k]);
  for (std::size_t k = 0; k < banks.lfo.size(); ++k)
    take(e.pending_banks.lfo[k], banks.lfo[k], state.lfo_wavetables[k]);
}

void reload_full_state(SynthEngine& e, msg::ReloadFullState& m) noexcept {
  // A reload without a state changes nothing, but the banks it brought still have to be handed
  // back.
  if (!m.state) {
    retire_banks(e, m.banks);
    return;
  }
  const float fade = e.shared->preset_fade_ms.load(std::memory_order_relaxed);
  // A non-finite fade time counts as 0 and so leads to the immediate swap below.
  const float x = std::isfinite(fade) ? safe_clamp(fade, 0.0f, 2000.0f) : 0.0f;
  // Only one sound can wait. A newer one replaces it before its fade ends, and the gain carries on
  // from where it stands.
  e.state_overflow.retire(*e.state_returns, std::move(e.pending_state));
  take_banks(e, *m.state, m.banks);
  if (x >= 1.0f && any_slot_active(e)) {
    // Half of the fade time goes to each direction: 200 ms at 48000 Hz gives 100 ms, or 4800 calls
    // of advance_crossfade, and a step of 1/4800. The lower bound of 1 keeps the step at no more
    // than 1.
    e.crossfade_step = 1.0f / nan_max(x * 0.5f * 0.001f * e.sample_rate, 1.0f);
    e.pending_state = std::move(m.state);
    e.incoming_ready = false;  // edits made before this sound was sent are in it
    return;
  }
  // take_banks has already moved the banks out of the message, so the pending ones are passed
  // here, not m.banks.
  apply_full_state(e, *m.state, e.pending_banks);
  e.state_overflow.retire(*e.state_returns, std::move(m.state));
}

void load_incoming_sound(IncomingSound& sound, const QuilloraState& state) noexcept {
  sound.quick = state.quick;
  sound.key_tables = state.tuning;
  sound.mod_slots = state.mod_matrix;
  sound.lfo_modes = state.lfo_mode;
  for (std::size_t key = 0; key < NUM_KEYS; ++key) {
    // The map is ordered; a lookup neither allocates nor frees.
    const auto it = state.custom_keys.find(static_cast<std::uint8_t>(key));
    sound.meta_flags[key] = it != state.custom_keys.end();
    // Keys without a set of their own get a copy of the QUICK set, so no entry keeps data from the
    // sound loaded before.
    sound.meta_sets[key] = sound.meta_flags[key] ? it->second : state.quick;
  }
  // Only the fact that a table has usable samples is kept. install_incoming_sound needs it to tell
  // a slot that must fall silent from one whose bank is merely not included.
  for (std::size_t k = 0; k < sound.osc_tables.size(); ++k)
    sound.osc_tables[k] = holds_bank_samples(state.custom_wavetables[k]);
  for (std::size_t k = 0; k < sound.lfo_tables.size(); ++k)
    sound.lfo_tables[k] = holds_bank_samples(state.lfo_wavetables[k]);
}

void install_incoming_sound(SynthEngine& e, const IncomingSound& sound, SoundBanks& banks) noexcept {
  e.voice_activity = true;
  // The sound's own banks go in; a slot it leaves empty plays silence, not the previous sound's wave;
  // a slot it fills without a bank keeps the one the engine has.
  std::unique_ptr<WavetableBank> none;
  for (std::size_t k = 0; k < e.user_banks.size(); ++k) {
    if (banks.osc[k]) {
      install_bank(e, e.user_banks[k], banks.osc[k]);
    } else if (!sound.osc_tables[k]) {
      // Installing from `none` leaves it null again, so the same object can empty several slots.
      install_bank(e, e.user_banks[k], none);
    }
  }
  for (std::size_t k = 0; k < e.lfo_banks.size(); ++k) {
    if (banks.lfo[k]) {
      install_bank(e, e.lfo_banks[k], banks.lfo[k]);
    } else if (!sound.lfo_tables[k]) {
      install_bank(e, e.lfo_banks[k], none);
    }
  }
  e.quick_set = sound.quick;
  e.key_tables = sound.key_tables;
  set_mod_routes(e, sound.mod_slots);
  e.lfo_modes = sound.lfo_modes;
  // A key without a META set of its own plays the QUICK set.
  for (std::size_t key = 0; key < NUM_KEYS; ++key) {
    e.meta_flags[key] = sound.meta_flags[key];
    (*e.meta_sets)[key] = sound.meta_flags[key] ? sound.meta_sets[key] : sound.quick;
  }
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    FixedPitch& fp = e.fixed_pitch[o];
    const OscConfig& r = e.quick_set[o];
    // The pitch jumps to the override with no glide, as target and current value are set alike:
    // 440 Hz gives a log2 of about 8.78. The floor of 0.001 keeps the logarithm finite for zero or
    // negative values.
    if (r.frequency_override) {
      const double f = *r.frequency_override;
      fp.last_target = fp.hz_now = f;
      fp.log2_target = fp.log2_now = std::log2(nan_max(f, 0.001));
    } else {
      // NaN compares unequal to every number, so the previous sound's pitch cannot pass for a
      // current target.
      fp.last_target = fp.log2_now = std::numeric_limits<double>::quiet_NaN();
    }
    fp.was_allowed = e.fixed_mode || r.fixed;
    fp.settled = true;
  }
  // Outside fixed mode the held keys pick up the new sets and the work is done; the rest deals
  // with the one fixed key.
  if (!e.fixed_mode) {
    for (std::size_t o = 0; o < OSCILLATORS; ++o) start_osc_on_held_keys(e, o);
    return;
  }
  // A fixed_key out of range means there is no voice to adjust, and it must not index the voice
  // table.
  if (e.fixed_key >= NUM_KEYS) return;
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    VoiceSlot& s = (*e.voices)[e.fixed_key][o][0];
    // A disabled oscillator still has to run when another part of the sound uses it as a
    // modulator.
    const bool runs = e.quick_set[o].enabled || osc_needed_as_modulator(e, e.fixed_key, o);
    if (runs) {
      // An idle slot starts its envelope from zero. A releasing one returns to stage 0 but keeps
      // its stage_level, which avoids a jump in level. A slot that is already sounding keeps its
      // envelope; only its phases are reset below.
      if (!s.active) {
        s.level = 1.0f;
        s.stage_level = 0.0f;
        s.stage = 0;
        s.stage_count = 0;
        s.release_left = 0;
        s.active = 1;
        s.delay_l = std::numeric_limits<double>::quiet_NaN();
      } else if (s.releasing()) {
        s.stage = 0;
        s.stage_count = 0;
        s.release_left = 0;
      }
      s.phase_l = unison_phases(0.0);
      s.phase_r = s.phase_l;
    } else if (s.active && !s.releasing()) {
      // An oscillator the new sound does not use is released rather than cut, with the release
      // length of the new settings.
      s.release_left = osc_release_length(e, e.quick_set[o]);
    }
  }
}

/// Applies an edit drained while a sound waits for the fade-out to that sound too, so that the edit is
/// not lost when the sound goes in. A wavetable goes to the waiting sound only: it plays from then.
/// Returns whether the message was taken here (and so is not for the outgoing sound).
bool edit_incoming_sound(SynthEngine& e, EngineMessage& message) noexcept {
  if (!e.pending_state) return false;
  // A reload replaces the waiting sound and a preview note is no edit, so both go on to the normal
  // path.
  if (std::holds_alternative<msg::ReloadFullState>(message) ||
      std::holds_alternative<msg::PreviewNote>(message))
    return false;
  IncomingSound& sound = *e.incoming;
  // The waiting state is flattened on the first edit only; loading it again would wipe out the
  // edits already collected in e.incoming.
  if (!e.incoming_ready) {
    load_incoming_sound(sound, *e.pending_state);
    e.incoming_ready = true;
  }
  // The outgoing sound's fixed mode is the incoming one's: the mode is a parameter of the block.
  const auto key_set = [&](std::uint8_t key) -> OscSet& {
    if (!sound.meta_flags[key]) {
      sound.meta_sets[key] = sound.quick;
      sound.meta_flags[key] = true;
    }
    return sound.meta_sets[key];
  };
  // The visitor returns false for most edits, so the outgoing sound receives them as well. It
  // returns true only for a wavetable with a valid slot, whose bank has been moved away and cannot
  // be applied twice.
  return std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, msg::SetQuick>) {
          if (m.osc < OSCILLATORS) apply_quick_change(m.change, sound.quick[m.osc]);
        } else if constexpr (std::is_same_v<M, msg::SetKey>) {
          if (m.osc >= OSCILLATORS) return false;
          if (e.fixed_mode) {
            apply_quick_change(m.change, sound.quick[m.osc]);
          } else if (m.key < NUM_KEYS) {
            OscConfig& record = key_set(m.key)[m.osc];
            if (m.change.kind == static_cast<std::uint8_t>(QuickKind::kNothing)) {
              reset_override_group(record, sound.quick[m.osc], m.change.small);
            } else {
              apply_quick_change(m.change, record);
            }
          }
        } else if constexpr (std::is_same_v<M, msg::ClearKey>) {
          // Clearing the flag is enough: the install step uses the QUICK set for unflagged keys,
          // and key_set copies it afresh on a later edit.
          if (m.key < NUM_KEYS) sound.meta_flags[m.key] = false;
        } else if constexpr (std::is_same_v<M, msg::SetQuickAll>) {
          sound.quick = m.set;
        } else if constexpr (std::is_same_v<M, msg::SetKeyAll>) {
          if (e.fixed_mode) {
            sound.quick = m.set;
          } else if (m.key < NUM_KEYS) {
            key_set(m.key) = m.set;
          }
        } else if constexpr (std::is_same_v<M, msg::SetKeyFreq>) {
          if (m.osc < OSCILLATORS && m.key < NUM_KEYS) sound.key_tables[m.osc][m.key] = m.freq;
        } else if constexpr (std::is_same_v<M, msg::SetOscTable>) {
          if (m.osc < OSCILLATORS) sound.key_tables[m.osc] = m.table;
        } else if constexpr (std::is_same_v<M, msg::SetModRoutes>) {
          sound.mod_slots = m.routes;
        } else if constexpr (std::is_same_v<M, msg::SetLfoChaos>) {
          if (m.lfo < LFO_COUNT) sound.lfo_modes[m.lfo] = m.mode > 4 ? 4 : m.mode;
        } else if constexpr (std::is_same_v<M, msg::SetOscWavetable>) {
          // Slots 4 to 7 map to banks 0 to 3, so slot 6 is bank 2. Other slots return false and
          // leave the bank in the message for the normal path to drop.
          if (m.slot < 4 || m.slot > 7) return false;
          e.bank_overflow.retire(*e.bank_returns, std::move(e.pending_banks.osc[m.slot - 4]));
          e.pending_banks.osc[m.slot - 4] = std::move(m.bank);
          sound.osc_tables[m.slot - 4] = true;
          return true;
        } else if constexpr (std::is_same_v<M, msg::SetLfoWavetable>) {
          if (m.lfo >= LFO_COUNT) return false;
          e.bank_overflow.retire(*e.bank_returns, std::move(e.pending_banks.lfo[m.lfo]));
          e.pending_banks.lfo[m.lfo] = std::move(m.bank);
          sound.lfo_tables[m.lfo] = true;
          return true;
        }
        return false;
      },
      message);
}

}  // namespace

bool holds_bank_samples(const std::optional<SampleList>& samples) noexcept {
  // The samples must form whole cycles: a length that is not a multiple of CYCLE_LEN counts as no
  // table at all.
  return samples && !samples->empty() && samples->size() % CYCLE_LEN == 0;
}

SoundBanks build_sound_banks(const QuilloraState& state) {
  SoundBanks banks;
  // The frames of every table are built side by side.
  std::vector<BankBuild> builds;
  for (std::size_t k = 0; k < banks.osc.size(); ++k) {
    if (holds_bank_samples(state.custom_wavetables[k]))
      builds.push_back({*state.custom_wavetables[k], &banks.osc[k]});
  }
  for (std::size_t k = 0; k < banks.lfo.size(); ++k) {
    if (holds_bank_samples(state.lfo_wavetables[k])) builds.push_back({*state.lfo_wavetables[k], &banks.lfo[k]});
  }
  // Each build points at its slot in the local `banks`, so the builds have to run before the
  // return.
  build_wavetable_banks(builds);
  return banks;
}

void apply_full_state(SynthEngine& e, const QuilloraState& state) noexcept {
  // With no banks supplied, slots whose table has samples keep the engine's bank and the others
  // are emptied.
  SoundBanks none;
  apply_full_state(e, state, none);
}

void apply_full_state(SynthEngine& e, const QuilloraState& state, SoundBanks& banks) noexcept {
  load_incoming_sound(*e.incoming, state);
  // e.incoming now holds this state, so it must no longer count as the edited copy of a waiting
  // sound.
  e.incoming_ready = false;
  install_incoming_sound(e, *e.incoming, banks);
}

float advance_crossfade(SynthEngine& e) noexcept {
  if (e.pending_state) {
    e.crossfade_gain -= e.crossfade_step;
    if (e.crossfade_gain <= 0.0f) {
      e.crossfade_gain = 0.0f;
      // Moving the state out leaves pending_state null, which turns the following calls to the
      // fade-in branch.
      std::unique_ptr<QuilloraState> state = std::move(e.pending_state);
      // If edits arrived during the fade, e.incoming holds the sound with them applied; reloading
      // from the state would lose them.
      if (e.incoming_ready) {
        e.incoming_ready = false;
        install_incoming_sound(e, *e.incoming, e.pending_banks);
      } else {
        apply_full_state(e, *state, e.pending_banks);
      }
      e.state_overflow.retire(*e.state_returns, std::move(state));
    }
    // The gain moves linearly but is returned squared: halfway, 0.5 gives a factor of 0.25.
    return e.crossfade_gain * e.crossfade_gain;
  }
  if (e.crossfade_gain < 1.0f) {
    // The cap lets the fade-in end at exactly 1, after which the plain return below is taken.
    e.crossfade_gain = nan_min(e.crossfade_gain + e.crossfade_step, 1.0f);
    return e.crossfade_gain * e.crossfade_gain;
  }
  return 1.0f;
}

void apply_engine_message(SynthEngine& e, EngineMessage& message) noexcept {
  // Items that found no room in the return queues earlier are tried again before this message can
  // retire more.
  e.bank_overflow.flush(*e.bank_returns);
  e.state_overflow.flush(*e.state_returns);
  if (edit_incoming_sound(e, message)) return;
  std::visit(
      [&e](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, msg::SetQuick>) {
          if (m.osc < OSCILLATORS) apply_quick_change_to_voices(e, static_cast<std::size_t>(m.osc), m.change);
        } else if constexpr (std::is_same_v<M, msg::SetKey>) {
          set_key(e, m);
        } else if constexpr (std::is_same_v<M, msg::ClearKey>) {
          if (m.key >= NUM_KEYS) return;
          // The flag and the stored set change together, so readers of meta_sets that skip the
          // flag also find the QUICK settings.
          e.meta_flags[m.key] = false;
          (*e.meta_sets)[m.key] = e.quick_set;
          for (std::size_t o = 0; o < OSCILLATORS; ++o) start_osc_on_held_keys(e, o);
        } else if constexpr (std::is_same_v<M, msg::ReloadFullState>) {
          reload_full_state(e, m);
        } else if constexpr (std::is_same_v<M, msg::SetQuickAll>) {
          e.quick_set = m.set;
          restart_all_oscillators(e);
        } else if constexpr (std::is_same_v<M, msg::SetKeyAll>) {
          if (m.key >= NUM_KEYS) return;
          if (e.fixed_mode) {
            e.quick_set = m.set;
          } else {
            (*e.meta_sets)[m.key] = m.set;
            e.meta_flags[m.key] = true;
          }
          restart_all_oscillators(e);
        } else if constexpr (std::is_same_v<M, msg::SetKeyFreq>) {
          if (m.osc < OSCILLATORS && m.key < NUM_KEYS) e.key_tables[m.osc][m.key] = m.freq;
        } else if constexpr (std::is_same_v<M, msg::SetOscTable>) {
          if (m.osc < OSCILLATORS) e.key_tables[m.osc] = m.table;
        } else if constexpr (std::is_same_v<M, msg::PreviewNote>) {
          handle_note_event(
              e, NoteInput{static_cast<std::uint8_t>(m.on ? NoteKind::kNoteOn : NoteKind::kNoteOff), m.key,
                           m.on ? m.velocity : 0.0f});
        } else if constexpr (std::is_same_v<M, msg::SetOscWavetable>) {
          if (m.slot >= 4 && m.slot <= 7) {
            install_bank(e, e.user_banks[m.slot - 4], m.bank);
          } else {
            m.bank.reset();
          }
        } else if constexpr (std::is_same_v<M, msg::SetModRoutes>) {
          set_mod_routes(e, m.routes);
          restart_all_oscillators(e);
        } else if constexpr (std::is_same_v<M, msg::SetLfoChaos>) {
          // Modes above 4 are stored as 4, the same limit the waiting sound's copy gets.
          if (m.lfo < LFO_COUNT) e.lfo_modes[m.lfo] = m.mode > 4 ? 4 : m.mode;
        } else if constexpr (std::is_same_v<M, msg::SetLfoWavetable>) {
          if (m.lfo < LFO_COUNT) {
            install_bank(e, e.lfo_banks[m.lfo], m.bank);
          } else {
            m.bank.reset();
          }
        }
      },
      message);
}

}  // namespace qlr::engine
