#pragma once
// The value knob of the effect, envelope, LFO and visual rows: the framework's parameter slider bar for
// one float parameter, followed by a small value box that shows the formatted value and can itself be
// dragged, scrolled or clicked to type a value. Every change is a host gesture: a drag is one gesture
// from start to stop, a scroll step, a typed value and the bar's double-click reset are one each.
// [main-thread]

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"
#include "framework/editor/keys.hpp"

namespace qlr {

/// The drag speed factor of the editor's value controls: the command modifier 0.05 (it wins), Shift 5.
float drag_factor(const Modifiers& held);
/// The modifiers the toolkit holds this frame.
Modifiers held_modifiers();

/// The bar's width with `available` points left in the row.
float value_knob_bar_width(float available);
/// The value box's normalized value after a drag step of (dx, dy) points from acc.
float value_box_drag(float acc, float factor, float dx, float dy);
/// The value after one scroll step over the box, or the value itself for a delta of 0.2 or less.
float value_box_scroll(float current, float delta, bool fine);

/// The bar and the box in the current row; returns the bar's response.
Response value_knob(GuiContext& gui, framework::FloatParam& param, framework::ParamGestures& gestures);

}  // namespace qlr
