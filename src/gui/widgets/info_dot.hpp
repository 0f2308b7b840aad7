#pragma once
// Two small shared widgets: the info dot, a round "i" beside a section title whose popup explains the
// section, and the shape combo that picks the plate's or the vessel's shape (a host parameter).
// [main-thread]

#include <string_view>

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"

namespace qlr {

/// An 18 × 18 dot at the layout cursor; a click toggles its popup, whose body is info_popup_body with
/// the text. Two dots with different texts in one place open independently.
Response info_dot_button(GuiContext& gui, std::string_view text, float min_width = 0);

/// The info popup's body: the text at 9.5 pt, wrapped to at most 250 points, at least width wide.
void info_popup_body(GuiContext& gui, float width, std::string_view text);

/// The shape shown for a parameter value: 1..4 their shapes, everything else "Circle".
std::string_view shape_name(size_t value);
/// The closed combo's width with `available` points left in the row.
float shape_combo_width(float available);

/// The shape combo box; choosing an entry is one host gesture on the parameter.
Response shape_combo(GuiContext& gui, const char* id, framework::EnumParam& shape, framework::ParamGestures& gestures);

}  // namespace qlr
