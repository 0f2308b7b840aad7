#pragma once
// What every oscillator row of the sound panels is handed by the section that places it, built once per
// frame: the editor state, the oscillator, the engine's message ring, the frame's two switches and, for
// settings that are host parameters, the parameter set and the host's parameter-setting context.
//
// An edit is a META edit when `meta_editing` is on (the "meta-mode" parameter on and "fixed-mode" off):
// it changes the selected key's override only and reaches no host parameter. Any other edit changes the
// QUICK settings and, for a host parameter, is one gesture. [main-thread]

#include <cstdint>
#include <memory>

#include "core/engine_messages.hpp"
#include "framework/params/param_set.hpp"
#include "gui/state/gui_state.hpp"
#include "params/synth_params.hpp"

namespace qlr {

struct RowContext {
  GuiState& state;
  std::uint64_t osc = 0;  // 0..3
  core::EngineMessageSender& messages;
  bool fixed_mode = false;    // the "fixed-mode" parameter is on
  bool meta_editing = false;  // "meta-mode" on and "fixed-mode" off
  SynthParams* params = nullptr;                  // null: host-parameter rows edit only the editor's copy
  framework::ParamGestures* gestures = nullptr;   // null: no gesture is made
  std::shared_ptr<SynthParams> shared;            // for loads on worker threads; may be empty

  /// The oscillator's record as the rows show it (QUICK or the selected key's override).
  const OscConfig& osc_config() const { return state.working_osc[osc]; }
};

/// Applies a change to the row's oscillator through the one edit path: with the host gesture when
/// `host` is set and the row has a parameter set and a host context, else the editor and engine only.
void apply_row_change(const RowContext& row, const engine::QuickChange& change, bool host);

}  // namespace qlr
