#pragma once
// The effects rack: VIVA, FILTER, TONE, CHORUS, DELAY and REVERB as collapsible sections with their
// headers, summaries and switches, drawn inside the Fx page's scroll area. It keeps no state of its
// own: the open sections are the preference `drawers_open` (and `start_drawers`), the values host
// parameters. [main-thread]

#include <array>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "framework/params/param_set.hpp"
#include "gui/modfx/fx_rules.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr {

class SynthParams;

/// The switches as read once at the frame's start, in section order.
struct FxSwitches {
  bool bypass = false;
  std::array<bool, kFxSectionCount> on{};
  /// On and not bypassed; VIVA, not an insert, is active when on.
  std::array<bool, kFxSectionCount> active{};
};
FxSwitches read_fx_switches(const SynthParams& params);
/// The same from plain values (VIVA, FILTER, TONE, CHORUS, DELAY, REVERB).
FxSwitches fx_switches_from(bool bypass, const std::array<bool, kFxSectionCount>& on);

/// The header summary of a section from the parameters' current values.
std::string fx_section_summary(FxSection section, const SynthParams& params, const FxSwitches& switches);

struct FxRackInputs {
  GuiState* state = nullptr;
  SynthParams* params = nullptr;
  framework::ParamGestures* gestures = nullptr;
  FxSwitches switches;
  core::EngineMessageSender* messages = nullptr;
};

void fx_rack_panel(GuiContext& gui, const FxRackInputs& in);

}  // namespace qlr
