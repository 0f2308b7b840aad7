/*
 * Turns envelope values and a rectangle into graph points, and mouse drags back into envelope
 * values. The layout is computed first and handed to the outline, the stage dot and the curve
 * handles, which evaluate the same segment formulas so that dot and handles follow the drawn line.
 * A change to one of those formulas has to be made in all three.
 */
#include "gui/modfx/env_geometry.hpp"

#include <cmath>

#include "common/numeric.hpp"
#include "engine/envelope.hpp"

namespace qlr {

namespace {
// The outline holds 2 + 3 × 22 = 68 points, so this count and kEnvOutlinePoints must change
// together, or the array is overrun or left partly at zero.
constexpr int kSegmentPoints = 22;
constexpr float kMinTime = 0.5f, kMaxTime = 15000.0f;
}  // namespace

float EnvLayout::y_of(float level) const noexcept { return yb - safe_clamp(level, 0.0f, 1.0f) * height; }

EnvLayout env_layout(float x_min, float y_min, float x_max, float y_max, const EnvValues& v) noexcept {
  EnvLayout l;
  l.x0 = x_min + 5;
  l.yb = y_max - 5;
  l.top = y_min + 5;
  l.width = (x_max - 5) - l.x0;
  l.height = l.yb - l.top;
  // The sustain has no duration, so it gets a fixed 16 % of the width and the three timed segments
  // share the other 84 %.
  l.ws = 0.16f * l.width;
  // Square roots keep a short segment visible beside a long one: 100, 400 and 100 ms give 10, 20
  // and 10, so the decay takes half of the 84 % instead of two thirds. The 0.5 ms floor keeps the
  // sum above zero for the division.
  const float sa = std::sqrt(nan_max(v.attack, kMinTime));
  const float sd = std::sqrt(nan_max(v.decay, kMinTime));
  const float sr = std::sqrt(nan_max(v.release, kMinTime));
  const float s = sa + sd + sr;
  l.wa = 0.84f * l.width * sa / s;
  l.wd = 0.84f * l.width * sd / s;
  l.wr = 0.84f * l.width * sr / s;
  l.xa = l.x0 + l.wa;
  l.xd = l.xa + l.wd;
  l.xs = l.xd + l.ws;
  l.xr = l.xs + l.wr;
  return l;
}

float env_shape(float t, float curve) noexcept {
  return engine::shape_fraction(t, curve, engine::curve_exponent(curve));
}

std::array<GraphPoint, kEnvOutlinePoints> env_outline(const EnvLayout& l, const EnvValues& v) noexcept {
  std::array<GraphPoint, kEnvOutlinePoints> p{};
  std::size_t n = 0;
  p[n++] = {l.x0, l.y_of(0)};
  for (int i = 1; i <= kSegmentPoints; ++i) {
    const float t = static_cast<float>(i) / kSegmentPoints;
    p[n++] = {l.x0 + t * l.wa, l.y_of(env_shape(t, v.curve_a))};
  }
  for (int i = 1; i <= kSegmentPoints; ++i) {
    const float t = static_cast<float>(i) / kSegmentPoints;
    p[n++] = {l.xa + t * l.wd, l.y_of(1.0f - env_shape(t, v.curve_d) * (1.0f - v.sustain))};
  }
  p[n++] = {l.xs, l.y_of(v.sustain)};
  for (int i = 1; i <= kSegmentPoints; ++i) {
    const float t = static_cast<float>(i) / kSegmentPoints;
    // The release reads the shape backwards through 1 - t and scales it by the sustain level.
    p[n++] = {l.xs + t * l.wr, l.y_of(v.sustain * env_shape(1.0f - t, v.curve_r))};
  }
  return p;
}

bool env_stage_point(const EnvLayout& l, const EnvValues& v, float p, GraphPoint& out) noexcept {
  // The negated comparison turns away NaN as well as negative positions.
  if (!(p >= 0.0f)) return false;
  const float sustain = v.sustain;
  if (p < 1.0f) {
    out = {l.x0 + p * l.wa, l.y_of(safe_clamp(env_shape(p, v.curve_a), 0.0f, 1.0f))};
  } else if (p < 2.0f) {
    const float f = p - 1.0f;
    out = {l.xa + f * l.wd,
           l.y_of(safe_clamp(1.0f - (1.0f - sustain) * env_shape(safe_clamp(f, 0.0f, 1.0f), v.curve_d), 0.0f, 1.0f))};
  } else if (p < 3.0f) {
    // The dot rests in the middle of the sustain segment, whatever the fraction of p.
    out = {l.xd + 0.5f * l.ws, l.y_of(safe_clamp(sustain, 0.0f, 1.0f))};
  } else {
    const float f = safe_clamp(p - 3.0f, 0.0f, 1.0f);
    out = {l.xs + f * l.wr, l.y_of(safe_clamp(sustain * env_shape(1.0f - f, v.curve_r), 0.0f, 1.0f))};
  }
  return true;
}

GraphPoint env_curve_handle(const EnvLayout& l, const EnvValues& v, int segment) noexcept {
  const float sustain = v.sustain;
  switch (segment) {
    case 0: return {l.x0 + l.wa * 0.5f, l.y_of(env_shape(0.5f, v.curve_a))};
    case 1: return {l.xa + l.wd * 0.5f, l.y_of(1.0f - (1.0f - sustain) * env_shape(0.5f, v.curve_d))};
    default: return {l.xs + l.wr * 0.5f, l.y_of(sustain * env_shape(0.5f, v.curve_r))};
  }
}

float env_time_speed(bool command, bool shift) noexcept {
  if (command) return 0.05f;
  if (shift) return 5.0f;
  return 1.0f;
}

float env_dragged_time(float ms, float dx, float speed) noexcept {
  // A drag of 42 points turns 100 ms into 200 ms at speed 1 and into about 103.5 ms at speed 0.05.
  return safe_clamp(ms * std::exp2(dx * speed / 42.0f), kMinTime, kMaxTime);
}

float env_dragged_sustain(float sustain, float dy, float height) noexcept {
  if (!(height > 0.0f)) return sustain;
  return safe_clamp(sustain - dy / height, 0.0f, 1.0f);
}

float env_dragged_curve(float curve, float dy, float sign) noexcept {
  // 55 points move the curve by 1, so 110 points cross its whole range.
  return safe_clamp(curve + sign * dy / 55.0f, -1.0f, 1.0f);
}

float env_stage_fraction(float p) noexcept {
  if (!(p >= 0.0f)) return -1.0f;
  if (p < 1.0f) return p;
  if (p < 2.0f) return p - 1.0f;
  if (p < 3.0f) return 0.0f;
  return safe_clamp(p - 3.0f, 0.0f, 1.0f);
}

}  // namespace qlr
