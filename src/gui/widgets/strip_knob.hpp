#pragma once
// The small rotary knob of the oscillator panels, the effects rack's compact rows (fx_knob) and the
// master section (master_knob). It edits one float in place within a range, paints one frame of the
// embedded knob film strip (or, until the strip is there, a vector face with a value arc and a
// pointer), marks the default with a tick and the distance from it with an arc on the rim, and shows its
// label and a numeric drag field under the face. It knows no parameters: the wrappers bind it to one.
// [main-thread]

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

struct StripKnobOptions {
  std::optional<float> default_value;   // restored by a double click and marked on the rim
  float radius = 16.0f;                 // the face radius s
  bool master = false;                  // the master section's film strip
  std::optional<uint8_t> decimals;      // the readout's decimals, else by range
};

/// The knob's area: (2s + 12) × (2s + 30).
ImVec2 strip_knob_size(float radius);
/// The frame of an n-frame strip for a value at fraction tc (clamped to 0..1).
uint32_t strip_frame_index(float tc, uint32_t frames);
/// The readout's decimals for a range when the caller gives none: 2 up to a span of 2, 1 up to 50, else 0.
uint8_t strip_knob_decimals(float min, float max);
/// The value after a drag step of (dx, dy) points from acc with the speed factor.
float strip_knob_drag(float acc, float min, float max, float factor, float dx, float dy);
/// The rim scale's angle (radians) of a fraction u of the range (270°, from -225°).
float rim_angle(float u);
/// The number of points in the vector face's value arc (0 when it is not drawn).
int value_arc_points(float tc);

/// Adds the knob; the response is flagged changed when a double click, a drag or the readout changed
/// the value this frame.
Response strip_knob(GuiContext& gui, std::string_view label, float& value, float min, float max, Rgba8 tint,
                    const StripKnobOptions& options);

/// strip_knob (radius 16) on a float parameter's plain value over a plain range; a change is one gesture.
Response fx_knob(GuiContext& gui, std::string_view label, framework::FloatParam& param, float min, float max,
                 framework::ParamGestures& gestures, Rgba8 tint);
/// strip_knob (radius 12.5, master strip) on the parameter's normalized value; a change is one gesture.
Response master_knob(GuiContext& gui, std::string_view label, framework::FloatParam& param,
                     framework::ParamGestures& gestures, Rgba8 tint);

}  // namespace qlr
