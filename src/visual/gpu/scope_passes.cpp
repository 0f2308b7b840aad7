// The scope world's frame: the derived look values, the view choice (Lissajous tube or cone view),
// the point upload, the uniform blocks and the passes (bloom bright and blur rounds, background with
// trail and glow, core with depth).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "common/numeric.hpp"
#include "visual/core/conus.hpp"
#include "visual/gpu/renderer_slot.hpp"

namespace qlr::visual {

namespace {

constexpr float TWO_PI = 6.28318530718f;
// Index of the newest point, since the history runs from oldest to newest.
constexpr std::uint32_t LAST_POINT = SCOPE_POINTS - 1;
constexpr std::uint32_t MAX_BEADS = 24;
constexpr std::uint32_t MAX_RULINGS = 512;

// build_cone views the flat float array as triples through a cast, so a triple must have no
// padding.
static_assert(sizeof(ScopePoint) == 12, "scope points are packed triples");

// One layout for tube, rulings and beads; what the four params mean depends on the block being
// written.
struct LineUniforms {
  ViewProjection mvp;
  std::array<float, 4> color;
  std::array<float, 4> params;
};
// The matrix takes 64 bytes and the two vectors 16 each, so the record has 96 and must match the
// buffer's size.
static_assert(sizeof(LineUniforms) == LINE_UNIFORM_BYTES);

template <typename T>
void write_record(GpuDevice& d, GpuObject buffer, const T& record) {
  std::array<std::uint8_t, sizeof(T)> bytes;
  std::memcpy(bytes.data(), &record, sizeof record);
  d.write_buffer(buffer, 0, bytes);
}

void write_vec4(GpuDevice& d, GpuObject buffer, const std::array<float, 4>& v) { write_record(d, buffer, v); }

float length3(const float* p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

void scale_points(std::vector<float>& points, float factor) {
  for (float& v : points) v *= factor;
}

/// What the cone view draws this frame.
struct ConeFrame {
  // Points in the directrix: the whole 4096 for the first kind of curve, else the n points asked
  // for.
  std::uint32_t point_total = 0;
  std::uint32_t rulings = 0;
  // Zero also tells the caller to leave the bead uniforms and the bead draw out.
  std::uint32_t beads = 0;
  // Spacing of the beads, counted in points along the directrix.
  float bead_period = 0.0f;
};

/// Builds the directrix into the slot's cone points and decides rulings and beads.
ConeFrame build_cone(std::vector<float>& cone, const ConusBlock& block, const ScopePoints& points, std::uint32_t n,
                     const FieldUniforms& field) {
  // The builders get the history as triples without a copy; the newest n points are its tail.
  const std::span<const ScopePoint> history(reinterpret_cast<const ScopePoint*>(points.data()), SCOPE_POINTS);
  const std::span<const ScopePoint> newest = history.subspan(SCOPE_POINTS - n);
  ConeFrame f;
  float m = 0.0f;
  // A block of this kind gives the curve itself, and the signal only scales it. Otherwise the
  // curve is made from the signal's points.
  if (block.kind >= 0.5f) {
    build_clelia_points(cone, SCOPE_POINTS, block);
    f.point_total = SCOPE_POINTS;
    for (const ScopePoint& p : newest) m = nan_max(m, length3(p.data()));
    m = nan_min(m, 1.0f);
    // Quiet input shrinks the figure along a square root: a peak of 0.075 gives 0.25 and so a
    // scale of 0.5. From 0.3 upwards the curve keeps its full size.
    const float g = std::sqrt(safe_clamp(m / 0.3f, 0.0f, 1.0f));
    if (g < 1.0f) scale_points(cone, g);
    const float span = field.mode_b[127][3];
    if (span >= 4.0f && m > 0.0001f && cone.size() > 2) {
      const float turns = nan_max(field.mode_b[126][1] / TWO_PI, 1.0f);
      // The stretch of history laid along the curve, in points, held to the oldest index
      // available. Two turns at a span of 100 cover 200 points.
      const float t = nan_min(turns * span, static_cast<float>(LAST_POINT));
      const std::size_t c = cone.size() / 3;
      const float last = static_cast<float>(c > 1 ? c - 1 : 1);
      for (std::size_t i = 0; i < c; ++i) {
        // The curve's start takes the oldest sample of the stretch and its end the newest. With t
        // = 200, i = 0 reads index 3895 and the last i reads 4095.
        const auto k = saturating_cast<std::uint32_t>((1.0f - static_cast<float>(i) / last) * t);
        const std::uint32_t j = k < LAST_POINT ? LAST_POINT - k : 0;
        const float v = safe_clamp((history[j][0] + history[j][1]) / 2.0f, -1.0f, 1.0f);
        // The mean of x and y moves each point along its ray from the origin, by 18 percent at
        // most either way.
        const float factor = 1.0f + 0.18f * v;
        for (std::size_t a = 0; a < 3; ++a) cone[i * 3 + a] *= factor;
      }
    }
  } else {
    // From 1.5 up the selector picks the delay embedding, from 0.5 the radial shell, and below
    // that the sphere map.
    const float selector = field.mode_a[126][2];
    if (selector >= 1.5f) {
      const auto lag = saturating_cast<std::uint32_t>(field.mode_a[126][3]);
      // The delay embedding gets two lags of older points ahead of its n. With n = 1024 and a lag
      // of 100 the span starts at 2872. The sum is signed because a long lag takes it below zero,
      // where the whole history is passed instead.
      const std::int64_t first = static_cast<std::int64_t>(SCOPE_POINTS) - n - 2 * static_cast<std::int64_t>(lag);
      m = build_delay_embedding_points(cone, history.subspan(first < 0 ? 0 : static_cast<std::size_t>(first)), n, block);
    } else if (selector >= 0.5f) {
      m = build_radial_shell_points(cone, newest, n, block);
    } else {
      m = build_sphere_map_points(cone, newest, n, block);
    }
    f.point_total = n;
    // Fades the figure into the origin near silence instead of cutting it off: a peak of 0.01
    // leaves a fifth of the size.
    if (m < 0.05f) scale_points(cone, m / 0.05f);
  }
  // The count is clamped before the cast, since converting a float outside the integer's range is
  // undefined. Near silence there are no rulings.
  if (m > 0.0001f) f.rulings = static_cast<std::uint32_t>(safe_clamp(field.mode_a[127][2], 0.0f, float(MAX_RULINGS)));
  // Only a directrix made from the signal carries beads; a zero period fails the test below.
  const float period = block.kind >= 0.5f ? 0.0f : field.mode_b[126][1];
  const bool radial = field.mode_b[126][2] + field.mode_b[126][3] > 0.001f;
  if (period >= 4.0f && radial && m > 0.0001f) {
    // One bead at the start and one per full period after it: 1024 points at a period of 100 give
    // floor(10.23) + 1 = 11. With 4096 points it would be 41, which is cut to 24.
    const double b = std::floor(static_cast<double>(f.point_total - 1) / period) + 1.0;
    if (std::isfinite(b) && b <= static_cast<double>(UINT32_MAX)) {
      f.beads = std::min(static_cast<std::uint32_t>(b), MAX_BEADS);
      f.bead_period = period;
    }
  }
  return f;
}

}  // namespace

// Clamps the settings to their drawable ranges and ties the blur effort to the output size. Sides
// below 1024 have scale 1, 1024 has 2 and 2048 has 4. Glow 0.5 gives round(3.5) = 4 rounds at
// scale 1 and 8 at scale 2.
ScopeLook scope_look(const VisualSettings& look, std::uint32_t size) {
  ScopeLook s;
  s.width = nan_min(nan_max(look.lissajous_thickness, 0.3f), 8.0f);
  s.glow = safe_clamp(look.lissajous_glow, 0.0f, 1.0f);
  s.persistence = safe_clamp(look.lissajous_persistence, 0.0f, 0.95f);
  s.scale = std::max(size >> 9, 1u);
  s.blur_rounds = s.glow > 0.01f ? s.scale * static_cast<std::uint32_t>(std::round(s.glow * 5.0f + 1.0f)) : 0;
  return s;
}

// Writes the points and uniforms first, then records bloom, background and core in that order,
// because the background composites the finished bloom and the core is drawn over both.
void record_scope_passes(GpuRendererSlot& slot, GpuRenderer& r, const ScopePoints& points,
                         const ViewProjection& view_proj, std::uint32_t point_count, const FieldUniforms& field,
                         const VisualSettings& look) {
  GpuDevice& d = *r.device;
  const ScopeLook s = scope_look(look, r.size);
  // A segment needs two points, so smaller counts are raised to 2; larger ones stop at the length
  // of the history.
  const std::uint32_t n = std::min(std::max(point_count, 2u), static_cast<std::uint32_t>(SCOPE_POINTS));
  const std::uint32_t start = static_cast<std::uint32_t>(SCOPE_POINTS) - n;
  const std::optional<ConusBlock> block = read_conus_block(field);
  const bool cone = block.has_value();
  // Must be read before the flag is set below: the first frame has no earlier image to fade and
  // starts from the clear colour.
  const bool use_trail = s.persistence > 0.001f && slot.trail_valid;
  slot.trail_valid = true;
  const std::array<float, 3> colour = look.lissajous_color;

  ConeFrame c;
  std::uint32_t point_total = SCOPE_POINTS;
  std::uint32_t first = start;
  if (!cone) {
    // The tube uploads the whole history and picks its newest n points through `first`, so the
    // indices in the shader match those of the history.
    d.write_buffer(r.lissajous_points, 0,
                   std::span(reinterpret_cast<const std::uint8_t*>(points.data()), LINE_POINT_BYTES));
  } else {
    // Reserved once at full size, so later frames reuse the same memory.
    if (slot.cone_points.capacity() < SCOPE_POINTS * 3) slot.cone_points.reserve(SCOPE_POINTS * 3);
    c = build_cone(slot.cone_points, *block, points, n, field);
    point_total = c.point_total;
    first = 0;
    d.write_buffer(r.lissajous_points, 0,
                   std::span(reinterpret_cast<const std::uint8_t*>(slot.cone_points.data()),
                             slot.cone_points.size() * sizeof(float)));
  }
  write_record(d, r.lissajous_uniforms,
               LineUniforms{view_proj, {colour[0], colour[1], colour[2], 0.95f},
                            {s.width / 512.0f, static_cast<float>(point_total), s.glow, static_cast<float>(first)}});
  if (cone) {
    const float ruling_alpha = safe_clamp(field.mode_a[127][3], 0.0f, 1.0f);
    // Widths are given in pixels at the 512 reference and divided by 512: a stroke of 2 gives 0.9
    // / 512.
    const float ruling_half_width = safe_clamp(0.45f * s.width, 0.25f, 4.0f) / 512.0f;
    write_record(d, r.conus_uniforms,
                 LineUniforms{view_proj, {colour[0], colour[1], colour[2], ruling_alpha},
                              {ruling_half_width, static_cast<float>(c.rulings), field.mode_a[127][1],
                               static_cast<float>(point_total)}});
    // Without beads the buffer keeps older values, which is harmless only because the bead draw
    // below is left out under the same condition.
    if (c.beads > 0) {
      const float bead_half_width = safe_clamp(2.6f * s.width, 1.0f, 24.0f) / 512.0f;
      write_record(d, r.conus_bead_uniforms,
                   LineUniforms{view_proj,
                                {0.55f * colour[0] + 0.45f, 0.55f * colour[1] + 0.45f, 0.55f * colour[2] + 0.45f, 0.85f},
                                {bead_half_width, static_cast<float>(c.beads), c.bead_period,
                                 static_cast<float>(point_total)}});
    }
  }
  // Blur spread grows with the square root of the rounds, and the rounds grow with the scale.
  // Dividing by the root of the scale therefore keeps the glow equally wide relative to the
  // picture. Width 2 at scale 4 gives 1.5 / 512 / 2.
  const float step = (s.width * 0.2f + 1.1f) / 512.0f / std::sqrt(static_cast<float>(s.scale));
  write_vec4(d, r.blur_uniforms[0], {step, 0.0f, 0.0f, 0.0f});
  write_vec4(d, r.blur_uniforms[1], {0.0f, step, 0.0f, 0.0f});
  write_vec4(d, r.composite_uniforms, {s.glow * 0.85f + 0.3f, 0.0f, 0.0f, 0.0f});
  // The alpha is the share of background laid over the old image each frame: persistence 0.95
  // gives 0.05, a long trail.
  write_vec4(d, r.fade_uniforms, {SCOPE_CLEAR_COLOUR[0], SCOPE_CLEAR_COLOUR[1], SCOPE_CLEAR_COLOUR[2], 1.0f - s.persistence});

  // The tube: its body (segments first .. first + instances - 1) and the two caps.
  const std::uint32_t body_first = cone ? 0 : start;
  // One segment fewer than points: n = 1024 draws 1023 segments from index 3072.
  const std::uint32_t body_segments = cone ? (point_total > 1 ? point_total - 1 : 0) : n - 1;
  const bool glow = s.glow > 0.01f;
  const char* view = cone ? "Conus" : "Lissajous";
  // The text lives in the slot's one label buffer, so a returned view holds only until the next
  // call.
  const auto label = [&](const char* what) {
    std::snprintf(slot.pass_label.data(), slot.pass_label.size(), "%s %s", view, what);
    return std::string_view(slot.pass_label.data());
  };

  if (glow) {
    std::array<DrawCall, 3> bright{DrawCall{r.lissajous_core_bright_pipeline, r.lissajous_bind_group, 6, body_segments, body_first},
                                   DrawCall{r.lissajous_caps_bright_pipeline, r.lissajous_bind_group, 6, 2, 0},
                                   DrawCall{r.conus_rulings_bright_pipeline, r.conus_bind_group, 6, c.rulings, 0}};
    // The rulings stand last in the array, so a shorter span is enough to leave them out.
    const std::size_t bright_draws = cone && c.rulings >= 1 ? 3 : 2;
    d.draw_pass(label("bloom bright pass"), PassTargets{r.bloom_views[0]}, std::span(bright.data(), bright_draws));
    const DrawCall blur_h{r.blur_pipeline, r.blur_bind_groups[0], 3};
    const DrawCall blur_v{r.blur_pipeline, r.blur_bind_groups[1], 3};
    // Each round goes to the second bloom target and back, so the result ends in the first one
    // whatever the number of rounds.
    for (std::uint32_t i = 0; i < s.blur_rounds; ++i) {
      d.draw_pass(label("bloom blur H"), PassTargets{r.bloom_views[1]}, std::span(&blur_h, 1));
      d.draw_pass(label("bloom blur V"), PassTargets{r.bloom_views[0]}, std::span(&blur_v, 1));
    }
  }

  std::array<DrawCall, 2> background{};
  std::size_t background_draws = 0;
  // The fade comes before the glow, so it dims the old image but not this frame's bloom.
  if (use_trail) background[background_draws++] = DrawCall{r.fade_pipeline, r.fade_bind_group, 3};
  if (glow) background[background_draws++] = DrawCall{r.composite_pipeline, r.composite_bind_group, 3};
  d.draw_pass(label("background pass"), PassTargets{r.output_view, use_trail, SCOPE_CLEAR_COLOUR},
              std::span(background.data(), background_draws));

  std::array<DrawCall, 4> core{};
  std::size_t core_draws = 0;
  core[core_draws++] = DrawCall{r.lissajous_core_pipeline, r.lissajous_bind_group, 6, body_segments, body_first};
  core[core_draws++] = DrawCall{r.lissajous_caps_pipeline, r.lissajous_bind_group, 6, 2, 0};
  if (cone && c.rulings >= 1) core[core_draws++] = DrawCall{r.conus_rulings_pipeline, r.conus_bind_group, 6, c.rulings, 0};
  if (cone && c.beads > 0) core[core_draws++] = DrawCall{r.conus_beads_pipeline, r.conus_bead_bind_group, 6, c.beads, 0};
  // Draws onto the background just recorded, with depth starting at 1, the far end, so that nearer
  // strokes cover farther ones.
  d.draw_pass(label("core pass"), PassTargets{r.output_view, true, {}, r.lissajous_depth_view, 1.0f},
              std::span(core.data(), core_draws));
}

}  // namespace qlr::visual
