/*
 * Turns the orbit state of the scope view into one matrix that carries model points to clip space.
 * Small row-major matrices are built for rotation, camera shift and projection, multiplied right
 * to left in the order they act on a point, and then flattened by columns. Nothing is kept between
 * calls.
 */
#include "visual/gpu/scope_camera.hpp"

#include <cmath>

namespace qlr::visual {

namespace {

/// Row-major 4 x 4 for building; converted to columns at the end.
using Mat4 = std::array<std::array<float, 4>, 4>;

Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 out{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
      out[i][j] = sum;
    }
  }
  return out;
}

Mat4 rotation_x(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {{{1, 0, 0, 0}, {0, c, -s, 0}, {0, s, c, 0}, {0, 0, 0, 1}}};
}

Mat4 rotation_y(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {{{c, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}, {0, 0, 0, 1}}};
}

Mat4 rotation_z(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {{{c, -s, 0, 0}, {s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

}  // namespace

ViewProjection scope_view_projection(const ScopeView& view) noexcept {
  // The cotangent of half the 45° opening angle: 1 / tan(22.5°).
  constexpr float FOCAL = 2.4142134f;
  constexpr float NEAR = 0.1f, FAR = 100.0f;
  const Mat4 projection{{{FOCAL, 0, 0, 0},
                         {0, FOCAL, 0, 0},
                         {0, 0, FAR / (NEAR - FAR), NEAR * FAR / (NEAR - FAR)},
                         {0, 0, -1, 0}}};
  // Zoom 2 halves the distance to 1.5. The zoom must not be zero, as it is the divisor.
  const float distance = 3.0f / view.zoom;
  const Mat4 look{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -distance}, {0, 0, 0, 1}}};
  // Roll acts on the point first, then pitch, then yaw; swapping factors changes the view.
  const Mat4 rotation = multiply(multiply(rotation_y(view.yaw), rotation_x(view.pitch)), rotation_z(view.roll));
  const Mat4 m = multiply(multiply(projection, look), rotation);
  ViewProjection columns{};
  // Transposes while copying: m[2][3], the depth shift, lands at index 14.
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) columns[static_cast<std::size_t>(col * 4 + row)] = m[row][col];
  }
  return columns;
}

}  // namespace qlr::visual
