#pragma once
// The envelope graph's geometry and drag laws, without a window: segment widths from the times, the
// 68-point outline drawn with the engine's own curve rule, the live stage dot, the curve handles'
// points and how a drag changes a time, the sustain or a curve. [thread-safe]: pure functions.

#include <array>
#include <cstddef>

namespace qlr {

/// The seven values of one envelope: times in ms, sustain 0..1, curves -1..1.
struct EnvValues {
  float attack = 0, decay = 0, sustain = 0, release = 0, curve_a = 0, curve_d = 0, curve_r = 0;
};

struct GraphPoint {
  float x = 0, y = 0;
};

/// The graph's frame inside its rectangle (5 pt inset) and the four segment ends.
struct EnvLayout {
  float x0 = 0, yb = 0, top = 0, width = 0, height = 0;
  float wa = 0, wd = 0, ws = 0, wr = 0;
  float xa = 0, xd = 0, xs = 0, xr = 0;
  /// The y of a level (clamped to 0..1).
  float y_of(float level) const noexcept;
};
EnvLayout env_layout(float x_min, float y_min, float x_max, float y_max, const EnvValues& v) noexcept;

/// The level of a segment at t with curve c: the engine's shape_fraction of its curve exponent.
float env_shape(float t, float curve) noexcept;

inline constexpr std::size_t kEnvOutlinePoints = 68;
/// The outline: start, 22 attack points, 22 decay points, the sustain end, 22 release points.
std::array<GraphPoint, kEnvOutlinePoints> env_outline(const EnvLayout& layout, const EnvValues& v) noexcept;

/// The live dot for a published stage position; false when idle (p < 0).
bool env_stage_point(const EnvLayout& layout, const EnvValues& v, float position, GraphPoint& out) noexcept;

/// The curve handles' points ("ca", "cd", "cr").
GraphPoint env_curve_handle(const EnvLayout& layout, const EnvValues& v, int segment) noexcept;

/// The drag's speed for times: 0.05 with the command modifier, else 5 with Shift, else 1.
float env_time_speed(bool command, bool shift) noexcept;
/// A time after a horizontal drag of dx points: doubled every 42 pt, within 0.5..15000 ms.
float env_dragged_time(float ms, float dx, float speed) noexcept;
/// The sustain after a vertical drag of dy points over a graph of height h.
float env_dragged_sustain(float sustain, float dy, float height) noexcept;
/// A curve after a vertical drag; sign +1 for the attack and release handles, -1 for the decay.
float env_dragged_curve(float curve, float dy, float sign) noexcept;

/// The fraction shown for a stage position: attack p, decay p-1, release p-3 (clamped); -1 when idle.
float env_stage_fraction(float position) noexcept;

}  // namespace qlr
