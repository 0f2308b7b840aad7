#pragma once
// The editor's names for the sound record's default, its deep copy and the equality tests that the undo
// history compares with. They are the state records' own operations: the default patch is the default
// engine state, a copy is a value copy (the records own everything they hold), and the tests are the
// records' field-by-field comparisons (a NaN is unequal to everything, 0.0 equals -0.0).

#include <array>
#include <optional>

#include "state/host_snapshot.hpp"
#include "state/quillora_state.hpp"
#include "state/visual_settings.hpp"

namespace qlr {

/// The factory default patch.
inline QuilloraState default_patch_record() { return quillora_state_default(); }

/// A deep copy that shares nothing with `patch`.
inline QuilloraState clone_patch_record(const QuilloraState& patch) { return quillora_state_clone(patch); }

/// A copy of the four optional custom-wave sample lists.
inline std::array<std::optional<SampleList>, CUSTOM_WAVE_COUNT> clone_f32_list(
    const std::array<std::optional<SampleList>, CUSTOM_WAVE_COUNT>& lists) {
  return lists;
}

/// Field-by-field equality of the look and host-side records.
inline bool fx_settings_eq(const VisualSettings& a, const VisualSettings& b) { return a == b; }
inline bool fx_settings_eq(const ViewSnapshot& a, const ViewSnapshot& b) { return a == b; }
inline bool fx_settings_eq(const MotusSnapshot& a, const MotusSnapshot& b) { return a == b; }
inline bool fx_settings_eq(const ReverbSnapshot& a, const ReverbSnapshot& b) { return a == b; }
inline bool fx_settings_eq(const DelaySnapshot& a, const DelaySnapshot& b) { return a == b; }

/// Field-by-field equality of two oscillator blocks.
inline bool osc_blocks_equal(const OscSet& a, const OscSet& b) { return a == b; }

}  // namespace qlr
