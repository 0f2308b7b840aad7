// The visual core's frame rules: modulation sums, medium and look, camera, trail, history hand-back,
// repack, the exciter's screen mapping, the plate drag and the Lissajous scroll.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/engine_shared.hpp"
#include "gui/canvas/canvas_geometry.hpp"
#include "gui/canvas/frame_pipeline.hpp"
#include "gui/canvas/visual_core_panel.hpp"
#include "visual/gpu/scope_camera.hpp"

namespace qlr::canvas {
namespace {

// Source numbers start at 1 and array slots at 0. The source must therefore be at least 1, as 0
// would wrap round and index far outside the array.
std::array<float, SOURCE_COUNT> sources_with(std::size_t source, float value) {
  std::array<float, SOURCE_COUNT> s{};
  s[source - 1] = value;
  return s;
}

// Source 3 holds 0.5, and each counted route adds its amount times that value: 0.5 × 0.5 − 1.0 ×
// 0.5 = −0.25 for the last case. Routes with source 0 or 14 add nothing.
TEST(ModSum, OnlyEnabledRoutesFromPublishedSourcesCount) {
  const auto sources = sources_with(3, 0.5f);
  struct Case {
    const char* name;
    std::vector<ModRouting> routes;
    float expected;
  };
  const std::vector<Case> cases = {
      {"source 0", {{0, 70, 1.0f, true, 0}}, 0.0f},
      {"disabled", {{3, 70, 1.0f, false, 0}}, 0.0f},
      {"source above 13", {{14, 70, 1.0f, true, 0}}, 0.0f},
      {"other destination", {{3, 71, 1.0f, true, 0}}, 0.0f},
      {"one route", {{3, 70, 0.5f, true, 0}}, 0.25f},
      {"two routes add", {{3, 70, 0.5f, true, 0}, {3, 70, -1.0f, true, 0}}, -0.25f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(mod_sum(c.routes, sources, 70), c.expected) << c.name;
}

TEST(Medium, RotationWrapsAndSizeStopsAtItsBounds) {
  // A sum of 1 stands for 180 degrees: 350 + 45 = 395 wraps to 35, and below, 10 − 45 = −35 wraps
  // to 325.
  EXPECT_NEAR(wrapped_rotation(350.0f, 0.25f), 35.0f, 1e-4f);
  EXPECT_NEAR(wrapped_rotation(10.0f, -0.25f), 325.0f, 1e-4f);
  MediumParams p;
  p.size_cm = 80.0f;
  VisualSums up;
  up.by_dest[kDestSize] = 2.0f;  // × 2
  // 80 cm doubled is 160 cm, cut to the 100 cm maximum and given in metres as 1.0. With a maximum
  // of 40 cm the same plate gives 0.40.
  EXPECT_FLOAT_EQ(medium_of(p, up, 100.0f).plate_size, 1.0f);
  EXPECT_FLOAT_EQ(medium_of(p, up, 40.0f).plate_size, 0.40f);
  p.size_cm = 6.0f;
  VisualSums down;
  down.by_dest[kDestSize] = -4.0f;  // ÷ 4
  // 6 cm divided by 4 is 1.5 cm, which is raised to the lower bound of 5 cm.
  EXPECT_FLOAT_EQ(medium_of(p, down, 100.0f).plate_size, 0.05f);
  // A broken maximum still leaves a 6 cm plate possible.
  EXPECT_FLOAT_EQ(medium_of(p, VisualSums{}, std::nanf("")).plate_size, 0.06f);
  p.liquid = true;
  p.liquid_density_gcm3 = 1.0f;
  // Surface tension follows from density: 1.0 g/cm³ gives the value of water, 0.072 N/m, and 13.6
  // that of mercury, 0.485.
  EXPECT_NEAR(medium_of(p, VisualSums{}, 50.0f).surface_tension, 0.072f, 1e-6f);
  p.liquid_density_gcm3 = 13.6f;
  EXPECT_NEAR(medium_of(p, VisualSums{}, 50.0f).surface_tension, 0.485f, 0.001f);
}

TEST(Look, ModulationAndClampsApplyEveryFrame) {
  VisualSettings v;
  v.exposure = 2.0f;  // outside its range: held to 1.6 even with Σ 0
  VisualSums none;
  EXPECT_FLOAT_EQ(modulated_look(v, none).exposure, 1.6f);
  VisualSums s;
  s.by_dest[kDestThickness] = 0.25f;
  s.by_dest[kDestPersistence] = 2.0f;
  const VisualSettings l = modulated_look(VisualSettings{}, s);
  EXPECT_FLOAT_EQ(l.lissajous_thickness, 2.6f);
  // A sum of 2 pushes persistence far beyond its range, so the result shows its upper bound.
  EXPECT_FLOAT_EQ(l.lissajous_persistence, 0.95f);
  // Thickness and persistence belong to the look alone, so sums on them must not report a moving
  // medium.
  EXPECT_TRUE(s.look_moves());
  EXPECT_FALSE(s.medium_moves());
}

// The eye stands 3 / zoom from the origin. The matrix is stored by columns: 2.4142 is 1 /
// tan(22.5°), a 45 degree view with equal width and height, and the depth terms match a near plane
// at 0.1 and a far plane at 100 mapped to 0..1.
TEST(Camera, EyeDistanceFollowsTheZoom) {
  for (const auto& [zoom, distance] : {std::pair{1.0f, 3.0f}, {0.5f, 6.0f}, {8.0f, 0.375f}}) {
    const auto m = visual::scope_view_projection({.yaw = 0, .pitch = 0, .roll = 0, .zoom = zoom});
    EXPECT_FLOAT_EQ(m[0], 2.4142134f);
    EXPECT_FLOAT_EQ(m[5], 2.4142134f);
    EXPECT_FLOAT_EQ(m[10], -1.001001f);
    EXPECT_FLOAT_EQ(m[11], -1.0f);
    EXPECT_NEAR(m[15], distance, 1e-6f) << zoom;  // w of the origin = its distance from the eye
    EXPECT_NEAR(m[14], 1.001001f * distance - 0.1001001f, 1e-5f);
  }
  // A quarter turn of yaw brings +X onto the viewing axis: column 0 then maps x to depth.
  const auto turned = visual::scope_view_projection({.yaw = std::numbers::pi_v<float> / 2});
  EXPECT_NEAR(turned[0], 0.0f, 1e-6f);
  // Only the size counts here: which way +X points along the axis depends on the sense of the
  // turn.
  EXPECT_NEAR(std::fabs(turned[3]), 1.0f, 1e-6f);
}

TEST(Trail, FollowsTheLowestAudiblePartial) {
  const std::array<visual::Partial, 2> hundred{{{100.0f, 0.5f}, {300.0f, 0.5f}}};
  // The 100 Hz partial decides, not the 300 Hz one. Three of its periods at 48000 are 1440
  // samples, and 12 % of the way from 1024 to 1440 gives 1073.92.
  EXPECT_NEAR(trail_step(1024.0f, hundred, 48000.0f), 1073.92f, 0.01f);
  const std::array<visual::Partial, 1> twenty{{{20.0f, 0.5f}}};
  float t = 1024.0f;
  for (int i = 0; i < 200; ++i) t = trail_step(t, twenty, 48000.0f);
  // Three periods of 20 Hz would be 7200 samples; repeated steps settle at the cap of 4096
  // instead.
  EXPECT_NEAR(t, 4096.0f, 0.01f);
  // One partial is too faint and the other, though loud, too low at 0.5 Hz. With nothing audible
  // the trail keeps its length.
  const std::array<visual::Partial, 2> silent{{{100.0f, 0.00005f}, {0.5f, 1.0f}}};
  EXPECT_EQ(trail_step(777.0f, silent, 48000.0f), 777.0f);
  // The fraction is dropped, not rounded, and a negative length becomes 0 before the conversion to
  // unsigned.
  EXPECT_EQ(trail_count(1073.92f), 1073u);
  EXPECT_EQ(trail_count(-3.0f), 0u);
}

// Takes three buffers from the free queue, marks them 1 to 3 and queues them as filled, oldest
// first. The reader must copy out number 3 and hand back the two it skipped as well.
TEST(History, TheNewestIsKeptAndEveryBufferGoesBack) {
  const auto shared = engine::engine_shared_new();
  std::vector<engine::HistorySnapshot*> taken;
  for (int i = 0; i < 3; ++i) {
    engine::HistorySnapshot* s = nullptr;
    ASSERT_TRUE(shared->history_free.try_pop(s));
    (*s)[0].x = static_cast<float>(i + 1);
    taken.push_back(s);
  }
  for (auto* s : taken) ASSERT_TRUE(shared->history_filled.try_push(s));
  visual::ScopePoints out{};
  EXPECT_TRUE(take_newest_history(*shared, out));
  EXPECT_EQ(out[0], 3.0f);
  std::size_t free = 0;
  engine::HistorySnapshot* s = nullptr;
  while (shared->history_free.try_pop(s)) ++free;
  // The three used buffers and the untouched ones add up to the full pool. A buffer that was not
  // returned would be lost to later snapshots.
  EXPECT_EQ(free, engine::HISTORY_SNAPSHOTS);
  EXPECT_FALSE(take_newest_history(*shared, out));
}

TEST(Repack, PaddedRowsBecomeATightImage) {
  constexpr std::uint32_t side = 4, pitch = 256;
  // Each row is 256 bytes long but holds only 16 bytes of picture. The pixels run from 0 to 63, so
  // a padding byte of 0xEE that slips into the output is noticed.
  std::vector<std::uint8_t> rows(pitch * side, 0xEE);
  for (std::uint32_t k = 0; k < side; ++k)
    for (std::uint32_t b = 0; b < side * 4; ++b) rows[k * pitch + b] = static_cast<std::uint8_t>(k * 16 + b);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(repack_rows(rows, pitch, side, out));
  ASSERT_EQ(out.size(), side * side * 4);
  for (std::uint32_t k = 0; k < side; ++k)
    for (std::uint32_t b = 0; b < side * 4; ++b) EXPECT_EQ(out[k * side * 4 + b], k * 16 + b);
  // Three rows of data cannot fill four, and a pitch of 8 is shorter than the 16 bytes of a row;
  // both are refused.
  EXPECT_FALSE(repack_rows(std::span(rows).first(pitch * 3), pitch, side, out));
  EXPECT_FALSE(repack_rows(rows, 8, side, out));
}

// Minutes run on past an hour, so 3600.5 seconds read 60:00. Fractions are cut off, and negative
// or NaN times show zero.
TEST(RecordingClock, MinutesUnpaddedSecondsTwoDigits) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0:00"}, {0.99, "0:00"}, {65.0, "1:05"}, {727.0, "12:07"}, {3600.5, "60:00"},
      {-3.0, "0:00"}, {std::nan(""), "0:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(recording_clock_text(seconds), text) << seconds;
}

TEST(Readout, TextsAndHold) {
  EXPECT_EQ(readout_voices_line(7), "Voices   7");
  EXPECT_EQ(readout_voices_line(1234), "Voices 1234");
  // The hold takes the magnitude, so −1 gives 1.00. In silence it falls by a factor of 0.92 per
  // call: 0.92, then 0.8464, printed as 0.85. A NaN hold starts afresh from the new level.
  float hold = readout_hold(0.0f, -1.0f);
  EXPECT_EQ(readout_level_line(hold, 0.5312f), "L 1.00  R 0.53");
  hold = readout_hold(hold, 0.0f);
  EXPECT_EQ(readout_level_line(hold, 0.0f), "L 0.92  R 0.00");
  hold = readout_hold(hold, 0.0f);
  EXPECT_EQ(readout_level_line(hold, 0.0f), "L 0.85  R 0.00");
  EXPECT_EQ(readout_hold(std::nanf(""), 0.25f), 0.25f);
}

TEST(Puck, ScreenAndPlateRoundTripPerShape) {
  const Square plate{{100, 50}, {400, 350}};
  for (unsigned shape = 0; shape <= 4; ++shape) {
    for (float deg : {0.0f, 45.0f}) {
      // The point lies about 0.63 from the centre, inside the 0.98 limit of a round plate, so no
      // clamp disturbs the round trip.
      const Vec2 q{0.3f, -0.55f};
      const Vec2 p = plate_to_screen(q, shape, deg, plate);
      const Vec2 back = screen_to_plate(p, shape, deg, plate);
      EXPECT_NEAR(back.x, q.x, 1e-4f) << shape << " " << deg;
      EXPECT_NEAR(back.y, q.y, 1e-4f) << shape << " " << deg;
    }
  }
  // Positive y lies below the centre at 0°; a square at 45° is drawn scaled by 1/√2.
  EXPECT_GT(plate_to_screen({0, 0.5f}, 1, 0, plate).y, 200.0f);
  const Vec2 corner = plate_to_screen({1, 0}, 1, 45.0f, plate);
  // The centre is (250, 200) and half the side is 150, of which a plate fills 0.95: 142.5 / √2 is
  // about 100.8 points.
  EXPECT_NEAR(std::hypot(corner.x - 250, corner.y - 200), 150 * 0.95f / std::sqrt(2.0f), 1e-3f);
  // Beyond the rim: a round plate keeps the point at 0.98, a square reaches its corner.
  const Vec2 far_round = screen_to_plate({600, 200}, 0, 0, plate);
  EXPECT_NEAR(std::hypot(far_round.x, far_round.y), 0.98f, 1e-5f);
  const Vec2 far_square = screen_to_plate({600, 600}, 1, 0, plate);
  EXPECT_FLOAT_EQ(far_square.x, 1.0f);
  EXPECT_FLOAT_EQ(far_square.y, 1.0f);
}

TEST(Puck, WithModulationTheParameterLandsUnderThePointer) {
  // The parameter written is the plate point minus the modulation, clamped.
  const Square plate{{0, 0}, {200, 200}};
  const float sum = 0.4f;
  const Vec2 pointer = plate_to_screen({0.5f, 0.0f}, 1, 0, plate);
  const Vec2 q = screen_to_plate(pointer, 1, 0, plate);
  // The pointer stands at 0.5 and modulation already adds 0.4, so the parameter takes the
  // remaining 0.1. At the edge, −1 − 0.4 = −1.4 is held at −1.
  EXPECT_NEAR(q.x - sum, 0.1f, 1e-5f);
  const Vec2 edge = screen_to_plate(plate_to_screen({-1.0f, 0}, 1, 0, plate), 1, 0, plate);
  EXPECT_FLOAT_EQ(std::max(edge.x - sum, -1.0f), -1.0f);
}

// The first argument is the pointer's place relative to the centre, the second the movement that
// brought it there; subtracting the two gives the place before.
TEST(PlateDrag, DeadZoneAndSeam) {
  EXPECT_FALSE(drag_turn({5, 0}, {-3, 0}).has_value());   // inside the 8-point circle
  EXPECT_FALSE(drag_turn({20, 0}, {15, 0}).has_value());   // came from inside it
  // The pointer goes from (−20, 0.5) to (−20, −0.5). The raw angles differ by about 357 degrees,
  // while the real turn is just under 3.
  const auto seam = drag_turn({-20, -0.5f}, {0, -1.0f});   // crosses atan2's ±180° seam
  ASSERT_TRUE(seam.has_value());
  EXPECT_LT(std::fabs(*seam), 5.0f);
  const auto clockwise = drag_turn({0, 20}, {-20, 20});     // from (20, 0) to (0, 20): clockwise on screen
  EXPECT_NEAR(*clockwise, 90.0f, 1e-3f);
  EXPECT_NEAR(turned_angle(359.0f, 2.0f), 1.0f, 1e-4f);
  EXPECT_NEAR(turned_angle(1.0f, -2.0f), 359.0f, 1e-4f);
}

TEST(LissajousScroll, ZoomOnlyWithCtrlOrAltOrAPinch) {
  float yaw = 0, pitch = 0;
  float zoom = 1.0f;
  // A hundred steps are far more than needed, so the loops show the zoom limits, 8 and 0.3, and
  // not the size of one step.
  for (int i = 0; i < 100; ++i) zoom = lissajous_scroll(yaw, pitch, zoom, 1.0f, {0, kScrollPointsPerStep}, true, false);
  EXPECT_EQ(zoom, 8.0f);
  for (int i = 0; i < 100; ++i) zoom = lissajous_scroll(yaw, pitch, zoom, 1.0f, {0, -kScrollPointsPerStep}, false, true);
  EXPECT_FLOAT_EQ(zoom, 0.3f);
  zoom = 1.0f;
  // Without a modifier the same scroll turns the camera by 0.006 per point: 10 gives 0.06 of yaw
  // and 20 gives 0.12 of pitch.
  zoom = lissajous_scroll(yaw, pitch, zoom, 1.0f, {10, 20}, false, false);
  EXPECT_EQ(zoom, 1.0f);
  EXPECT_FLOAT_EQ(yaw, 0.06f);
  EXPECT_FLOAT_EQ(pitch, 0.12f);
  // A pinch factor this close to 1 is ignored as noise, whereas 1.0002 already takes effect.
  EXPECT_EQ(lissajous_scroll(yaw, pitch, 1.0f, 1.00005f, {0, 0}, false, false), 1.0f);
  EXPECT_FLOAT_EQ(lissajous_scroll(yaw, pitch, 1.0f, 1.0002f, {0, 0}, false, false), 1.0002f);
  // The position across a width of 100 maps to −π..π with the middle at 0, and 130 is held at the
  // right end.
  EXPECT_FLOAT_EQ(roll_at(0, 0, 100), -std::numbers::pi_v<float>);
  EXPECT_FLOAT_EQ(roll_at(50, 0, 100), 0.0f);
  EXPECT_FLOAT_EQ(roll_at(130, 0, 100), std::numbers::pi_v<float>);
}

TEST(Stage, SquaresOfTheCanvas) {
  const Square s = stage_square({0, 0}, {400, 200});
  EXPECT_FLOAT_EQ(s.side(), 220.0f);  // never below 220
  // The side is the shorter canvas edge less 32: 600 − 32 = 568.
  EXPECT_FLOAT_EQ(stage_square({0, 0}, {800, 600}).side(), 568.0f);
  EXPECT_FLOAT_EQ(plate_fit(1, std::numbers::pi_v<float> / 4), 1.0f / std::sqrt(2.0f));
  // Shape 2 shrinks less than the square at 45 degrees, 0.808 against 0.707, and fits in full
  // again after a quarter turn.
  EXPECT_NEAR(plate_fit(2, std::numbers::pi_v<float> / 4), 0.808f, 0.001f);
  EXPECT_FLOAT_EQ(plate_fit(2, std::numbers::pi_v<float> / 2), 1.0f);
}

}  // namespace
}  // namespace qlr::canvas
