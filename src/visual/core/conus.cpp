/*
 * Passes the cone view's curve settings through spare mode slots of a field record and builds the
 * curve's points from them. write_conus_block picks the curve and derives its numbers from the
 * strongest partials; read_conus_block checks the tags and sorts the shared lanes by kind. The
 * builders then take the resulting block, and the three projections also take scope history
 * ordered from oldest to newest.
 */
#include "visual/core/conus.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/numeric.hpp"
#include "visual/core/plate_model.hpp"

namespace qlr::visual {

namespace {

constexpr std::uint32_t TAG_CONV = 0x434F4E56;
constexpr std::uint32_t TAG_CLEL = 0x434C454C;
constexpr std::uint32_t TAG_QLR2 = 0x514C5232;
constexpr std::size_t BLOCK_SLOT = CONUS_BLOCK_SLOT;
// The look of the view the block asks for: the curve's radius, the rulings' reach (both ways through
// the origin, to the curve), number and alpha, and the projections' shell.
constexpr float CURVE_RADIUS = 0.9f;
constexpr float RULING_EXTENT = 1.0f;
constexpr float RULING_COUNT = 96.0f;
constexpr float RULING_ALPHA = 0.35f;
constexpr float SHELL_BASE = 0.35f;
constexpr float SHELL_GAIN = 0.65f;
// Scope samples the Clelia curve breathes over per turn of its polar sweep.
constexpr float BREATH_SPAN = 64.0f;
constexpr float QUIET_LAG = 12.0f;
constexpr float MAX_LAG = 1024.0f;
constexpr int MAX_TURNS = 12;

// The tag travels as raw bits in a float lane. A numeric conversion would round away low bits of
// these large words, and the exact comparison on reading would fail.
float tag(std::uint32_t word) noexcept { return std::bit_cast<float>(word); }

bool sounds(const Partial& p) noexcept {
  return std::isfinite(p.frequency) && std::isfinite(p.amplitude) && p.frequency > 10.0f &&
         p.amplitude > 1e-4f;
}

/// The strongest and the second strongest sounding partials' frequencies (0 for none).
std::array<float, 2> strongest_two(std::span<const Partial> partials) noexcept {
  const Partial* first = nullptr;
  const Partial* second = nullptr;
  for (const Partial& p : partials) {
    if (!sounds(p)) continue;
    // The comparison is strict, so of two equally strong partials the earlier one stays first.
    if (!first || p.amplitude > first->amplitude) {
      second = first;
      first = &p;
    } else if (!second || p.amplitude > second->amplitude) {
      second = &p;
    }
  }
  return {first ? first->frequency : 0.0f, second ? second->frequency : 0.0f};
}

/// Turns of the polar sweep after which φ = cθ comes back to its start: the least q with c·q whole.
int closing_turns(float c) noexcept {
  for (int q = 1; q <= MAX_TURNS; ++q) {
    const float cq = c * static_cast<float>(q);
    // A rate of 1.5 closes after 2 turns, as 1.5 · 2 = 3. The tolerance lets a slightly detuned
    // 1.495 close there too, since 2.99 is within 0.02 of 3.
    if (std::fabs(cq - std::round(cq)) < 0.02f) return q;
  }
  // No small denominator fits, so the sweep stops at the limit and the curve's ends need not meet.
  return MAX_TURNS;
}

void push(std::vector<float>& out, float x, float y, float z) {
  out.push_back(x);
  out.push_back(y);
  out.push_back(z);
}

float length(const ScopePoint& p) noexcept { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

// theta is measured from the +z axis and phi turns around it, starting at +x.
void push_on_sphere(std::vector<float>& out, float rho, float theta, float phi) {
  push(out, rho * std::cos(phi) * std::sin(theta), rho * std::sin(phi) * std::sin(theta),
       rho * std::cos(theta));
}

/// Pushes direction × R·(r0 + g·m) for vector v, keeping the previous direction for a near-zero v.
float push_radial(std::vector<float>& out, const ScopePoint& v, ScopePoint& direction, const ConusBlock& b) {
  const float l = length(v);
  const float m = nan_min(l, 1.0f);
  // Dividing by a tiny length would give a meaningless direction, so near silence the point stays
  // on the last good ray and only its radius shrinks.
  if (l > 1e-4f) direction = {v[0] / l, v[1] / l, v[2] / l};
  // With the values write_conus_block stores, a silent point sits at 0.9 · 0.35 = 0.315 and one of
  // length 1 or more at 0.9.
  const float r = b.radius * (b.base_radius + b.radius_gain * m);
  push(out, direction[0] * r, direction[1] * r, direction[2] * r);
  return m;
}

}  // namespace

float conus_azimuth_rate(const ConusLook& look, std::span<const Partial> partials) noexcept {
  float rate = look.free_k;
  if (!look.use_free) {
    const auto [a, b] = strongest_two(partials);
    // Partials at 440 and 660 Hz give 1.5, whichever is louder. The ratio is at least 1, so only
    // free_k can reach the lower limit below.
    if (a > 0.0f && b > 0.0f) rate = std::max(a, b) / std::min(a, b);
  }
  return std::isfinite(rate) ? safe_clamp(rate, 1.0f / 16.0f, 16.0f) : 2.0f;
}

void write_conus_block(FieldUniforms& r, const ConusLook& look, std::span<const Partial> partials,
                       float sample_rate) noexcept {
  // Modes past this count would share slots with the block, so the count is cut before the slots
  // are overwritten.
  r.num_modes = std::min<std::uint32_t>(r.num_modes, BLOCK_SLOT);
  const float rulings = look.rays ? RULING_COUNT : 0.0f;
  r.mode_a[BLOCK_SLOT + 1] = {CURVE_RADIUS, RULING_EXTENT, rulings, RULING_ALPHA};
  if (look.directrix == 0) {
    const float c = conus_azimuth_rate(look, partials);
    // A rate of 1.5 needs two turns, so the polar angle sweeps 4π.
    const float sweep = TWO_PI_F * static_cast<float>(closing_turns(c));
    r.mode_a[BLOCK_SLOT] = {tag(TAG_CONV), 1.0f, c, 0.0f};
    r.mode_b[BLOCK_SLOT] = {tag(TAG_CLEL), sweep, 0.0f, 0.0f};
    // The last lane holds the breathing span here; read_conus_block still returns it as
    // polar_factor, which build_clelia_points does not use.
    r.mode_b[BLOCK_SLOT + 1] = {tag(TAG_QLR2), 0.0f, 0.0f, BREATH_SPAN};
    return;
  }
  const float f = strongest_two(partials)[0];
  const float rate = std::isfinite(sample_rate) && sample_rate > 0.0f ? sample_rate : 48000.0f;
  const float period = f > 0.0f ? rate / f : 0.0f;
  // At 48000 samples per second a 440 Hz partial has a period of about 109.1 samples, so the lag
  // is 27. A quarter period sets a sine against its cosine, which opens the embedded loop; the
  // lower limit keeps very high partials from a lag of 0.
  const float lag = f > 0.0f ? safe_clamp(std::round(period / 4.0f), 1.0f, MAX_LAG) : QUIET_LAG;
  // Settings 1, 2 and 3 become 0, 1 and 2, and larger ones also become 2.
  const float projection = static_cast<float>(std::min<int>(look.directrix, 3) - 1);
  r.mode_a[BLOCK_SLOT] = {tag(TAG_CONV), 0.0f, projection, lag};
  // The period uses the lane that holds the polar sweep in a Clelia block.
  r.mode_b[BLOCK_SLOT] = {tag(TAG_CLEL), period, SHELL_BASE, SHELL_GAIN};
  r.mode_b[BLOCK_SLOT + 1] = {tag(TAG_QLR2), 0.0f, 1.0f, 1.0f};
}

std::optional<ConusBlock> read_conus_block(const FieldUniforms& u) noexcept {
  const Vec4& a6 = u.mode_a[BLOCK_SLOT];
  const Vec4& a7 = u.mode_a[BLOCK_SLOT + 1];
  const Vec4& b6 = u.mode_b[BLOCK_SLOT];
  const Vec4& b7 = u.mode_b[BLOCK_SLOT + 1];
  if (std::bit_cast<std::uint32_t>(a6[0]) != TAG_CONV || std::bit_cast<std::uint32_t>(b6[0]) != TAG_CLEL ||
      std::bit_cast<std::uint32_t>(b7[0]) != TAG_QLR2) {
    return std::nullopt;
  }
  ConusBlock b;
  b.kind = a6[1];
  // Lanes 2 and 3 of a6 mean rate and offset for a Clelia curve but projection and lag otherwise,
  // so the fields of the other kind are set to zero.
  const bool clelia = b.kind >= 0.5f;
  b.azimuth_rate = clelia ? a6[2] : 0.0f;
  b.azimuth_offset = clelia ? a6[3] : 0.0f;
  b.projection = clelia ? 0.0f : a6[2];
  b.delay_lag = clelia ? 0.0f : a6[3];
  b.polar_sweep = b6[1];
  b.radius = a7[0];
  b.base_radius = b6[2];
  b.radius_gain = b6[3];
  b.azimuth_factor = b7[2];
  b.polar_factor = b7[3];
  return b;
}

void build_clelia_points(std::vector<float>& out, std::size_t count, const ConusBlock& b) {
  out.clear();
  // Dividing by count - 1 puts the last point exactly at the end of the sweep; a single point
  // divides by 1 instead of 0.
  const float steps = static_cast<float>(count > 1 ? count - 1 : 1);
  for (std::size_t j = 0; j < count; ++j) {
    const float theta = static_cast<float>(j) * b.polar_sweep / steps;
    const float phi = b.azimuth_rate * theta + b.azimuth_offset;
    push_on_sphere(out, b.radius, theta, phi);
  }
}

float build_sphere_map_points(std::vector<float>& out, std::span<const ScopePoint> points, std::size_t count,
                              const ConusBlock& b) {
  out.clear();
  float largest = 0.0f;
  for (const ScopePoint& p : points.last(std::min(count, points.size()))) {
    const float m = nan_min(length(p), 1.0f);
    largest = nan_max(largest, m);
    // With a factor of 1, x from -1 to 1 covers the polar angle from 0 to π, and y below covers
    // the azimuth from -π to π. z affects only the radius, through the length.
    const float theta = (PI_F / 2.0f) * (1.0f + b.polar_factor * safe_clamp(p[0], -1.0f, 1.0f));
    const float phi = PI_F * b.azimuth_factor * safe_clamp(p[1], -1.0f, 1.0f);
    push_on_sphere(out, b.radius * (b.base_radius + b.radius_gain * m), theta, phi);
  }
  return largest;
}

float build_radial_shell_points(std::vector<float>& out, std::span<const ScopePoint> points,
                                std::size_t count, const ConusBlock& b) {
  out.clear();
  float largest = 0.0f;
  // Near-zero points at the start have no earlier direction and use +z.
  ScopePoint direction{0.0f, 0.0f, 1.0f};
  for (const ScopePoint& p : points.last(std::min(count, points.size()))) {
    largest = nan_max(largest, push_radial(out, p, direction, b));
  }
  return largest;
}

float build_delay_embedding_points(std::vector<float>& out, std::span<const ScopePoint> samples,
                                   std::size_t count, const ConusBlock& b) {
  out.clear();
  const std::size_t available = samples.size();
  const std::size_t produced = std::min(available, count);
  if (produced == 0) return 0.0f;
  const auto lag_samples = saturating_cast<std::int64_t>(b.delay_lag);
  // The oldest read is 2 · lag before the first point, so the lag may use only half of the spare
  // history. With 1000 samples and 900 points it is at most 50: the first point is at index 100
  // and reaches back to 0. With no spare history the lag is 0 and all three coordinates are equal.
  const std::size_t lag =
      std::min(static_cast<std::size_t>(lag_samples > 0 ? lag_samples : 0), (available - produced) / 2);
  auto mid = [&samples](std::size_t k) { return (samples[k][0] + samples[k][1]) / 2.0f; };
  float largest = 0.0f;
  ScopePoint direction{0.0f, 0.0f, 1.0f};
  for (std::size_t i = 0; i < produced; ++i) {
    const std::size_t t = available - produced + i;
    const ScopePoint v{mid(t), mid(t - lag), mid(t - 2 * lag)};
    largest = nan_max(largest, push_radial(out, v, direction, b));
  }
  return largest;
}

}  // namespace qlr::visual
