#pragma once
// The one path by which an editor control changes an oscillator setting. The change is written into the
// editor's working record with the audio thread's own rules (engine::apply_quick_change), copied into the
// layer being edited (the QUICK set, or the selected key's META override while META editing), sent to the
// audio thread as it was built (unclamped: the engine clamps the same way), and, for the QUICK layer,
// reported to the host as one complete gesture on the matching oscillator parameter.
//
// Everything here is [main-thread], inside the editor frame that holds the editor state's lock.

#include <cstdint>
#include <optional>

#include "core/engine_messages.hpp"
#include "engine/quick_change.hpp"
#include "framework/params/param_set.hpp"
#include "gui/state/gui_state.hpp"
#include "params/synth_params.hpp"

namespace qlr {

/// Whether oscillator edits go to the selected key's META override: META on and FIXED off.
constexpr bool meta_editing(bool fixed_mode, bool meta_mode) { return meta_mode && !fixed_mode; }

/// Applies one change to oscillator osc (above 3: nothing happens) of the layer being edited, flags the
/// patch as changed and unsaved, and pushes SetQuick or SetKey.
void apply_gui_quick_change(GuiState& state, uint64_t osc, const engine::QuickChange& change,
                            core::EngineMessageSender& messages, bool fixed_mode, bool meta_mode);

/// apply_gui_quick_change, then, for a QUICK edit of a setting that is a host parameter, one gesture
/// (begin, set, end) on that parameter of the oscillator's group.
void apply_gui_quick_change_with_host(GuiState& state, uint64_t osc, const engine::QuickChange& change,
                                      core::EngineMessageSender& messages, bool fixed_mode, bool meta_mode,
                                      framework::ParamGestures& gestures, SynthParams& params);

/// The host parameter of group `osc` that a change of this kind is reported on, with the normalized
/// value to report; nothing for kinds that are no host parameter and for a cleared frequency.
struct HostParamReport {
  framework::Param* param = nullptr;
  float normalized = 0.0f;
};
std::optional<HostParamReport> host_param_report(const engine::QuickChange& change, OscParams& group);

}  // namespace qlr
