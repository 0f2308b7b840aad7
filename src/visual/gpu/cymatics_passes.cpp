// The cymatics world's frame: the simulation clock, the per-frame rewrites of the uploaded record,
// sand reseeding and the active grain count, the liquid resets and substep counts, and the order,
// bindings and dispatch sizes of every pass.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "common/numeric.hpp"
#include "visual/core/chacha.hpp"
#include "visual/core/shape_sdf.hpp"
#include "visual/gpu/renderer_slot.hpp"

namespace qlr::visual {

namespace {

// Used on the first frame and whenever the field time is not finite or has not advanced; otherwise
// the measured step is held between the two limits below.
constexpr float DEFAULT_DT = 1.0f / 60.0f;
constexpr float MIN_DT = 1.0f / 240.0f;
constexpr float MAX_DT = 1.0f / 30.0f;
constexpr float LIQUID_FADE_SECONDS = 0.8333333f;
constexpr int SEED_DRAWS = 32;
constexpr std::uint32_t FIELD_WORKGROUPS = SIM_SIDE / 16;
constexpr std::uint32_t PATTERN_WORKGROUPS = PATTERN_SIDE / 16;

/// Workgroups of 16 covering `size` texels; the shaders skip texels outside.
std::uint32_t shading_workgroups(std::uint32_t size) { return (size + 15) / 16; }

// Reads a two-bit quality level that scales the number of liquid substeps per frame. Levels 0 and
// 3 both run at normal speed.
float quality_speed(std::uint32_t flags) {
  switch ((flags >> SH_FLAGS_QUALITY_SHIFT) & 3u) {
    case 1: return 1.5f;
    case 2: return 2.0f;
    default: return 1.0f;
  }
}

/// The liquid flags as a whole number: negatives raised to 0, rounded half to even, saturated.
std::uint32_t liquid_flags(float sh_flags) {
  return saturating_cast<std::uint32_t>(std::nearbyint(nan_max(sh_flags, 0.0f)));
}

/// A uniform draw in [-0.95, 0.95) from one 32-bit word.
float grain_coordinate(std::uint32_t u) {
  // The top 23 bits become the mantissa of a float in [1, 2), and subtracting 1 gives [0, 1). For
  // 0x80000000 that is 0.5, which maps to coordinate 0.
  const float unit = std::bit_cast<float>((u >> 9) | 0x3F800000u) - 1.0f;
  return unit * 1.9f - 0.95f;
}

// Turns frame time into whole substeps and leaves the fraction in acc for the next frame, so the
// average rate holds at any frame rate. At 1/60 s, speed 1.5 and 3 per frame, 4.5 accumulates: 4
// steps run and 0.5 stays, then 5 run.
std::uint32_t substep_count(float& acc, float dt, float speed, float per_frame) {
  acc += dt * 60.0f * speed * per_frame;
  const std::uint32_t k = saturating_cast<std::uint32_t>(std::floor(acc));
  acc -= static_cast<float>(k);
  return k;
}

void write_grain_uniforms(GpuDevice& device, GpuObject buffer, std::uint32_t size) {
  GrainUniforms g;
  // Smaller outputs keep the defaults of GrainUniforms. The scale is a whole number from the
  // shift: 2 at 1024, 3 at 1536, 4 at 2048.
  if (size >= 1024) {
    g.grow = 1.4f;
    g.soft = 0.45f;
    g.round = 0.6f;
    g.scale = static_cast<float>(size >> 9);
    g.relief_fine = 0.6f;
  }
  std::array<std::uint8_t, sizeof g> bytes;
  std::memcpy(bytes.data(), &g, sizeof g);
  device.write_buffer(buffer, 0, bytes);
}

void reseed(GpuRendererSlot& slot, GpuRenderer& renderer, const FieldUniforms& field) {
  ++slot.reseed_count;
  // The count is added to a fixed seed, so each reseed lays out new grains while the whole
  // sequence stays repeatable.
  if (slot.sand_seed) {
    ChaCha12Rng rng(*slot.sand_seed + slot.reseed_count);
    seed_grains(field, [&] { return rng.next_u32(); }, slot.seed_scratch);
  } else {
    // Without a fixed seed, one generator per thread is seeded once and then runs on, so
    // successive reseeds differ.
    thread_local std::mt19937 os_seeded{std::random_device{}()};
    seed_grains(field, [&] { return static_cast<std::uint32_t>(os_seeded()); }, slot.seed_scratch);
  }
  renderer.device->write_buffer(renderer.particles, 0, slot.seed_scratch);
  slot.sand_seeded = true;
}

void record_sand(GpuRendererSlot& slot, GpuRenderer& r, const FieldUniforms& field, const VisualSettings& look,
                 bool same_world) {
  GpuDevice& d = *r.device;
  // Reseeding comes before the update and the drawing, so a change of substance or shape never
  // shows grains placed for the former outline.
  if (!slot.sand_seeded || !same_world) reseed(slot, r, field);
  const std::uint32_t n = active_grain_count(slot, field, look.sand_amount);
  // One workgroup per 64 grains plus one covers any remainder; 100 grains take 2 groups. A frozen
  // simulation skips this pass, but the grains are still drawn and shaded.
  if (!slot.sim_frozen) d.compute_pass("Sand update", r.sand_compute_pipeline, r.sand_compute_bind_group, n / 64 + 1, 1, 1);
  write_grain_uniforms(d, r.grain_shading_uniforms, r.size);
  d.render_pass("Sand accum", r.sand_accum_pipeline, r.sand_accum_bind_group, r.sand_accum_view, 6 * n);
  d.render_pass("Sand accum", r.sand_accum_pipeline, r.sand_accum_physics_bind_group, r.sand_density_view, 6 * n);
  const std::uint32_t groups = shading_workgroups(r.size);
  d.compute_pass("Sand shade", r.sand_shade_pipeline, r.sand_shade_bind_group, groups, groups, 1);
}

void record_liquid(GpuRendererSlot& slot, GpuRenderer& r, std::uint32_t flags, float dt, bool reset) {
  GpuDevice& d = *r.device;
  const float speed = quality_speed(flags);
  const bool legacy = (flags & SH_FLAG_LEGACY) != 0;
  // Clearing precedes the substeps, so a new pattern does not grow out of the old one. The history
  // buffer goes too, as it otherwise carries over between frames.
  if (reset) {
    for (GpuObject t : r.liquid_textures) d.clear_texture(t, {0.0f, 0.0f, 0.0f, 0.0f});
    for (GpuObject t : r.sh_textures) d.clear_texture(t, {0.0f, 0.0f, 0.0f, 0.0f});
    d.clear_buffer(r.caustic_history);
    slot.liquid_step_index = 0;
  }
  const std::uint32_t pattern = (flags >> SH_FLAGS_PATTERN_SHIFT) & 7u;
  // The pattern passes run only for codes 0, 6 and 7 with the FIGURA flag off; other cases go
  // straight to the liquid substeps.
  const bool emergent = (flags & SH_FLAG_FIGURA) == 0 && (pattern == 0 || pattern == 6 || pattern == 7);
  if (emergent) {
    std::uint32_t count = 0;
    if (slot.sim_frozen) {
      count = 0;
    } else if (legacy) {
      count = 12;
    } else {
      // Doubling keeps the count even, so the alternation by i & 1 ends on group 1 and the next
      // frame can start again at group 0. At 1/60 s and normal speed this gives 12, the fixed
      // legacy count.
      count = 2 * substep_count(slot.sh_step_acc, dt, speed, 6.0f);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      d.compute_pass("SH pattern substep", r.sh_pipeline, r.sh_bind_groups[i & 1], PATTERN_WORKGROUPS,
                     PATTERN_WORKGROUPS, 1);
    }
  }
  std::uint32_t steps = 0;
  // While frozen, the accumulator is left alone, so no backlog of steps builds up to run on
  // release.
  if (!slot.sim_frozen) steps = legacy ? 3 : substep_count(slot.liquid_step_acc, dt, speed, 3.0f);
  for (std::uint32_t i = 0; i < steps; ++i) {
    // The three bind groups take turns by a step index that lives on across frames, because the
    // substep count need not be a multiple of three.
    d.compute_pass("Liquid substep", r.liquid_update_pipeline, r.liquid_update_bind_groups[slot.liquid_step_index % 3],
                   FIELD_WORKGROUPS, FIELD_WORKGROUPS, 1);
    ++slot.liquid_step_index;
  }
  // Picks the shading group from the steps done so far: after 3 steps the last substep used group
  // 2 and this gives 1. The substep and shading groups must be built to agree with this offset.
  const std::uint32_t cur = (slot.liquid_step_index + 1) % 3;
  const std::uint32_t groups = shading_workgroups(r.size);
  if (!legacy) {
    // The accumulation buffer is emptied each frame before the projection; the temporal pass
    // follows and shading comes last, so this order must hold.
    d.clear_buffer(r.caustic_accumulation);
    d.compute_pass("Liquid Next caustic projection", r.liquid_caustic_pipeline, r.liquid_caustic_bind_groups[cur],
                   FIELD_WORKGROUPS, FIELD_WORKGROUPS, 1);
    d.compute_pass("Liquid Next temporal caustic", r.caustic_temporal_pipeline, r.caustic_temporal_bind_group,
                   FIELD_WORKGROUPS, FIELD_WORKGROUPS, 1);
    d.compute_pass("Liquid Next shade", r.liquid_shade_pipeline, r.liquid_shade_bind_groups[cur], groups, groups, 1);
  } else {
    d.compute_pass("Liquid Legacy shade", r.liquid_legacy_shade_pipeline, r.liquid_legacy_shade_bind_groups[cur],
                   groups, groups, 1);
  }
}

}  // namespace

// Places grains by rejection: points are drawn until one falls inside the outline. Each point
// takes two words, x first, so changing the draw order changes the layout of a fixed seed.
void seed_grains(const FieldUniforms& field, const std::function<std::uint32_t()>& next_u32,
                 std::vector<std::uint8_t>& out) {
  out.resize(static_cast<std::size_t>(SAND_GRAINS) * PARTICLE_BYTES);
  // Each grain is written as four floats, so the buffer size relies on PARTICLE_BYTES being 16.
  float* grains = reinterpret_cast<float*>(out.data());
  for (std::uint32_t i = 0; i < SAND_GRAINS; ++i) {
    float x = 0.0f, y = 0.0f;
    // The limit bounds the work per grain; if all 32 draws miss, the last point is kept even
    // though it lies outside.
    for (int draw = 0; draw < SEED_DRAWS; ++draw) {
      x = grain_coordinate(next_u32());
      y = grain_coordinate(next_u32());
      // Turns the point back by the bench rotation and divides by the fit scale to reach the frame
      // of shape_sdf; rot_fit must not be zero.
      const float qx = (x * field.rot_cos + y * field.rot_sin) / field.rot_fit;
      const float qy = (y * field.rot_cos - x * field.rot_sin) / field.rot_fit;
      // Multiplying by the fit scale returns the distance to bench units, so the margin of 0.015
      // inside the rim is the same at every scale.
      if (shape_sdf(qx, qy, field.shape, field.aspect_y) * field.rot_fit < -0.015f) break;
    }
    float* g = grains + static_cast<std::size_t>(i) * 4;
    g[0] = x;
    g[1] = y;
    g[2] = 0.0f;
    g[3] = 0.0f;
  }
}

std::uint32_t active_grain_count(GpuRendererSlot& slot, const FieldUniforms& field, float sand_amount) {
  if (!slot.sim_frozen) {
    const float j = std::max((field.grain_jitter - 0.5f) / 1.5f, 0.0f);
    // Jitter up to 0.5 gives 0.4 of the grains, 1.25 gives j = 0.5 and 0.7, and 2 or more gives
    // all. The sand amount, held to 0.5 to 1.5, multiplies this.
    const float f = j > 1.0f ? 1.0f : 0.6f * j + 0.4f;
    const float a = std::min(nan_max(sand_amount, 0.5f), 1.5f);
    const float target = std::min(a * f, 1.0f);
    // Closes 3% of the gap per call, so about half is gone after 23 frames and grains appear or
    // vanish gradually. Frozen frames keep the fraction.
    slot.sand_fraction += (target - slot.sand_fraction) * 0.03f;
  }
  std::uint32_t n = std::min(saturating_cast<std::uint32_t>(slot.sand_fraction * static_cast<float>(SAND_GRAINS)),
                             SAND_GRAINS);
  // Keeps at least one grain, so the dispatch and the draws are never empty.
  return n == 0 ? 1 : n;
}

// Records one frame: it advances the clock, adjusts a working copy of the field record, uploads
// it, runs the field pass and then the sand or liquid passes. The slot carries the state from
// frame to frame, so call it once per frame for each slot.
void record_cymatics_passes(GpuRendererSlot& slot, GpuRenderer& renderer, const FieldUniforms& field,
                            const VisualSettings& look) {
  // Frame step.
  slot.trail_valid = false;
  float dt = DEFAULT_DT;
  if (slot.prev_field_time && std::isfinite(field.time) && field.time > *slot.prev_field_time) {
    dt = std::clamp(field.time - *slot.prev_field_time, MIN_DT, MAX_DT);
  }
  slot.prev_field_time = field.time;
  const float step = slot.sim_frozen ? 0.0f : dt;
  // The simulation clock sums its own limited steps instead of copying the field time, so a pause
  // of several seconds advances it by only 1/30 s.
  slot.sim_time += step;

  FieldUniforms work = field;
  work.num_modes = std::min<std::uint32_t>(work.num_modes, FIELD_MODE_SLOTS);
  work.time = slot.sim_time;
  work.frame = slot.frame_index;
  // Must be compared before the two assignments below overwrite the previous values, or a change
  // would go unnoticed and the sand would keep its old layout.
  const bool same_world = slot.prev_substance == field.substance && slot.prev_shape == field.shape;
  slot.prev_substance = field.substance;
  slot.prev_shape = field.shape;

  // Liquid bookkeeping.
  const std::uint32_t flags = liquid_flags(field.sh_flags);
  bool liquid_reset = false;
  float slew_distance = 0.0f;
  if (field.substance == 1) {
    // A change in any of the low five flag bits counts as a new pattern and restarts the liquid;
    // the higher bits do not.
    const std::uint32_t pattern = flags & 31u;
    if (field.shape == slot.liquid_prev_shape) {
      const std::uint32_t previous = slot.liquid_prev_pattern;
      slot.liquid_prev_pattern = pattern;
      if (pattern != previous) {
        liquid_reset = true;
      } else {
        slot.liquid_fade_time += step;
      }
    } else {
      slot.liquid_prev_shape = field.shape;
      slot.liquid_prev_pattern = pattern;
      liquid_reset = true;
    }
    if (liquid_reset) {
      // Restarts the fade and drops the leftover substep fractions of the former pattern.
      slot.liquid_fade_time = 0.0f;
      slot.liquid_step_acc = 0.0f;
      slot.sh_step_acc = 0.0f;
    }
    const float x = std::min(slot.liquid_fade_time / LIQUID_FADE_SECONDS, 1.0f);
    // A smooth ramp from 0 to 1 over about 0.83 s of simulated time: a quarter of the way gives
    // 0.16, half gives 0.5. It scales only the working copy, so the caller's record is unchanged.
    const float s = (3.0f - 2.0f * x) * x * x;
    work.drive_gain *= s;
    work.excitation *= s;
    const float target = field.sh_arg;
    // After a reset, or with no positive value to start from, the argument jumps to its target;
    // otherwise it closes 8% of the gap per frame.
    if (liquid_reset || slot.sh_arg_smoothed <= 0.0f) {
      slot.sh_arg_smoothed = target;
    } else if (!slot.sim_frozen) {
      slot.sh_arg_smoothed += (target - slot.sh_arg_smoothed) * 0.08f;
    }
    work.sh_arg = slot.sh_arg_smoothed;
    // Measured after the smoothing step, so it is the gap still left: a gap of 1 reports 0.92, and
    // a reset reports 0.
    slew_distance = std::fabs(target - slot.sh_arg_smoothed);
  }

  // Bench rotation since the previous frame.
  const auto [pc, ps] = slot.prev_rotation.value_or(std::pair{field.rot_cos, field.rot_sin});
  // Cosine and sine of the angle difference, found without computing angles. From 0° to 90° this
  // gives (0, 1); on the first frame the previous rotation is the current one, which means no
  // turn.
  work.rot_delta_cos = field.rot_cos * pc + field.rot_sin * ps;
  work.rot_delta_sin = field.rot_sin * pc - field.rot_cos * ps;
  slot.prev_rotation = std::pair{field.rot_cos, field.rot_sin};
  // Liquid frames reuse the pair: the sine slot carries the remaining slew distance instead of a
  // rotation, so a reader must check the substance first.
  if (field.substance == 1) {
    work.rot_delta_cos = 1.0f;
    work.rot_delta_sin = slew_distance;
  }

  GpuDevice& d = *renderer.device;
  std::array<std::uint8_t, sizeof(FieldUniforms)> bytes;
  std::memcpy(bytes.data(), &work, sizeof work);
  // Uploaded once all adjustments are made and before the field pass, which would otherwise work
  // from the previous frame's values.
  d.write_buffer(renderer.field_uniforms, 0, bytes);
  d.compute_pass("Field pass", renderer.field_pipeline, renderer.field_bind_group, FIELD_WORKGROUPS, FIELD_WORKGROUPS, 1);

  if (field.substance == 0) {
    record_sand(slot, renderer, work, look, same_world);
  } else {
    record_liquid(slot, renderer, flags, dt, liquid_reset);
  }
}

}  // namespace qlr::visual
