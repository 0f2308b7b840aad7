#pragma once
// The keyboard panel at the bottom of the editor: the on-screen keyboard in its horizontal scroll area
// and, to its right, the QUICK/META header with the lever, the key rows and KEY DETECT. The panel
// sizes the keys from the space it is given and pulses its border while KEY DETECT waits for a key.
// [main-thread]

#include <imgui.h>
#include <imgui_internal.h>

#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/state/panel_context.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr::sound {

inline constexpr float kHeaderWidth = 158.0f;

/// The keyboard's sizes for the space available.
struct KeyboardSizes {
  float keyboard_width = 0;  // the scroll area's width
  float key_height = 0;      // H
  float key_width = 0;       // w
  float content_width = 0;   // 128 · w
};
KeyboardSizes keyboard_sizes(float available_width, float available_height, bool meta_editing);

/// The border colour of the KEY DETECT pulse at a phase (premultiplied, alpha 200).
Rgba8 detect_pulse_colour(float phase);

/// The panel for one frame inside region; the shell's key panel closure.
void keyboard_panel(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect region);

/// The QUICK/META header (158 × (H + 22)) at the layout cursor.
void quick_meta_header(GuiContext& gui, float key_height, GuiState& state, const PanelContext& context);

/// The line under the lever that names the mode: "keyboard at rest" (FIXED), "editing the whole
/// instrument" (QUICK), nothing in META editing (the key rows are shown instead).
std::string_view header_mode_line(bool fixed_mode, bool meta_editing);

}  // namespace qlr::sound
