#pragma once
// The open page of the Mod tab: its caption, the ON/OFF pill, the LFO or envelope editor and the
// CONNECTIONS of its source. [main-thread]

#include <string>

#include "framework/editor/gui_context.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/state/panel_context.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

/// Asks for a frame when the pair of live values under key differs from the last frame's.
void request_frames_while_changing(GuiContext& gui, const std::string& key, float a, float b);

/// The ON/OFF pill of a page and, when off, its muted hint.
void page_power_pill(GuiContext& gui, bool on, Rgba8 colour, framework::ParamGestures& gestures,
                     framework::BoolParam& param);

/// The page of state.mod_page; an out-of-range page is reset to 0 and nothing is drawn this frame.
void mod_page_body(GuiContext& gui, GuiState& state, const PanelContext& context);

/// The Mod tab's whole page: page tabs, source chips, separator, and the open page in a scroll area.
/// Also pushes again what a full engine ring refused.
void mod_codex_page(GuiContext& gui, GuiState& state, const PanelContext& context);

}  // namespace qlr
