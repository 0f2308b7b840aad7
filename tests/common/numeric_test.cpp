/*
 * Pins the edge cases of the numeric conversions: NaN, infinities, values out of range and crossed
 * bounds. The tables and checks use constants on both sides of each limit, so a changed rounding
 * or clamping rule shows at once.
 */
#include "common/numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace qlr {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SaturatingCast, HandlesNanInfinityAndBounds) {
  struct Case {
    double in;
    int32_t want_i32;
    uint8_t want_u8;
  };
  // Fractions are cut toward zero, NaN becomes 0, and each type stops at its own limits: 300 fits
  // int32_t but is held at 255 for uint8_t.
  const Case cases[] = {
      {kNan, 0, 0},
      {kInf, std::numeric_limits<int32_t>::max(), 255},
      {-kInf, std::numeric_limits<int32_t>::min(), 0},
      {2.9, 2, 2},
      {-2.9, -2, 0},
      {255.5, 255, 255},
      {300.0, 300, 255},
      {3e9, std::numeric_limits<int32_t>::max(), 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturating_cast<int32_t>(c.in), c.want_i32) << c.in;
    EXPECT_EQ(saturating_cast<uint8_t>(c.in), c.want_u8) << c.in;
  }
  // 1.9e19 lies above the uint64_t maximum of about 1.84e19.
  EXPECT_EQ(saturating_cast<uint64_t>(1.9e19), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(saturating_cast<int64_t>(-1e19), std::numeric_limits<int64_t>::min());
}

TEST(NanAwareMinMax, IgnoreNanOperandAndClampWhenBoundsCross) {
  EXPECT_EQ(nan_min(kNan, 1.0), 1.0);
  EXPECT_EQ(nan_max(2.0, kNan), 2.0);
  EXPECT_EQ(safe_clamp(5.0, 0.0, 1.0), 1.0);
  EXPECT_EQ(safe_clamp(kNan, 0.0, 1.0), 0.0);
  EXPECT_EQ(safe_clamp(0.5, 2.0, 1.0), 1.0);  // crossed bounds: the upper bound wins
  EXPECT_EQ(safe_clamp(-3, 0, 10), 0);
}

TEST(NearestF32, RoundsAndOverflowsToInfinity) {
  constexpr float kMaxF = std::numeric_limits<float>::max();
  EXPECT_EQ(nearest_f32(0.1), 0.1f);
  EXPECT_EQ(nearest_f32(1e39), std::numeric_limits<float>::infinity());
  EXPECT_EQ(nearest_f32(-1e39), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(nearest_f32(double(kMaxF) + 0x1p102), kMaxF);  // still rounds down to the largest float
  // Floats just below the maximum are 2^104 apart, so 2^103 is exactly half a step; the tie goes
  // to the even neighbour, which overflows to infinity.
  EXPECT_EQ(nearest_f32(double(kMaxF) + 0x1p103), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(nearest_f32(kNan)));
}

}  // namespace
}  // namespace qlr
