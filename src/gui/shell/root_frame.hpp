#pragma once
// The content of the top bar's area, run once per GUI pass: publishes the theme and the frequency
// decimals, loads the editor's images the first time (and again while the knob strip is missing),
// publishes the knob strips' texture and frame layout, then lays out the top bar.

#include <imgui.h>
#include <imgui_internal.h>

#include "framework/editor/gui_context.hpp"
#include "gui/shell/gui_state.hpp"

namespace qlr {

struct ShellPanels;

/// What the film-strip knob reads under "knob_strip_layout" (and "knob_strip_layout_mb").
struct StripLayoutEntry {
  uint32_t frames = 1;
  bool horizontal = false;
};

void editor_root_frame(GuiContext& gui, GuiState& state, const ShellPanels& panels, ImRect region);

/// The image block alone: decodes the knob strips, metal, frames and screws into state.
void load_editor_images(GuiContext& gui, GuiState& state);

}  // namespace qlr
