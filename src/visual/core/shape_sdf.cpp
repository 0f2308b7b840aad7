/*
 * Computes the signed distance from a point to a plate outline centred on the origin. Each polygon
 * is folded by its symmetry until one edge or corner region remains to be measured. Circle, boxes
 * and hexagon are tested in turn, and any other code falls through to the triangle.
 */
#include "visual/core/shape_sdf.hpp"

#include <algorithm>
#include <cmath>

#include "visual/core/field_record.hpp"

namespace qlr::visual {

namespace {

float sign_of(float v) noexcept { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }
float clampf(float v, float lo, float hi) noexcept { return std::min(std::max(v, lo), hi); }
float length(float x, float y) noexcept { return std::sqrt(x * x + y * y); }

}  // namespace

float shape_sdf(float x, float y, std::uint32_t shape, float aspect_y) noexcept {
  constexpr float s = 0.95f;
  if (shape == SHAPE_CIRCLE) return length(x, y) - s;
  if (is_box(shape)) {
    const float hy = shape == SHAPE_SQUARE ? s : s * aspect_y;
    const float dx = std::fabs(x) - s;
    const float dy = std::fabs(y) - hy;
    // The first term is the distance outside the box, corners included; the second is the negative
    // depth inside. One of them is zero at any point.
    return length(std::max(dx, 0.0f), std::max(dy, 0.0f)) + std::min(std::max(dx, dy), 0.0f);
  }
  if (shape == SHAPE_HEXAGON) {
    // The apothem is 0.95 · √3/2 ≈ 0.8227, which puts the corners at 0.95. The flat edges lie at
    // the top and bottom.
    constexpr float kx = -0.866025404f, ky = 0.5f, kz = 0.577350269f, apothem = 0.8227f;
    float qx = std::fabs(x), qy = std::fabs(y);
    const float d = 2.0f * std::min(kx * qx + ky * qy, 0.0f);
    qx -= d * kx;
    qy -= d * ky;
    qx -= clampf(qx, -kz * apothem, kz * apothem);
    qy -= apothem;
    return length(qx, qy) * sign_of(qy);
  }
  constexpr float root3 = 1.7320508f;
  // With half a side of 0.8227 the corners lie 2 · 0.8227 / √3 ≈ 0.95 from the centre. Negating y
  // points one corner towards negative y; the centre itself yields about -0.475.
  float qx = std::fabs(x) - 0.8227f;
  float qy = -y + 0.8227f / root3;
  if (qx + root3 * qy > 0.0f) {
    const float nx = (qx - root3 * qy) * 0.5f;
    const float ny = (-root3 * qx - qy) * 0.5f;
    qx = nx;
    qy = ny;
  }
  qx -= clampf(qx, -1.6454f, 0.0f);
  return -length(qx, qy) * sign_of(qy);
}

}  // namespace qlr::visual
