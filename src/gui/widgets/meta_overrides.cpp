/*
 * Edits the per-key oscillator overrides held in state.patch.custom_keys and answers how a key
 * differs from QUICK. The panels work on working_osc, a copy, so a change to the stored records
 * has to reach that copy as well. The whole-record operations change the patch, push one engine
 * message, raise the change flags and refill the copy last. reset_to_quick instead changes the
 * copy first and writes it back into the key's entry.
 */
#include "gui/widgets/meta_overrides.hpp"

#include "engine/quick_change.hpp"
#include "gui/widgets/osc_edit.hpp"

namespace qlr {

namespace {
// Oscillator numbers arrive as 64-bit values and are compared with this bound before they are
// narrowed to size_t and used as an index.
constexpr uint64_t kLastOsc = OSC_COUNT - 1;
}  // namespace

bool group_differs(const OscConfig& a, const OscConfig& b, OverrideField field) {
  switch (field) {
    case OverrideField::Enabled: return a.enabled != b.enabled;
    case OverrideField::Gain: return a.gain != b.gain;
    case OverrideField::Pan: return a.pan != b.pan;
    case OverrideField::Phase: return a.phase != b.phase;
    case OverrideField::PhaseTarget: return a.phase_target != b.phase_target;
    case OverrideField::Delay:
      return a.delay != b.delay || a.delay_r != b.delay_r || a.delay_linked != b.delay_linked;
    case OverrideField::Octave: return a.octave != b.octave;
    case OverrideField::FineTuning: return a.fine_tuning != b.fine_tuning;
    case OverrideField::PitchOffset: return a.pitch_offset != b.pitch_offset;
    case OverrideField::FrequencyOverride:
      // Exactly one present, or both with different frequencies (a NaN differs from itself).
      if (a.frequency_override.has_value() != b.frequency_override.has_value()) return true;
      // Here both records have a frequency or neither has. The presence test in front keeps two
      // empty optionals from being dereferenced and makes them count as equal.
      return a.frequency_override && *a.frequency_override != *b.frequency_override;
    case OverrideField::FollowTarget: return a.follow.target != b.follow.target;
    case OverrideField::FollowMode: return a.follow.mode != b.follow.mode;
    case OverrideField::Ratio:
      return a.follow.ratio_num != b.follow.ratio_num || a.follow.ratio_den != b.follow.ratio_den;
    case OverrideField::Math:
      return a.follow.math_op != b.follow.math_op || a.follow.math_constant != b.follow.math_constant;
    case OverrideField::BweDelta: return a.follow.bwe_delta_hz != b.follow.bwe_delta_hz;
    case OverrideField::Wavetable: return a.wavetable_idx != b.wavetable_idx;
    case OverrideField::CymaticsSource: return a.cymatics_source != b.cymatics_source;
  }
  // Reached only by a value outside the enumerators, such as a cast integer; it counts as no
  // difference.
  return false;
}

bool osc_config_eq(const OscConfig& a, const OscConfig& b) {
  // The record's own comparison is member by member with the built-in operators, which compare floats
  // as numbers and optionals by presence, then value.
  return a == b;
}

void refresh_working_osc(GuiState& state, bool fixed_mode, bool meta_mode) {
  const OscSet* entry = nullptr;
  // entry stays null outside META editing and for a key without an override, and both cases fall
  // through to QUICK below.
  if (meta_editing(fixed_mode, meta_mode)) entry = custom_key_lookup(state.patch.custom_keys, state.selected_key);
  state.working_osc = entry ? *entry : state.patch.quick;
}

void load_working_osc_block(GuiState& state, uint8_t key, bool fixed_mode, bool meta_mode) {
  state.selected_key = key;
  refresh_working_osc(state, fixed_mode, meta_mode);
}

bool differs_from_quick(const GuiState& state, uint64_t osc, OverrideField field) {
  if (osc > kLastOsc) return false;
  const auto n = static_cast<size_t>(osc);
  return group_differs(state.working_osc[n], state.patch.quick[n], field);
}

void reset_to_quick(GuiState& state, uint64_t osc, OverrideField field, core::EngineMessageSender& messages) {
  if (osc > kLastOsc) return;
  const auto n = static_cast<size_t>(osc);
  const auto group = static_cast<uint8_t>(field);
  // The group number sent to the engine below is the one used here, so both sides reset the same
  // settings.
  engine::reset_override_group(state.working_osc[n], state.patch.quick[n], group);
  // Without an entry only the working copy changes, and no override is created for the key.
  if (OscSet* entry = custom_key_lookup(state.patch.custom_keys, state.selected_key)) {
    (*entry)[n] = state.working_osc[n];
  }
  push_engine_message(messages, engine::msg::SetKey{
                                    osc, state.selected_key,
                                    engine::QuickChange::of_small(engine::QuickKind::kNothing, group)});
  // Like every other change of the overrides, the reset is written back into the saved state, captured
  // as one undo step and shown as a modification; otherwise the host's project would reopen with the
  // override the player reset.
  state.patch_changed = true;
  state.undo_dirty = true;
  state.unsaved_edits = true;
}

void set_key_osc_override(GuiState& state, core::EngineMessageSender& messages, bool fixed_mode, bool meta_mode) {
  const uint8_t key = state.selected_key;
  // A drawer_osc beyond the last oscillator is clamped, not refused: with four records, 9 edits
  // record 3.
  const auto n = static_cast<size_t>(state.drawer_osc <= kLastOsc ? state.drawer_osc : kLastOsc);
  const auto it = state.patch.custom_keys.find(key);
  if (it == state.patch.custom_keys.end()) return;
  it->second[n] = state.patch.quick[n];
  bool all_quick = true;
  // Decides whether the override still says anything. If a key differed only in record 2 and
  // record 2 was just replaced, the four comparisons hold and the entry goes. A NaN in a record
  // never compares equal, so such an entry stays.
  for (size_t i = 0; i < OSC_COUNT; ++i) all_quick = all_quick && osc_config_eq(it->second[i], state.patch.quick[i]);
  if (all_quick) {
    state.patch.custom_keys.erase(it);
    // The erase above invalidated the iterator, so the message uses the key copied at the start.
    push_engine_message(messages, engine::msg::ClearKey{key});
  } else {
    push_engine_message(messages, engine::msg::SetKeyAll{key, it->second});
  }
  state.patch_changed = true;
  state.undo_dirty = true;
  // Comes after the edit because the entry may be gone by now, in which case the copy falls back
  // to QUICK.
  refresh_working_osc(state, fixed_mode, meta_mode);
}

void clear_key_override(GuiState& state, uint8_t key, core::EngineMessageSender& messages, bool fixed_mode,
                        bool meta_mode) {
  // erase returns the number of entries removed; on 0 no message is sent and no undo step is
  // requested.
  if (state.patch.custom_keys.erase(key) == 0) return;
  push_engine_message(messages, engine::msg::ClearKey{key});
  state.patch_changed = true;
  state.undo_dirty = true;
  state.unsaved_edits = true;
  refresh_working_osc(state, fixed_mode, meta_mode);
}

std::vector<uint8_t> keys_with_osc_override(const CustomKeys& keys, uint64_t osc, const OscConfig& reference) {
  std::vector<uint8_t> out;
  if (osc > kLastOsc) return out;
  for (const auto& [key, set] : keys) {
    if (!osc_config_eq(set[static_cast<size_t>(osc)], reference)) out.push_back(key);
  }
  return out;
}

}  // namespace qlr
