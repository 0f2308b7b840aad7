// The envelope graph's geometry and drag laws and the LFO page's previews, without a window. The
// graph must draw what the engine plays, so the curves come from the engine's own rule.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/envelope.hpp"
#include "gui/modfx/env_geometry.hpp"
#include "gui/modfx/lfo_preview.hpp"

namespace qlr {
namespace {

EnvValues env(float a, float d, float s, float r, float ca = 0, float cd = 0, float cr = 0) {
  return {a, d, s, r, ca, cd, cr};
}

TEST(EnvGeometry, SegmentWidthsFollowTheSquareRootsOfTheTimes) {
  const EnvLayout equal = env_layout(0, 0, 210, 84, env(300, 300, 0.5f, 300));
  EXPECT_FLOAT_EQ(equal.width, 200);
  EXPECT_FLOAT_EQ(equal.height, 74);
  for (const float w : {equal.wa, equal.wd, equal.wr}) EXPECT_NEAR(w, 0.28f * 200, 1e-3f);
  EXPECT_NEAR(equal.ws, 32, 1e-4f);
  const EnvLayout ratio = env_layout(0, 0, 210, 84, env(1, 10000, 0.5f, 1));
  EXPECT_NEAR(ratio.wd / ratio.wa, 100, 1e-2f);
  // Below 0.5 ms: drawn as 0.5 ms.
  const EnvLayout tiny = env_layout(0, 0, 210, 84, env(0.01f, 0.5f, 0.5f, 0.5f));
  EXPECT_NEAR(tiny.wa, tiny.wd, 1e-4f);
  EXPECT_FLOAT_EQ(equal.xr, equal.x0 + equal.wa + equal.wd + equal.ws + equal.wr);
}

TEST(EnvGeometry, TheOutlineIsTheEnginesCurve) {
  const EnvValues v = env(100, 200, 0.4f, 300, 0.6f, -0.3f, 0.8f);
  const EnvLayout l = env_layout(0, 0, 210, 84, v);
  const auto p = env_outline(l, v);
  ASSERT_EQ(p.size(), 68u);
  EXPECT_FLOAT_EQ(p[0].y, l.yb);
  // Attack point 11 (t = 1/2): the engine's exponent.
  const float k = engine::curve_exponent(0.6f);
  EXPECT_NEAR(p[11].y, l.yb - std::pow(0.5f, k) * l.height, 1e-3f);
  EXPECT_NEAR(p[22].y, l.top, 1e-4f);
  EXPECT_NEAR(p[44].y, l.y_of(0.4f), 1e-4f);
  EXPECT_FLOAT_EQ(p[45].x, l.xs);
  EXPECT_NEAR(p[67].y, l.yb, 1e-4f);
  EXPECT_FLOAT_EQ(p[67].x, l.xr);
  // A curve of 0.0005 is straight and its handle sits at the middle level; 0.002 is a power.
  const EnvValues straight = env(100, 200, 0.4f, 300, 0.0005f);
  EXPECT_NEAR(env_curve_handle(l, straight, 0).y, l.y_of(0.5f), 1e-4f);
  EXPECT_NEAR(env_shape(0.5f, 0.002f), std::pow(0.5f, std::exp2(0.005f)), 1e-6f);
  EXPECT_NEAR(env_curve_handle(l, v, 2).y, l.y_of(0.4f * std::pow(0.5f, engine::curve_exponent(0.8f))), 1e-4f);
}

TEST(EnvGeometry, StageDotAndDragLaws) {
  const EnvValues v = env(100, 100, 0.5f, 100);
  const EnvLayout l = env_layout(0, 0, 210, 84, v);
  GraphPoint p;
  EXPECT_FALSE(env_stage_point(l, v, -1, p));
  ASSERT_TRUE(env_stage_point(l, v, 2.5f, p));
  EXPECT_FLOAT_EQ(p.x, l.xd + 0.5f * l.ws);
  EXPECT_FLOAT_EQ(p.y, l.y_of(0.5f));
  ASSERT_TRUE(env_stage_point(l, v, 3.0f, p));
  EXPECT_FLOAT_EQ(p.x, l.xs);
  ASSERT_TRUE(env_stage_point(l, v, 5.0f, p));
  EXPECT_FLOAT_EQ(p.x, l.xr);
  EXPECT_FLOAT_EQ(p.y, l.yb);
  // 42 pt right doubles; Shift ×5; Ctrl wins with 0.05; clamps at 15000 and 0.5.
  EXPECT_FLOAT_EQ(env_dragged_time(10, 42, env_time_speed(false, false)), 20);
  EXPECT_FLOAT_EQ(env_dragged_time(10, 84, env_time_speed(false, true)), 10240);
  EXPECT_FLOAT_EQ(env_dragged_time(100, 84, env_time_speed(false, true)), 15000);
  EXPECT_NEAR(env_dragged_time(10, 84, env_time_speed(true, true)), 10 * std::exp2(0.1f), 1e-4f);
  EXPECT_FLOAT_EQ(env_dragged_time(1, -420, 1), 0.5f);
  EXPECT_FLOAT_EQ(env_dragged_sustain(0, -74, 74), 1.0f);
  EXPECT_FLOAT_EQ(env_dragged_curve(0, 55, 1), 1.0f);
  EXPECT_FLOAT_EQ(env_dragged_curve(0, 55, -1), -1.0f);
}

TEST(LfoPreview, ShapesMorphAndWavetableFrames) {
  EXPECT_NEAR(lfo_shape_value(0, 0.25f), 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(lfo_shape_value(1, 0.5f), 1.0f);
  EXPECT_FLOAT_EQ(lfo_shape_value(2, 0.0f), -1.0f);
  EXPECT_FLOAT_EQ(lfo_shape_value(3, 0.49f), 1.0f);
  EXPECT_FLOAT_EQ(lfo_shape_value(3, 0.5f), -1.0f);
  EXPECT_FLOAT_EQ(lfo_shape_value(4, 0.0f), -1.0f);  // j = 0
  EXPECT_NEAR(lfo_shape_value(4, 0.2f), static_cast<float>((1u * 2654435761u) >> 16) / 32767.5f - 1.0f, 1e-6f);
  // Half way from triangle to saw.
  EXPECT_FLOAT_EQ(lfo_morphed_shape_value(1.5f, 0.25f), 0.5f * (0.0f + -0.5f));
  EXPECT_FLOAT_EQ(lfo_morphed_shape_value(4.0f, 0.0f), lfo_shape_value(4, 0.0f));
  // Three frames of constant values 0, 1, 2: morph 0.5 is frame 1 exactly.
  std::vector<float> frames(3 * 2048);
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<float>(i / 2048);
  EXPECT_FLOAT_EQ(lfo_wavetable_value(frames, 0.3f, 0.5f), 1.0f);
  EXPECT_FLOAT_EQ(lfo_wavetable_value(frames, 1.0f, 1.0f), 2.0f);
  EXPECT_FLOAT_EQ(lfo_wavetable_value({}, 0.3f, 0.5f), 0.0f);
  // A short list reads nothing past its end.
  const std::vector<float> shorter(100, 0.25f);
  EXPECT_FLOAT_EQ(lfo_wavetable_value(shorter, 1.0f, 0.0f), 0.25f);
}

TEST(LfoPreview, ButtonTextsMorphStateAndTheWaveStep) {
  EXPECT_EQ(lfo_wave_button_text(0, 4, std::nullopt), "S&H");
  EXPECT_EQ(lfo_wave_button_text(0, 9, std::nullopt), "SINE");
  EXPECT_EQ(lfo_wave_button_text(3, 0, std::nullopt), "LORENZ");
  EXPECT_EQ(lfo_wave_button_text(4, 0, std::nullopt), "WAVE");
  EXPECT_EQ(lfo_wave_button_text(4, 0, std::string_view("Glass")), "Glass");
  EXPECT_FALSE(lfo_morph_active(4, 2048));
  EXPECT_EQ(lfo_morph_hint(4, 2048), "single-cycle wave: nothing to morph");
  EXPECT_TRUE(lfo_morph_active(4, 4096));
  EXPECT_TRUE(lfo_morph_active(2, 0));
  EXPECT_EQ(lfo_morph_hint(0, 0), "morph wakes up on CHAOS and multi-frame waves");
  // LORENZ then ">" with an empty library: SINE. SINE then "<": LORENZ.
  EXPECT_EQ(lfo_wave_step_target(lfo_wave_position(3, 0, std::nullopt), 1, 0), 0u);
  EXPECT_EQ(lfo_wave_step_target(lfo_wave_position(0, 0, std::nullopt), -1, 0), 7u);
  EXPECT_EQ(lfo_wave_step_target(lfo_wave_position(0, 2, std::nullopt), 1, 0), 3u);
  EXPECT_EQ(lfo_wave_step_target(lfo_wave_position(3, 0, std::nullopt), 1, 2), 8u);
  EXPECT_EQ(lfo_wave_step_target(std::nullopt, -1, 2), 9u);
  EXPECT_EQ(lfo_fixed_wave_rows()[7].name, "LORENZ");
}

}  // namespace
}  // namespace qlr
