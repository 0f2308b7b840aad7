#pragma once
// The editor's typefaces and font families, and the toolkit style that follows the theme palette.

#include "framework/editor/gui_context.hpp"
#include "gui/widgets/font_families.hpp"

namespace qlr {

/// Installs the three embedded typefaces and the families, once per GUI context.
void register_fonts(GuiContext& gui);
/// register_fonts, then the style of the active palette; run every frame before the layout.
void first_frame_setup(GuiContext& gui);

}  // namespace qlr
