#pragma once
// The editor's pictograms, drawn as vector strokes in one colour so that they follow the theme and stay
// sharp at any scale, and the small framed button built on them. [main-thread]

#include <cstdint>
#include <string_view>

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

/// Values above 13 draw as Target.
enum class IconKind : uint8_t {
  ZoomIn = 0,
  ZoomOut = 1,
  Cycle = 2,
  Camera = 3,
  Target = 4,
  Folder = 5,
  Compact = 6,
  Expand = 7,
  Sand = 8,
  Grid = 11,
  List = 12,
  Keyboard = 13,
};

/// Draws the icon centred in rect (about 14 × 12 points whatever the rect; only the frame of Compact
/// and Expand follows the rect, inset by 5).
void paint_icon(ImDrawList& dl, const ImRect& rect, IconKind kind, Rgba8 colour);

/// A 24 × 20 framed icon button: gold while hovered, muted text otherwise; shows the hover text.
Response icon_button(GuiContext& gui, IconKind kind, std::string_view hover);

}  // namespace qlr
