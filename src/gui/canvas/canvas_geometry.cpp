/*
 * Works out positions and angles for the canvas from the values passed in and keeps no state. A
 * plate point is scaled to the rim, shrunk to fit, given its shape's aspect, turned and then laid
 * over a square; the way back undoes these steps in reverse order. Both directions share the fit,
 * aspect and length limit, so a change to one must be made in the other or a dragged point would
 * drift from the pointer.
 */
#include "gui/canvas/canvas_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "common/numeric.hpp"
#include "gui/canvas/frame_window.hpp"

namespace qlr::canvas {

namespace {
constexpr float kDegToRad = 0.017453292f;
constexpr float kRim = 0.95f;

// Everything but the square (1) and the rectangle (2) is held to a circle, including the hexagon,
// the triangle and unknown shape numbers.
bool round_like(unsigned shape) { return shape != 1 && shape != 2; }

Vec2 limit_length(Vec2 v, float r) {
  const float len = std::hypot(v.x, v.y);
  if (len > r) return {v.x * r / len, v.y * r / len};
  return v;
}
}  // namespace

Square square_at(Vec2 c, float s) noexcept { return {{c.x - s / 2, c.y - s / 2}, {c.x + s / 2, c.y + s / 2}}; }

Square stage_square(Vec2 a, Vec2 b) noexcept {
  const float w = b.x - a.x, h = b.y - a.y;
  // The floor of 220 wins on a small canvas: for 200 × 300 points, 200 − 32 = 168 becomes 220, so
  // the square overhangs the canvas.
  return square_at({(a.x + b.x) / 2, (a.y + b.y) / 2}, std::max(std::min(w, h) - 32.0f, 220.0f));
}

Square frame_square(Vec2 a, Vec2 b, bool compact) noexcept {
  const float w = b.x - a.x, h = b.y - a.y;
  const float shift = compact ? 0.0f : 4.0f;
  return square_at({(a.x + b.x) / 2 + shift, (a.y + b.y) / 2 + shift}, 1.31f * std::min(w, h));
}

Square framed_plate_square(Vec2 a, Vec2 b, bool compact) noexcept {
  const Square f = frame_square(a, b, compact);
  const float s = f.side();
  const float x0 = f.min.x + kFrameWindow.left * s, x1 = f.min.x + kFrameWindow.right * s;
  const float y0 = f.min.y + kFrameWindow.top * s, y1 = f.min.y + kFrameWindow.bottom * s;
  return square_at({(x0 + x1) / 2, (y0 + y1) / 2}, std::min(x1 - x0, y1 - y0));
}

float shape_aspect(unsigned shape) noexcept { return shape == 2 ? 0.75f : 1.0f; }

float plate_fit(unsigned shape, float angle) noexcept {
  const float c = std::fabs(std::cos(angle)), s = std::fabs(std::sin(angle));
  // Turned by 45°, the square's corners reach c + s = 1.414 times its half side, so it shrinks to
  // 0.707; at 0° and 90° it keeps its full size.
  if (shape == 1) return 1.0f / std::max(1.0f, c + s);
  if (shape == 2) return 1.0f / std::max(1.0f, std::max(c + 0.75f * s, 0.75f * c + s));
  return 1.0f;
}

Vec2 plate_to_screen(Vec2 q, unsigned shape, float degrees, const Square& sq) noexcept {
  const float t = degrees * kDegToRad;
  const float c = std::cos(t), s = std::sin(t);
  const float fit = plate_fit(shape, t);
  if (round_like(shape)) q = limit_length(q, 0.98f);
  const Vec2 v{kRim * fit * q.x, kRim * fit * shape_aspect(shape) * q.y};
  const Vec2 w{v.x * c - v.y * s, v.x * s + v.y * c};
  const Vec2 uv{(w.x + 1) / 2, (w.y + 1) / 2};
  return {sq.min.x + uv.x * (sq.max.x - sq.min.x), sq.min.y + uv.y * (sq.max.y - sq.min.y)};
}

Vec2 screen_to_plate(Vec2 p, unsigned shape, float degrees, const Square& sq) noexcept {
  const float t = degrees * kDegToRad;
  const float c = std::cos(t), s = std::sin(t);
  const float fit = plate_fit(shape, t);
  const Vec2 uv{(p.x - sq.min.x) / (sq.max.x - sq.min.x), (p.y - sq.min.y) / (sq.max.y - sq.min.y)};
  const Vec2 w{2 * uv.x - 1, 2 * uv.y - 1};
  const Vec2 v{w.x * c + w.y * s, -w.x * s + w.y * c};
  Vec2 q{v.x / fit / kRim, v.y / fit / (kRim * shape_aspect(shape))};
  // The box clamp comes before the circular limit, so a far point can change direction: (3, 1)
  // becomes (1, 1), then about (0.69, 0.69).
  q.x = safe_clamp(q.x, -1.0f, 1.0f);
  q.y = safe_clamp(q.y, -1.0f, 1.0f);
  if (round_like(shape)) q = limit_length(q, 0.98f);
  return q;
}

std::optional<float> drag_turn(Vec2 p, Vec2 d) noexcept {
  const Vec2 q{p.x - d.x, p.y - d.y};
  // Both ends of the step must lie outside the dead zone, since near the centre a tiny move swings
  // the angle widely. The negated tests also turn NaN away.
  if (!(std::hypot(p.x, p.y) > 8.0f) || !(std::hypot(q.x, q.y) > 8.0f)) return std::nullopt;
  float delta = (std::atan2(p.y, p.x) - std::atan2(q.y, q.x)) * 57.29578f;
  // Crossing the ±180° seam gives a false long way round: from 179° to −179° the difference is
  // −358, which becomes 2.
  if (delta > 180.0f)
    delta -= 360.0f;
  else if (delta < -180.0f)
    delta += 360.0f;
  return delta;
}

float turned_angle(float current, float delta) noexcept {
  float a = std::fmod(current + delta, 360.0f);
  if (a < 0.0f) a += 360.0f;
  // A tiny negative angle plus 360 can round to exactly 360, which must read as 0; NaN ends up as
  // 0 here too.
  if (!(a < 360.0f)) a = 0.0f;
  return a;
}

float lissajous_scroll(float& yaw, float& pitch, float zoom, float pinch, Vec2 scroll, bool ctrl, bool alt) noexcept {
  if (std::fabs(pinch - 1.0f) > 0.0001f) {
    zoom *= pinch;
  } else if (!ctrl && !alt) {
    yaw += 0.006f * scroll.x;
    pitch += 0.006f * scroll.y;
  } else {
    zoom *= std::exp(0.01f * scroll.y);
  }
  return nan_min(8.0f, nan_max(0.3f, zoom));
}

float roll_at(float x, float x0, float x1) noexcept {
  return (safe_clamp((x - x0) / (x1 - x0), 0.0f, 1.0f) * 2.0f - 1.0f) * 3.14159265f;
}

}  // namespace qlr::canvas
