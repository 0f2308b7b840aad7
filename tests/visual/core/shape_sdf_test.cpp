/*
 * Pins the signed distance to the plate outlines, negative inside and positive outside, in
 * coordinates where the outlines reach out to 0.95.
 */
#include "visual/core/shape_sdf.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qlr::visual {
namespace {

TEST(ShapeSdf, OutlinesSitAtTheirRims) {
  struct Case {
    std::uint32_t shape;
    float aspect, x, y, distance;
  };
  // The rectangle's half height is 0.95 · aspect = 0.475, the hexagon's flat side lies at 0.95 ·
  // √3/2 = 0.8227, and shape 9 gives the same rim as shape 4.
  const Case cases[] = {
      {0, 1.0f, 0.0f, 0.0f, -0.95f},  {0, 1.0f, 0.95f, 0.0f, 0.0f},    {1, 1.0f, 0.95f, 0.95f, 0.0f},
      {1, 1.0f, 1.0f, 1.0f, std::sqrt(2.0f) * 0.05f}, {2, 0.5f, 0.0f, 0.475f, 0.0f},  {2, 0.5f, 0.0f, 0.0f, -0.475f},
      {3, 1.0f, 0.0f, 0.8227f, 0.0f},  {3, 1.0f, 0.95f, 0.0f, 0.0f},    {4, 1.0f, 0.0f, -0.95f, 0.0f},
      {9, 1.0f, 0.0f, -0.95f, 0.0f},  {4, 1.0f, 0.0f, 0.0f, -0.475f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(shape_sdf(c.x, c.y, c.shape, c.aspect), c.distance, 2e-4) << c.shape << " " << c.x << " " << c.y;
  }
  // The triangle's apex is up on screen (negative y): its base lies below the centre.
  EXPECT_LT(shape_sdf(0.0f, 0.45f, 4, 1.0f), 0.0f);
  // The base lies at 0.95 / 2 = 0.475, between the two probes.
  EXPECT_GT(shape_sdf(0.0f, 0.5f, 4, 1.0f), 0.0f);
}

}  // namespace
}  // namespace qlr::visual
