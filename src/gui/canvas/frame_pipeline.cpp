/*
 * Turns one frame's modulation routes, source values and plain parameters into the medium, the
 * look and the trail length. visual_sums adds up the routes per destination, and medium_of and
 * modulated_look read those sums by destination id. Modulated values are clamped or wrapped after
 * the sum is applied, so a large sum cannot carry them out of range. The functions keep no state
 * of their own: the trail length and the held level go in as arguments and come back as results.
 */
#include "gui/canvas/frame_pipeline.hpp"

#include <cmath>
#include <cstring>
#include <system_error>

#include "common/number_text.hpp"
#include "common/numeric.hpp"

namespace qlr::canvas {

float mod_sum(std::span<const ModRouting> routes, std::span<const float, SOURCE_COUNT> sources,
              std::uint16_t dest) noexcept {
  float sum = 0.0f;
  for (const ModRouting& r : routes) {
    if (!r.enabled || r.source == 0 || r.dest != dest) continue;
    if (r.source > SOURCE_COUNT) continue;  // sources the engine does not publish add nothing
    // Routes to the same destination add up: depths 0.5 and -0.25 on two sources that both stand
    // at 1.0 give 0.25.
    sum += r.depth * sources[r.source - 1u];
  }
  return sum;
}

namespace {
constexpr std::array<std::uint16_t, 18> kDests{52, 53, 54, 55, 61, 62, 63, 64, 65,
                                               66, 67, 68, 69, 70, 71, 72, 73, 74};
}

VisualSums visual_sums(std::span<const ModRouting> routes,
                       std::span<const float, SOURCE_COUNT> sources) noexcept {
  VisualSums s;
  // The array has 75 entries so that id 74 is its last index; ids that are not in kDests keep the
  // 0 they were initialised with.
  for (std::uint16_t d : kDests) s.by_dest[d] = mod_sum(routes, sources, d);
  return s;
}

bool VisualSums::medium_moves() const noexcept {
  for (std::uint16_t d : {52, 53, 54, 55, 74}) {
    // A multiplier 2^(kΣ) differs from 1 exactly when Σ differs from 0.
    if ((*this)[d] != 0.0f) return true;
  }
  // These four are added to the rotation and the exciter values instead of multiplying them, and 0
  // is their neutral sum as well.
  for (std::uint16_t d : {70, 71, 72, 73}) {
    if ((*this)[d] != 0.0f) return true;
  }
  return false;
}

bool VisualSums::look_moves() const noexcept {
  for (std::uint16_t d = 61; d <= 69; ++d) {
    if ((*this)[d] != 0.0f) return true;
  }
  return false;
}

float wrapped_rotation(float degrees, float sum) noexcept {
  // fmod keeps the sign of its first argument, so a negative angle needs one more turn. 350
  // degrees with a sum of 0.5 makes 440 and wraps to 80; -30 stays -30 here and becomes 330 on the
  // next line.
  float a = std::fmod(degrees + 180.0f * sum, 360.0f);
  if (a < 0.0f) a += 360.0f;
  if (!(a < 360.0f)) a = 0.0f;  // -tiny + 360 rounds to 360; NaN stays out too
  return a;
}

visual::FieldMedium medium_of(const MediumParams& p, const VisualSums& s, float max_size_cm) noexcept {
  visual::FieldMedium m;
  // A limit of at least 6 keeps the upper bound above the lower bound of 5 in the clamp below.
  const float limit = nan_max(max_size_cm, 6.0f);
  // The sum is halved in the exponent, so a sum of 2 doubles the size: 30 cm becomes 60 cm, stored
  // as 0.6 m if the limit allows it.
  m.plate_size = safe_clamp(p.size_cm * std::exp2(s[kDestSize] / 2.0f), 5.0f, limit) / 100.0f;
  m.plate_density = p.membrane_density;
  m.plate_thickness = p.membrane_thickness_mm / 1000.0f;
  // A sum of 1 multiplies by 2^2, so a tension of 1000 becomes 4000; the bounds hold after the
  // modulation.
  m.tension = nan_min(nan_max(p.membrane_tension * std::exp2(2.0f * s[kDestTension]), 50.0f), 10000.0f);
  m.youngs_modulus =
      nan_min(nan_max(p.membrane_elasticity_gpa * std::exp2(2.0f * s[kDestElasticity]), 0.0f), 400.0f) * 1e9f;
  m.liquid_density = p.liquid_density_gcm3 * 1000.0f;
  m.viscosity =
      nan_min(nan_max(p.liquid_viscosity_mpas * std::exp2(3.0f * s[kDestViscosity]), 0.3f), 2000.0f) * 0.001f;
  m.surface_tension = p.liquid_surface_tension_mnm * 0.001f;
  if (p.liquid && p.next_approach) {
    // Here the surface tension follows from the density and replaces the parameter's own value.
    // 1000 kg/m³ gives x = 0 and 0.072; 13600 gives x = 1 and about 0.485. The clamp bounds the
    // exponential for extreme densities.
    const float x = safe_clamp((m.liquid_density - 1000.0f) / 12600.0f, -0.2f, 1.2f);
    m.surface_tension = 0.072f * std::exp(1.9074663f * x);
  }
  m.refractive_index = p.refraction_index;
  m.liquid_depth = nan_min(nan_max(p.liquid_depth_mm * std::exp2(s[kDestDepth]), 1.0f), 50.0f) / 1000.0f;
  m.rotation = wrapped_rotation(p.rotation_deg, s[kDestRotation]);
  m.excite_x = safe_clamp(p.excite_x + s[kDestExciteX], -1.0f, 1.0f);
  m.excite_y = safe_clamp(p.excite_y + s[kDestExciteY], -1.0f, 1.0f);
  m.excite_focus = safe_clamp(p.excite_focus + s[kDestFocus], 0.0f, 1.0f);
  // The range check comes before the narrowing cast: an id of 257 falls back to shape 0, where the
  // cast alone would make it 1.
  m.plate_shape = static_cast<std::uint8_t>(p.plate_shape <= 4 ? p.plate_shape : 0);
  m.vessel_shape = static_cast<std::uint8_t>(p.container_shape <= 4 ? p.container_shape : 0);
  m.liquid = p.liquid ? 1 : 0;
  m.figura = p.figura ? 1 : 0;
  m.free_edge = p.excitator_rig ? 1 : 0;
  m.suspension = p.suspension ? 1 : 0;
  return m;
}

VisualSettings modulated_look(const VisualSettings& v, const VisualSums& s) noexcept {
  // The modulation goes into a copy, so the stored settings keep the user's values and the next
  // frame starts from them again.
  VisualSettings l = v;
  l.exposure = safe_clamp(v.exposure + 0.5f * s[kDestExposure], 0.5f, 1.6f);
  l.caustics = safe_clamp(v.caustics + s[kDestCaustics], 0.0f, 2.0f);
  l.specular = safe_clamp(v.specular + 1.5f * s[kDestSpecular], 0.0f, 3.0f);
  l.plate_brightness = safe_clamp(v.plate_brightness + s[kDestPlateBrightness], 0.0f, 2.0f);
  l.light_pos[0] = safe_clamp(v.light_pos[0] + s[kDestLightX], -1.0f, 1.0f);
  l.light_pos[1] = safe_clamp(v.light_pos[1] + s[kDestLightY], -1.0f, 1.0f);
  l.lissajous_thickness = safe_clamp(v.lissajous_thickness + 4.0f * s[kDestThickness], 0.3f, 8.0f);
  l.lissajous_glow = safe_clamp(v.lissajous_glow + 0.5f * s[kDestGlow], 0.0f, 1.0f);
  l.lissajous_persistence = safe_clamp(v.lissajous_persistence + 0.4f * s[kDestPersistence], 0.0f, 0.95f);
  return l;
}

float trail_step(float trail, std::span<const visual::Partial> partials, float sample_rate) noexcept {
  // The lowest partial that passes both thresholds sets the length. Since it lies above 1 Hz, the
  // division below cannot meet zero.
  std::optional<float> f_min;
  for (const visual::Partial& p : partials) {
    if (p.frequency > 1.0f && p.amplitude > 0.0001f && (!f_min || p.frequency < *f_min)) f_min = p.frequency;
  }
  if (!f_min) return trail;
  // Three periods of that partial in samples: 100 Hz at 48000 gives 1440, while 1000 Hz gives 144
  // and is raised to 192.
  const float target = safe_clamp(3.0f * nan_max(sample_rate, 8000.0f) / *f_min, 192.0f, 4096.0f);
  // Each call closes 12 % of the gap, so a trail of 1000 with a target of 1440 moves to 1052.8.
  return trail + 0.12f * (target - trail);
}

std::uint32_t trail_count(float trail) noexcept {
  // A NaN trail fails the comparison and gives 0 too.
  return trail > 0.0f ? saturating_cast<std::uint32_t>(trail) : 0u;
}

bool repack_rows(std::span<const std::uint8_t> rows, std::uint32_t pitch, std::uint32_t side,
                 std::vector<std::uint8_t>& out) {
  const std::size_t row_bytes = static_cast<std::size_t>(side) * 4;
  if (pitch < row_bytes || side == 0) return false;
  // The last row needs only its own bytes and no padding: side 2 with a pitch of 256 needs 256 + 8
  // = 264 bytes.
  if (rows.size() < static_cast<std::size_t>(pitch) * (side - 1) + row_bytes) return false;
  out.resize(row_bytes * side);
  for (std::uint32_t k = 0; k < side; ++k)
    std::memcpy(out.data() + k * row_bytes, rows.data() + static_cast<std::size_t>(k) * pitch, row_bytes);
  return true;
}

float readout_hold(float hold, float sample) noexcept {
  const float a = std::fabs(sample);
  const float decayed = hold * 0.92f;
  // NaN is the one value unequal to itself. Returning the new level here lets a hold that became
  // NaN recover with the next ordinary sample.
  if (a != a || decayed != decayed) return a;
  return a > decayed ? a : decayed;
}

std::string recording_clock_text(double elapsed_seconds) {
  const std::uint64_t e = saturating_cast<std::uint64_t>(nan_max(elapsed_seconds, 0.0));
  const std::uint64_t s = e % 60;
  return std::to_string(e / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
}

std::string readout_voices_line(std::uint64_t voices) {
  std::string n = std::to_string(voices);
  // Counts below 100 are padded so that the line keeps its width; counts of four or more digits
  // are left whole.
  if (n.size() < 3) n.insert(0, 3 - n.size(), ' ');
  return "Voices " + n;
}

std::string readout_level_line(float left, float right) {
  return "L " + fixed_text(left, 2) + "  R " + fixed_text(right, 2);
}

}  // namespace qlr::canvas
