#pragma once
// The dark plate that carries the visual canvas: a rounded plate larger than the content, a gold line
// that glows with a caller-given level, and a screw at each corner. Which screw image a corner shows and
// the angle of a vector screw's slot follow from the corner's coordinates alone, so they stay put while
// the plate does.

#include <imgui.h>
#include <imgui_internal.h>

#include "framework/editor/gui_context.hpp"

namespace qlr {

/// Paints the plate around content rectangle r (points) into painter; glow 0..1 (clamped).
void screwed_panel(GuiContext& gui, ImDrawList& painter, ImRect r, float glow);

/// Which of the four screw images sits at corner point (x, y).
unsigned screw_index(float x, float y);
/// The glow line's colour for a glow level.
ImU32 glow_line_colour(float glow);

}  // namespace qlr
