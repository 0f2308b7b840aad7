#pragma once
// The top of the Codex panel's Fx page: the header line (collapse/expand all for the six effects and
// the BYPASS chip at its right end), the tab strip VIVA · FLT · TONE · CHO · DLY · REV that shows each
// section's open and on state and brings a section into view, and the page that stacks them over the
// rack's scroll area. [main-thread]

#include <array>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "framework/params/param_set.hpp"
#include "gui/modfx/fx_rules.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr {

class SynthParams;

/// drawer_all_toggle over the six effect bits, then BYPASS at the right end of the line.
void fx_header_line(GuiContext& gui, GuiState& state, bool bypass, SynthParams& params,
                    framework::ParamGestures& gestures);

/// The six tabs; `lit` are the on-states handed in (VIVA's own, the inserts' active values).
void fx_tab_strip(GuiContext& gui, const std::array<bool, kFxSectionCount>& lit, GuiState& state);

/// The Fx page inside `region`: the header line and the tab strip (each followed by 2 points), a
/// separator, then the rack in a vertical scroll area; `fx_focus_request` is cleared after it.
void fx_page(GuiContext& gui, GuiState& state, SynthParams& params, framework::ParamGestures& gestures,
             core::EngineMessageSender* messages, ImRect region);

}  // namespace qlr
