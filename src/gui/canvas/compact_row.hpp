#pragma once
// Compact mode's row over the canvas, and the standalone's full-screen toggle that its pill and the
// frame's shortcut share.

#include <imgui.h>

#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/state/panel_context.hpp"

namespace qlr {

/// The standalone's full-screen toggle (the window acts on it after the pass); nothing in the plug-in.
void toggle_fullscreen_window(GuiContext& gui);

/// Compact mode's row over the canvas: leave, full screen, and the plate's or vessel's shape.
void compact_mode_toggle(GuiContext& gui, GuiState& state, const PanelContext& context, ImVec2 at);

}  // namespace qlr
