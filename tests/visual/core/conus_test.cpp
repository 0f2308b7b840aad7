/*
 * Exercises the conus curves in two halves. The record half writes a curve description into mode
 * slots 126 and 127 of FieldUniforms through write_conus_block, or by hand, and reads it back as a
 * ConusBlock with read_conus_block. The geometry half feeds a ConusBlock to the point builders,
 * which replace the contents of a flat list of x, y, z floats. Expected values are worked out from
 * the angles, lags and frequency ratios of the inputs.
 */
#include "visual/core/conus.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

namespace qlr::visual {
namespace {

// Sets only the radius terms; polar_sweep, azimuth_rate, delay_lag and the rest keep their
// ConusBlock defaults until a test assigns them.
ConusBlock block(float radius, float r0 = 0.0f, float gain = 0.0f) {
  ConusBlock b;
  b.radius = radius;
  b.base_radius = r0;
  b.radius_gain = gain;
  return b;
}

TEST(Conus, BlockIsReadOnlyWithAllThreeTags) {
  FieldUniforms u;
  // The tags are integer bit patterns stored in float slots. std::bit_cast keeps their bits; a
  // numeric conversion would turn them into different ones.
  u.mode_a[126] = {std::bit_cast<float>(0x434F4E56u), 1.0f, 3.0f, 0.5f};
  u.mode_b[126] = {std::bit_cast<float>(0x434C454Cu), 2.0f, 0.4f, 0.6f};
  u.mode_a[127] = {1.5f, 0.0f, 0.0f, 0.0f};
  // Two tags are in place and the third, in mode_b[127][0], has not been written yet, so the
  // reader must report no block.
  EXPECT_FALSE(read_conus_block(u).has_value());
  u.mode_b[127] = {std::bit_cast<float>(0x514C5232u), 0.0f, 0.25f, 0.75f};
  const auto clelia = read_conus_block(u);
  ASSERT_TRUE(clelia.has_value());
  EXPECT_EQ(clelia->azimuth_rate, 3.0f);
  EXPECT_EQ(clelia->projection, 0.0f);
  EXPECT_EQ(clelia->polar_sweep, 2.0f);
  EXPECT_EQ(clelia->radius, 1.5f);
  // mode_a[126][1] is the curve kind and decides what the next component means: the same 3.0 was
  // an azimuth rate under kind 1 and is a projection selector under kind 0. The field that does
  // not apply reads as 0.
  u.mode_a[126][1] = 0.0f;
  const auto projection = read_conus_block(u);
  EXPECT_EQ(projection->azimuth_rate, 0.0f);
  EXPECT_EQ(projection->projection, 3.0f);
  EXPECT_EQ(projection->delay_lag, 0.5f);
}

TEST(Conus, CleliaCurve) {
  // The stale 9.0 shows that the builder replaces old contents instead of appending. A single
  // point sits at the start of the sweep, polar angle 0, so it is (0, 0, radius).
  std::vector<float> out{9.0f};
  ConusBlock b = block(2.0f);
  b.polar_sweep = 3.14159265f;
  b.azimuth_rate = 4.0f;
  build_clelia_points(out, 1, b);
  EXPECT_EQ(out, (std::vector<float>{0.0f, 0.0f, 2.0f}));
  build_clelia_points(out, 4096, b);
  ASSERT_EQ(out.size(), 3u * 4096);
  EXPECT_NEAR(out.back(), -2.0f, 1e-5f);  // the sweep ends at the south pole
}

TEST(Conus, SphereMapSendsTheXExtremesToThePoles) {
  ConusBlock b = block(1.0f, 1.0f, 0.0f);
  b.polar_factor = 1.0f;
  // Only the last two of the three points may count. A returned peak of 1 proves that the 5.0 in
  // the oldest point was left out.
  const std::vector<ScopePoint> points{{5.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
  std::vector<float> out;
  EXPECT_EQ(build_sphere_map_points(out, points, 2, b), 1.0f);
  ASSERT_EQ(out.size(), 6u);  // the newest two points
  EXPECT_NEAR(out[2], 1.0f, 1e-6f);
  EXPECT_NEAR(out[5], -1.0f, 1e-6f);
}

TEST(Conus, RadialShellKeepsTheLastDirectionThroughSilence) {
  // Nothing louder has been seen yet, so there is no direction to hold and the points fall back to
  // +z. The level still enters the length: 2·(0.5 + 1·1e-5).
  const std::vector<ScopePoint> silent(5, ScopePoint{1e-5f, 0.0f, 0.0f});
  std::vector<float> out;
  EXPECT_LE(build_radial_shell_points(out, silent, 5, block(2.0f, 0.5f, 1.0f)), 1e-4f);
  for (std::size_t i = 0; i < out.size(); i += 3) EXPECT_EQ(out[i + 2], 2.0f * (0.5f + 1e-5f));
  const std::vector<ScopePoint> points{{0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  // Eight points are asked for but two exist, so two come out. The level 3 is capped at 1, giving
  // (0, 1, 0); the silent point has base 0 and level 0, so its length is 0.
  EXPECT_EQ(build_radial_shell_points(out, points, 8, block(1.0f, 0.0f, 1.0f)), 1.0f);
  EXPECT_EQ(out, (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST(Conus, DelayEmbeddingLagStaysInsideTheWindow) {
  std::vector<ScopePoint> samples;
  for (int i = 0; i < 10; ++i) samples.push_back({0.1f * i, 0.1f * i, 0.0f});  // mid(k) = 0.1·k
  ConusBlock b = block(1.0f, 0.0f, 1.0f);
  // Each point reads its own sample and those one and two lags earlier, so the spare history has
  // to cover two lags. With lag 3 the first point reaches 6 − 2·3 = 0, the oldest sample.
  b.delay_lag = 100.0f;
  std::vector<float> out;
  // 10 samples, 4 points: the lag is cut to (10 − 4) / 2 = 3.
  build_delay_embedding_points(out, samples, 4, b);
  ASSERT_EQ(out.size(), 12u);
  // First point: (mid(6), mid(3), mid(0)); with gain 1 and |v| < 1 the point is v itself.
  EXPECT_NEAR(out[0], 0.6f, 1e-6f);
  EXPECT_NEAR(out[1], 0.3f, 1e-6f);
  EXPECT_EQ(out[2], 0.0f);
  // No spare history: lag 0, all three coordinates the same.
  b.delay_lag = 2.0f;
  build_delay_embedding_points(out, samples, 10, b);
  ASSERT_EQ(out.size(), 30u);
  EXPECT_EQ(out[27], out[28]);
  EXPECT_EQ(out[28], out[29]);
  // Without samples the earlier 30 floats must also be cleared, not just left beside a zero
  // result.
  EXPECT_EQ(build_delay_embedding_points(out, {}, 10, b), 0.0f);
  EXPECT_TRUE(out.empty());
}

// Directrix 0 gives the Clelia kind; 1 to 3 give the projections with selectors 0 to 2, and larger
// values are held at 3. The 5 Hz partial is the loudest in the list but too low to be chosen, so
// 440 Hz still sets the pitch.
TEST(Conus, TheLookWritesTheBlockOfEachCurveKind) {
  // A4 the strongest, E5 (a fifth up) the second.
  const Partial sound[] = {{440.0f, 0.6f}, {660.0f, 0.3f}, {5.0f, 0.9f}};
  struct Case {
    ConusLook look;
    // Two columns change meaning with the kind: azimuth rate and polar sweep in radians for the
    // Clelia curve, projection selector and period in samples for the projections.
    float kind, rate_or_selector, lag, sweep_or_period, rulings;
  };
  const float turn = 2.0f * std::numbers::pi_v<float>;
  // Rate 660/440 = 1.5 needs two turns to reach a whole number, 3. The period is 48000/440 =
  // 109.09 samples, a quarter of which is 27.27, hence lag 27.
  const Case cases[] = {
      {{.directrix = 0}, 1.0f, 1.5f, 0.0f, 2.0f * turn, 96.0f},  // the fifth closes after two turns
      {{.directrix = 0, .rays = false, .use_free = true, .free_k = 3.0f}, 1.0f, 3.0f, 0.0f, turn, 0.0f},
      {{.directrix = 1}, 0.0f, 0.0f, 27.0f, 48000.0f / 440.0f, 96.0f},  // a quarter period, rounded
      {{.directrix = 2}, 0.0f, 1.0f, 27.0f, 48000.0f / 440.0f, 96.0f},
      {{.directrix = 3}, 0.0f, 2.0f, 27.0f, 48000.0f / 440.0f, 96.0f},
      {{.directrix = 200}, 0.0f, 2.0f, 27.0f, 48000.0f / 440.0f, 96.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.look.directrix));
    FieldUniforms u;
    // Starting from a full record makes the cut to 126 visible.
    u.num_modes = 128;
    write_conus_block(u, c.look, sound, 48000.0f);
    EXPECT_EQ(u.num_modes, 126u) << "the modes keep the slots below the block";
    const auto b = read_conus_block(u);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->kind, c.kind);
    EXPECT_FLOAT_EQ(c.kind >= 0.5f ? b->azimuth_rate : b->projection, c.rate_or_selector);
    EXPECT_EQ(b->delay_lag, c.lag);
    EXPECT_FLOAT_EQ(b->polar_sweep, c.sweep_or_period);
    EXPECT_GT(b->radius, 0.0f);
    EXPECT_EQ(u.mode_a[127][2], c.rulings);
    EXPECT_GT(u.mode_a[127][3], 0.0f);
    if (c.kind < 0.5f) {
      EXPECT_GT(b->base_radius + b->radius_gain, 0.001f) << "beads are drawn";
    }
  }
  // Silence: the Clelia curve turns at the free rate, the projections keep a short lag and no beads.
  FieldUniforms quiet;
  // The same record is written again and again from here on, so each write has to replace the
  // block left by the one before. Rate 2.5 closes after two turns, as 2·2.5 = 5.
  write_conus_block(quiet, {.directrix = 0, .free_k = 2.5f}, {}, 48000.0f);
  EXPECT_EQ(read_conus_block(quiet)->azimuth_rate, 2.5f);
  EXPECT_FLOAT_EQ(read_conus_block(quiet)->polar_sweep, 2.0f * turn);
  write_conus_block(quiet, {.directrix = 3}, {}, 48000.0f);
  EXPECT_EQ(read_conus_block(quiet)->polar_sweep, 0.0f);
  EXPECT_GT(read_conus_block(quiet)->delay_lag, 0.0f);
  // An irrational rate sweeps the most turns; a rate past the bounds is held inside them.
  EXPECT_EQ(conus_azimuth_rate({.use_free = true, .free_k = 100.0f}, {}), 16.0f);
  // Every ordered comparison with NaN is false, so bounds alone do not settle it; the expected
  // answer is the rate 2.
  EXPECT_EQ(conus_azimuth_rate({.use_free = true, .free_k = std::nanf("")}, {}), 2.0f);
  write_conus_block(quiet, {.use_free = true, .free_k = std::numbers::sqrt2_v<float>}, {}, 48000.0f);
  EXPECT_FLOAT_EQ(read_conus_block(quiet)->polar_sweep, 12.0f * turn);
}

}  // namespace
}  // namespace qlr::visual
