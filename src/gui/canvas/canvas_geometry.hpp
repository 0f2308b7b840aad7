#pragma once
// Where things sit on the canvas: the stage and plate squares, the fit of a turned plate, the
// exciter's place on screen and back, and the angle a drag turns the plate by. Screen points, y down.

#include <optional>

namespace qlr::canvas {

struct Vec2 {
  float x = 0.0f, y = 0.0f;
};

struct Square {
  Vec2 min, max;
  float side() const noexcept { return max.x - min.x; }
  Vec2 centre() const noexcept { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

/// The square centred at c with side s.
Square square_at(Vec2 c, float s) noexcept;

/// The stage square of a canvas: centred, side max(min(w, h) − 32, 220).
Square stage_square(Vec2 canvas_min, Vec2 canvas_max) noexcept;

/// The plate square inside the cymatics border image's window: the frame square of side
/// 1.31 × min(w, h) at the canvas centre moved by (4, 4) (not moved in compact mode), and the
/// largest square centred in its window (0.1686 … 0.8065 of its width, 0.1705 … 0.8266 of its height).
Square framed_plate_square(Vec2 canvas_min, Vec2 canvas_max, bool compact) noexcept;
/// The frame square itself.
Square frame_square(Vec2 canvas_min, Vec2 canvas_max, bool compact) noexcept;

/// How much a turned square or rectangle (height 0.75) shrinks to stay inside its square; 1 for the
/// round and polygonal shapes.
float plate_fit(unsigned shape, float angle_rad) noexcept;

/// Height of a shape's outline relative to its width: 0.75 for the rectangle, else 1.
float shape_aspect(unsigned shape) noexcept;

/// The exciter point (plate coordinates, rim at 1) on screen, for a plate turned by `degrees`.
Vec2 plate_to_screen(Vec2 q, unsigned shape, float degrees, const Square& plate) noexcept;

/// The plate point under a screen point: undoes the turn and the fit, clamps to −1 … 1 and, on round
/// and polygonal plates, keeps it within 0.98 of the centre.
Vec2 screen_to_plate(Vec2 p, unsigned shape, float degrees, const Square& plate) noexcept;

/// Degrees the plate turns when the pointer moves from p − d to p (both relative to the canvas
/// centre); nothing inside the 8-point dead zone. The step is unwrapped to −180 … 180.
std::optional<float> drag_turn(Vec2 p, Vec2 d) noexcept;

/// (current + Δ) wrapped into 0 … 360.
float turned_angle(float current, float delta) noexcept;

/// Points of scroll per wheel step: the window reports wheel steps, the camera reads points.
inline constexpr float kScrollPointsPerStep = 50.0f;
/// The pinch factor of a frame: X11 has no pinch, so nothing zooms by it.
inline constexpr float kPinchFactor = 1.0f;

/// One frame of scroll and pinch over the Lissajous canvas: a pinch factor away from 1 zooms; else
/// plain scrolling orbits (0.006 rad per point) and Ctrl or Alt scrolling zooms by e^(0.01 y). Returns
/// the new zoom, kept within 0.3 … 8.
float lissajous_scroll(float& yaw, float& pitch, float zoom, float pinch, Vec2 scroll, bool ctrl, bool alt) noexcept;

/// The roll a press at x on the roll strip from x0 to x1 sets: −π at the left end … π at the right.
float roll_at(float x, float x0, float x1) noexcept;

}  // namespace qlr::canvas
