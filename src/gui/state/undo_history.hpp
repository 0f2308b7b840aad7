#pragma once
// The undo history: up to 64 snapshots of the whole sound (engine state without wave samples, every
// host parameter, the look and the host-side settings), and the frame's check that records one
// snapshot per finished gesture. Everything here runs on the GUI thread.

#include <cstdint>
#include <vector>

#include "gui/state/gui_state.hpp"

namespace qlr {

inline constexpr size_t UNDO_CAPACITY = 64;
/// Frames after an undo or redo in which nothing is recorded; the last one refreshes the entry.
inline constexpr uint8_t UNDO_SETTLE_FRAMES = 6;

/// Empties the sample lists of the four custom waves and the three LFO waves; names and paths stay.
void strip_wave_samples(QuilloraState& state);

/// Whether a patch equals an entry's state for the undo check: every field but the wave sample lists
/// (which entries never hold), the LFO modes included.
bool undo_patch_equal(const QuilloraState& patch, const QuilloraState& entry);

/// Records an entry after the current one: the redo steps beyond it go, the oldest entries go past 64,
/// and the new entry becomes current.
void record_history_entry(std::vector<HistoryEntry>& entries, uint64_t& position, HistoryEntry entry);

/// The history's fields of the editor state.
struct UndoFields {
  std::vector<HistoryEntry>& entries;
  uint64_t& position;
  bool& dirty;
  uint8_t& settle_frames;
};

/// One frame's check. `capture()` makes an entry of the current sound; `host_now()` and `visual_now()`
/// give the host snapshot (view absent) and the look as they are now; `patch` is the working patch.
/// Nothing is recorded while settling after an undo or redo (the last settling frame refreshes the
/// current entry in place) or while a pointer button is held.
template <typename Capture, typename HostNow, typename VisualNow>
void undo_capture_check(UndoFields f, bool pointer_held, const QuilloraState& patch, Capture&& capture,
                        HostNow&& host_now, VisualNow&& visual_now) {
  if (f.settle_frames != 0) {
    if (--f.settle_frames == 0 && f.position < f.entries.size()) {
      f.entries[f.position] = capture();
      f.dirty = false;
    }
    return;
  }
  if (pointer_held) return;
  if (f.entries.empty()) {
    f.entries.push_back(capture());
    f.position = 0;
    f.dirty = false;
    return;
  }
  const HistoryEntry& current = f.entries[f.position < f.entries.size() ? f.position : f.entries.size() - 1];
  bool equal = !f.dirty || undo_patch_equal(patch, current.state);
  equal = equal && host_now() == current.host && visual_now() == current.visual;
  if (!equal) record_history_entry(f.entries, f.position, capture());
  f.dirty = false;
}

class SynthParams;

/// An entry of the current sound: the patch without wave samples, every host parameter's normalised
/// value in table order, the persisted look and the host snapshot without its view. [main-thread]
HistoryEntry capture_history_entry(const GuiState& state, SynthParams& params);

/// Makes the entry the current sound: the persisted state (each wave slot keeps its content: only which
/// slot an oscillator plays comes back), the look, the host settings and the parameter values for the
/// next frame, then a new state generation; the next six checks record nothing. [main-thread]
void apply_history_entry(GuiState& state, SynthParams& params, HistoryEntry entry);

/// One step back or forward; nothing at either end. [main-thread]
void undo_step(GuiState& state, SynthParams& params);
void redo_step(GuiState& state, SynthParams& params);

/// The frame's check with the editor's sound: `pointer_held` while any pointer button is down.
void undo_frame_check(GuiState& state, SynthParams& params, bool pointer_held);

}  // namespace qlr
