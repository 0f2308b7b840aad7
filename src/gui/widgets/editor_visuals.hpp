#pragma once
// The editor's widget look beyond what the toolkit's own style holds: fills and strokes for each
// interaction state, selection colours and the popup shadow. The shell fills it every frame from the
// active palette; widgets read it when they paint.

#include "framework/editor/gui_context.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

struct Stroke {
  float width = 1.0f;
  Rgba8 colour;
};

/// One interaction state of a widget.
struct WidgetVisuals {
  Rgba8 bg_fill;
  Rgba8 weak_bg_fill;
  Stroke bg_stroke;  // the outline
  Stroke fg_stroke;  // the text
  float rounding = 5.0f;
};

struct Shadow {
  float offset_x = 0, offset_y = 2, blur = 12, spread = 0;
  Rgba8 colour{0, 0, 0, 160};
};

struct EditorVisuals {
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  Stroke selection_stroke;
  Rgba8 selection_fill;
  Rgba8 faint_bg;
  Rgba8 extreme_bg;
  Rgba8 window_fill;
  Stroke window_stroke;
  Rgba8 panel_fill;
  Shadow popup_shadow;
  float slider_width = 110.0f;
};

/// The toolkit's dark defaults, before the palette is applied.
EditorVisuals dark_visuals();
/// The visuals installed in the context (the dark defaults until the shell sets them).
EditorVisuals editor_visuals(const GuiContext& gui);
void set_editor_visuals(GuiContext& gui, const EditorVisuals& visuals);

}  // namespace qlr
