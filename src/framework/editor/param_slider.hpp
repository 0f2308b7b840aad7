#pragma once
// The framework's parameter slider: a flat horizontal bar filled to the parameter's normalized value.
// Pressing on it starts one host gesture, the value follows the pointer across the bar while the button
// is held, and the release ends the gesture. It draws no value text of its own.

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"

namespace qlr {

/// The bar's height (points).
inline constexpr float kParamSliderHeight = 16.0f;

/// The normalized value the bar gives for pointer x over a bar from left to left + width.
float param_slider_value_at(float x, float left, float width);

/// Adds the bar, width points wide, at the layout cursor; returns its response (changed while the drag
/// set a new value). A double click's press starts no gesture, so the caller may act on it alone.
Response param_slider(GuiContext& gui, framework::Param& param, framework::ParamGestures& gestures, float width);

}  // namespace qlr
