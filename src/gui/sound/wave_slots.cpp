/*
 * Picks a custom slot by comparing the slot kinds that the quick oscillators and the per-key
 * override sets play. Nothing is reserved: the caller must act on the choice before asking again,
 * or the same slot may be offered twice.
 */
#include "gui/sound/wave_slots.hpp"

#include <algorithm>

namespace qlr {

namespace {

// Whether any QUICK oscillator or any override oscillator plays slot k.
bool anybody_uses(const QuilloraState& p, uint64_t k) {
  for (const OscConfig& o : p.quick) {
    if (o.wavetable_idx == k) return true;
  }
  for (const auto& [key, set] : p.custom_keys) {
    for (const OscConfig& o : set) {
      if (o.wavetable_idx == k) return true;
    }
  }
  return false;
}

// Whether somebody other than the edited oscillator needs slot e.
bool others_need(const GuiState& s, uint64_t a, bool editing_meta, uint64_t e) {
  // With META editing, the edited oscillator is the one in the selected key's set, so the quick
  // oscillator of the same number counts as somebody else. Without it, the same-numbered
  // oscillator is passed over in the quick set and in every override set.
  const QuilloraState& p = s.patch;
  for (uint64_t i = 0; i < OSC_COUNT; ++i) {
    if (p.quick[i].wavetable_idx != e) continue;
    if (i == a && !editing_meta) continue;
    return true;
  }
  for (const auto& [key, set] : p.custom_keys) {
    for (uint64_t i = 0; i < OSC_COUNT; ++i) {
      if (set[i].wavetable_idx != e) continue;
      if (i == a && (!editing_meta || key == s.selected_key)) continue;
      return true;
    }
  }
  return false;
}

}  // namespace

SlotChoice assign_custom_wave_slot(GuiState& state, uint64_t osc, bool editing_meta,
                                   const std::optional<std::string>& ref) {
  const QuilloraState& p = state.patch;
  const uint64_t c = std::min<uint64_t>(osc, 3);
  if (ref) {
    for (uint64_t i = 0; i < CUSTOM_WAVE_COUNT; ++i) {
      // A stored reference alone is not enough: a slot whose data is absent is not reused.
      if (p.custom_wavetables[i] && p.custom_wavetable_paths[i] && *p.custom_wavetable_paths[i] == *ref) {
        return {SlotChoice::Kind::AlreadyLoaded, i + CUSTOM_WAVE_FIRST_KIND};
      }
    }
  }
  const uint64_t e = state.working_osc[c].wavetable_idx;
  if (e >= CUSTOM_WAVE_FIRST_KIND && e < CUSTOM_WAVE_FIRST_KIND + CUSTOM_WAVE_COUNT &&
      !others_need(state, c, editing_meta, e)) {
    return {SlotChoice::Kind::LoadInto, e};
  }
  // Oscillator 1 has home slot 5. If 5 is played, the scan tries 4, 6 and 7 in that order.
  const uint64_t home = CUSTOM_WAVE_FIRST_KIND + c;
  if (!anybody_uses(p, home)) return {SlotChoice::Kind::LoadInto, home};
  for (uint64_t k = CUSTOM_WAVE_FIRST_KIND; k < CUSTOM_WAVE_FIRST_KIND + CUSTOM_WAVE_COUNT; ++k) {
    if (k != home && !anybody_uses(p, k)) return {SlotChoice::Kind::LoadInto, k};
  }
  state.status_text = std::string(kNoSlotText);
  return {};
}

}  // namespace qlr
