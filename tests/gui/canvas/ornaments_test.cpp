// The painters' geometry and the modal ruler's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gui/canvas/canvas_ornaments.hpp"
#include "gui/canvas/modal_ruler.hpp"
#include "visual/gpu/canvas_inputs.hpp"

namespace qlr::canvas {
namespace {

TEST(Clip, PolygonsAgainstTheSquare) {
  const std::vector<Vec2> inside{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
  // A polygon wholly inside keeps its four corners: clipping adds no points where no edge crosses
  // the square.
  EXPECT_EQ(clip_polygon_to_square(inside, 1.0f).size(), 4u);
  // A square turned by 45° with its corners at distance 1.2 has every corner cut: eight points.
  const std::vector<Vec2> diamond{{1.2f, 0}, {0, 1.2f}, {-1.2f, 0}, {0, -1.2f}};
  const auto cut = clip_polygon_to_square(diamond, 1.0f);
  EXPECT_EQ(cut.size(), 8u);
  // The small margin allows for float rounding where an edge is cut at the boundary.
  for (const Vec2& p : cut) EXPECT_LE(std::max(std::fabs(p.x), std::fabs(p.y)), 1.0f + 1e-6f);
  EXPECT_TRUE(clip_polygon_to_square({}, 1.0f).empty());
  const std::vector<Vec2> outside{{2, 2}, {3, 2}, {3, 3}};
  // The triangle lies wholly past the corner (1, 1). A single leftover point is accepted, since
  // one point encloses no area.
  EXPECT_LT(clip_polygon_to_square(outside, 1.0f).size(), 2u);
}

TEST(OutlinePoint, WrapsAndStartsAtTheTop) {
  for (unsigned shape : {0u, 1u, 3u}) {
    // Only the square needs a fit that depends on its turn; the other two shapes pass 1.
    const Outline o{{100, 100}, 80, shape, 0.75f, 0.3f, shape == 1 ? plate_fit(1, 0.3f) : 1.0f};
    // Position counts in full turns, so 1.25 and 0.25 must land on the same point. The negative
    // pair below catches a wrap that merely drops the whole part: −0.25 has to become 0.75.
    const Vec2 a = outline_point(o, 1.25f), b = outline_point(o, 0.25f);
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    const Vec2 c = outline_point(o, -0.25f), d = outline_point(o, 0.75f);
    EXPECT_NEAR(c.x, d.x, 1e-3f);
    EXPECT_NEAR(c.y, d.y, 1e-3f);
  }
  const Outline circle{{100, 100}, 80, 0, 0.75f, 0, 1};
  const Vec2 top = outline_point(circle, 0.0f);
  EXPECT_NEAR(top.x, 100.0f, 1e-4f);
  // Screen y grows downwards, so the top is 100 − 78 = 22, and the right side below is 100 + 78 =
  // 178.
  EXPECT_NEAR(top.y, 22.0f, 1e-4f);  // R − 2 above the centre
  const Vec2 quarter = outline_point(circle, 0.25f);
  EXPECT_NEAR(quarter.x, 178.0f, 1e-3f);  // clockwise on screen: the right side next
}

TEST(RingMotto, LettersAssembleWithTheReveal) {
  const Vec2 c{0, 0};
  EXPECT_TRUE(ring_motto_glyphs(c, 200, 0.0f).empty());
  // The letters sit 14 inside the given radius: 33.9 − 14 = 19.9 is just too small, while 200 − 14
  // gives the 186 checked below.
  EXPECT_TRUE(ring_motto_glyphs(c, 33.9f, 1.0f).empty());  // text radius below 20
  const auto full = ring_motto_glyphs(c, 200, 1.0f);
  EXPECT_EQ(full.size(), 36u);  // 44 characters, 8 of them spaces
  for (const MottoGlyph& g : full) {
    EXPECT_EQ(g.spread, 0.0f);
    EXPECT_NEAR(std::hypot(g.centre.x, g.centre.y), 186.0f, 1e-3f);
  }
  // Every letter has started by 0.45; the first one (hash 0) is complete at 0.55.
  const auto at045 = ring_motto_glyphs(c, 200, 0.4501f);
  EXPECT_EQ(at045.size(), 36u);
  const auto at055 = ring_motto_glyphs(c, 200, 0.55f);
  EXPECT_FLOAT_EQ(at055.front().ease, 1.0f);
  EXPECT_GT(at055.back().spread, 0.0f);
  // Letters that have not started are left out of the list, so its size grows with the reveal.
  EXPECT_LT(ring_motto_glyphs(c, 200, 0.2f).size(), 36u);
}

TEST(Vignette, AlphaOverTheRectangle) {
  EXPECT_EQ(soft_gradient_alpha(1, 1, 255, 1.0f, 0.4f, 0.5f), 0);    // x0 at 1: clear
  EXPECT_EQ(soft_gradient_alpha(0, 0, 210, 0.0f, 1.0f, 1.0f), 0);    // centre
  EXPECT_EQ(soft_gradient_alpha(1, 1, 210, 0.0f, 1.0f, 1.0f), 210);  // corners at the maximum
  // With the last two arguments at 0 the ramp has no width: exactly at the start, 0.5, it is still
  // clear, and just past it the full maximum applies.
  EXPECT_EQ(soft_gradient_alpha(0.5f, 0, 255, 0.5f, 0.0f, 0.0f), 0);
  EXPECT_EQ(soft_gradient_alpha(0.5011f, 0, 255, 0.5f, 0.0f, 0.0f), 255);  // a hard edge, no division by 0
}

TEST(Brand, SizesFollowTheCanvas) {
  // The sizes grow more slowly than the canvas: 3.3 times the side gives about 1.7 and 2.1 times
  // the sizes.
  EXPECT_EQ(brand_sizes(300), (std::array<float, 2>{7.5f, 18.0f}));
  EXPECT_EQ(brand_sizes(1000), (std::array<float, 2>{13.0f, 38.0f}));
}

TEST(Brand, TheColoursAtFullAndHalfOpacity) {
  const BrandColours full = brand_colours(1.5f);  // above 1 reads as 1
  EXPECT_EQ(full.main, (Rgba8{198, 166, 110, 255}));
  EXPECT_EQ(full.shadow.a, 140);
  EXPECT_EQ(full.light.a, 71);
  EXPECT_EQ(full.rule.a, 178) << "the rules at 0.7 of the opacity, not dimmed twice";
  EXPECT_EQ(full.rule, (Rgba8{linear_multiply(full.main, 0.7f).r, linear_multiply(full.main, 0.7f).g,
                              linear_multiply(full.main, 0.7f).b, 178}));
  // Fractions of an alpha step are dropped: 0.5 × 0.7 × 255 = 89.25 gives 89, and 0.5 × 255 =
  // 127.5 gives 127.
  EXPECT_EQ(brand_colours(0.5f).rule.a, 89);
  EXPECT_EQ(brand_colours(0.5f).main.a, 127);
}

TEST(Title, NarrowRowsHaveNoRules) {
  EXPECT_FALSE(title_rules_drawn(100, 20));
  EXPECT_TRUE(title_rules_drawn(400, 50));
}

// The medium is steel throughout, so differences between the mode lists below come from the shape.
visual::FieldMedium plate(unsigned shape) {
  visual::FieldMedium m = visual::steel_plate_medium(static_cast<std::uint8_t>(shape));
  return m;
}

TEST(Ruler, AxisAndModeLists) {
  const RulerAxis a = ruler_axis(100.0f);
  EXPECT_FLOAT_EQ(a.lo, 80.0f);
  EXPECT_FLOAT_EQ(a.hi, 2400.0f);
  const RulerAxis b = ruler_axis(1000.0f);
  EXPECT_FLOAT_EQ(b.lo, 800.0f);
  // The axis runs from 0.8 to 24 times the given frequency, within limits: 24 × 1000 is held to
  // 14000, and 0.8 × 10 = 8 is raised to 15.
  EXPECT_FLOAT_EQ(b.hi, 14000.0f);
  EXPECT_FLOAT_EQ(ruler_axis(10.0f).lo, 15.0f);
  EXPECT_FLOAT_EQ(ruler_axis(10.0f).hi, 240.0f);
  // Counting, rather than finding, also catches a mode listed twice.
  const auto count = [](const std::vector<RulerMode>& modes, std::uint32_t m, std::uint32_t n) {
    return std::count_if(modes.begin(), modes.end(), [&](const RulerMode& r) { return r.m == m && r.n == n; });
  };
  const auto square = ruler_modes(plate(1));
  // Swapping m and n on a square plate gives the same frequency, so the pair is listed once,
  // smaller number first. The rectangle's unequal sides separate the two, and both stay.
  EXPECT_EQ(count(square, 1, 2), 1);
  EXPECT_EQ(count(square, 2, 1), 0);
  const auto rect = ruler_modes(plate(2));
  EXPECT_EQ(count(rect, 1, 2), 1);
  EXPECT_EQ(count(rect, 2, 1), 1);
  for (const auto& modes : {square, rect, ruler_modes(plate(0)), ruler_modes(plate(4))}) {
    ASSERT_FALSE(modes.empty());
    // Equal neighbours are allowed, since different modes may share a frequency.
    for (std::size_t i = 1; i < modes.size(); ++i) EXPECT_LE(modes[i - 1].freq, modes[i].freq);
    for (const RulerMode& m : modes) EXPECT_GT(m.freq, 15.0f);
  }
  for (const RulerMode& m : ruler_modes(plate(4))) EXPECT_EQ(m.m % 3, 0u);
}

TEST(Ruler, NearestTickPrefersTheLowerOnATie) {
  const std::vector<RulerMode> modes{{100, 1, 1}, {200, 1, 2}, {5000, 3, 3}};
  const RulerAxis axis{100, 400};
  // The midpoint is taken in ruler positions, not in frequency, so the tie holds whatever scale
  // the axis uses.
  const float mid = (axis.x(100, 0, 300) + axis.x(200, 0, 300)) / 2;
  EXPECT_EQ(nearest_mode(modes, axis, 0, 300, mid), 0u);
  // Position 299 is near the right end, yet the answer is the 200 mode: 5000 lies beyond the
  // axis's upper end of 400.
  EXPECT_EQ(nearest_mode(modes, axis, 0, 300, 299), 1u);  // the mode above the axis takes no part
}

}  // namespace
}  // namespace qlr::canvas
