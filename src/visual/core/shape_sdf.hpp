#pragma once
// The outline distance of the plates and vessels on the CPU, with the same constants and in the same
// 32-bit float steps as the shaders, so that grains seeded here land where the shaders see the plate.

#include <cstdint>

namespace qlr::visual {

/// Signed distance from texture-space point (x, y) to the outline of `shape` (negative inside): the
/// rim sits at 0.95; the rectangle's height is scaled by `aspect_y`; codes above 3 are the triangle.
float shape_sdf(float x, float y, std::uint32_t shape, float aspect_y) noexcept;

}  // namespace qlr::visual
