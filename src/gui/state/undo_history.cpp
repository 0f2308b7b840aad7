/*
 * Keeps the snapshot list in order and decides when two patches count as the same sound. The list
 * is linear: recording cuts off what lies after the current position, appends, then trims the
 * front.
 */
#include "gui/state/undo_history.hpp"

namespace qlr {

void strip_wave_samples(QuilloraState& state) {
  for (auto& samples : state.custom_wavetables) samples.reset();
  for (auto& samples : state.lfo_wavetables) samples.reset();
}

// A field left out of this comparison cannot cause a new entry by itself.
bool undo_patch_equal(const QuilloraState& a, const QuilloraState& b) {
  return a.base_freq == b.base_freq && a.base_note == b.base_note && a.quick == b.quick &&
         a.custom_keys == b.custom_keys && a.tuning == b.tuning &&
         a.custom_wavetable_names == b.custom_wavetable_names &&
         a.custom_wavetable_paths == b.custom_wavetable_paths && a.mod_matrix == b.mod_matrix &&
         a.tuning_label == b.tuning_label && a.lfo_mode == b.lfo_mode &&
         a.lfo_wavetable_names == b.lfo_wavetable_names && a.lfo_wavetable_paths == b.lfo_wavetable_paths;
}

void record_history_entry(std::vector<HistoryEntry>& entries, uint64_t& position, HistoryEntry entry) {
  // With five entries and position 2, entries 3 and 4 go.
  if (!entries.empty() && position + 1 < entries.size()) {
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position + 1), entries.end());
  }
  entries.push_back(std::move(entry));
  if (entries.size() > UNDO_CAPACITY) {
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - UNDO_CAPACITY));
  }
  // Set after the trim, which shifts the indices: a 65th entry ends up at 63.
  position = entries.size() - 1;
}

}  // namespace qlr
