#pragma once
// Headings with an explanation for the options window and the panels.

#include <string_view>

#include "framework/editor/gui_context.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr::canvas {

/// 4 points of space, the underlined heading with the info dot at the row's right end, 2 points.
void section_heading_with_info(GuiContext& gui, std::string_view caption, std::string_view explanation);
/// The same row with a section caption in `colour`, and no space of its own around it.
void section_caption_with_info(GuiContext& gui, std::string_view caption, std::string_view explanation,
                               Rgba8 colour);

}  // namespace qlr::canvas
