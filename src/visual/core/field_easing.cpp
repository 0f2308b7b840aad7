/*
 * Lets the modes of a plate ring down and merges them into each new target record.
 * ease_field_uniforms first decays the live record, then starts from a copy of the target and
 * places each old mode that is still audible in a matching slot, a free slot or the weakest
 * unclaimed one. The result replaces the live record and is the input of the next step.
 */
#include "visual/core/field_easing.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/numeric.hpp"
#include "visual/core/plate_model.hpp"

namespace qlr::visual {

namespace {

/// Modes at or below this frequency (Hz) do not decay, and set no decay rate.
constexpr float RING_FLOOR_HZ = 20.0f;
constexpr float MATCH_TOLERANCE = 1e-4f;

// Weight, omega_vis and phase are left out of the match: two modes of the same form may differ in
// strength, and phase only ranks several candidates.
bool same_mode(const FieldUniforms& a, std::size_t i, const FieldUniforms& b, std::size_t j) noexcept {
  const Vec4& ma = a.mode_a[i];
  const Vec4& mb = a.mode_b[i];
  const Vec4& na = b.mode_a[j];
  const Vec4& nb = b.mode_b[j];
  return std::fabs(mb[0] - nb[0]) < 0.5f && std::fabs(ma[0] - na[0]) < MATCH_TOLERANCE &&
         std::fabs(ma[1] - na[1]) < MATCH_TOLERANCE && std::fabs(mb[2] - nb[2]) < MATCH_TOLERANCE &&
         std::fabs(mb[3] - nb[3]) < MATCH_TOLERANCE;
}

// Takes the shorter way round the circle: 6.2 and 0.1 differ by 6.1, but the distance is about
// 0.18.
float phase_distance(float a, float b) noexcept {
  const float delta = a - b;
  return std::fabs(delta - std::round(delta / TWO_PI_F) * TWO_PI_F);
}

void copy_slot(FieldUniforms& to, std::size_t l, const FieldUniforms& from, std::size_t j) noexcept {
  to.mode_a[l] = from.mode_a[j];
  to.mode_b[l] = from.mode_b[j];
}

}  // namespace

std::optional<float> mode_frequency(const FieldMedium& medium, float family, float p0, float p1) noexcept {
  const PlateModel plate(medium);
  const float l = medium.plate_size;
  if (family < 0.5f) return plate.frequency(p0 / effective_radius(l, medium.plate_shape));
  if (family < 2.0f) {
    const float ly = medium.plate_shape == SHAPE_RECTANGLE ? 0.75f * l : l;
    const float a = p0 / l;
    const float b = p1 / ly;
    return plate.frequency(PI_F * std::sqrt(a * a + b * b));
  }
  return std::nullopt;
}

void decay_field_modes(const FieldMedium& medium, FieldUniforms& record, float dt, float quality_multiplier,
                       float exponent) noexcept {
  const std::size_t n = std::min<std::size_t>(record.num_modes, FIELD_MODE_SLOTS);
  // The negated test also turns away a NaN time step, which would spoil the weights.
  if (!(dt > 0.0f) || n == 0) return;
  std::array<float, FIELD_MODE_SLOTS> freq{};
  float lowest = 0.0f;
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    // Families without a frequency get 0, which is below the floor, so their weights never decay
    // here.
    freq[i] =
        mode_frequency(medium, record.mode_b[i][0], record.mode_a[i][0], record.mode_a[i][1]).value_or(0.0f);
    if (freq[i] > RING_FLOOR_HZ && (!any || freq[i] < lowest)) {
      lowest = freq[i];
      any = true;
    }
  }
  if (!any || lowest >= 20000.0f) return;
  const float rho_h = nan_max(medium.plate_density * medium.plate_thickness, 1e-6f);
  // A surface density of 0.345, a tension of 800 and a multiplier of 1 give a quality of 180. The
  // outer limit of 1 keeps the division below well defined.
  const float q = nan_max(nan_max(quality_multiplier, 0.05f) * 180.0f * std::pow(rho_h / 0.345f, 0.4f) *
                              std::pow(medium.tension / 800.0f, -0.2f),
                          1.0f);
  const float p = nan_max(exponent, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    if (!(freq[i] > RING_FLOOR_HZ)) continue;
    // An exponent of 0 makes all ringing modes fade at the lowest mode's rate; with 1, each fades
    // in proportion to its own frequency.
    record.mode_a[i][2] *= std::exp(-dt * PI_F * lowest * std::pow(freq[i] / lowest, p) / q);
  }
}

void ease_field_uniforms(const FieldMedium& medium, FieldUniforms& live, const FieldUniforms& target,
                         float dt, float quality_multiplier, float exponent) noexcept {
  if (live.shape != target.shape || live.substance != target.substance) {
    live = target;
    return;
  }
  // Decay comes before matching, so the old weights compared with the target's are already reduced
  // for this step.
  decay_field_modes(medium, live, dt, quality_multiplier, exponent);

  FieldUniforms result = target;
  std::size_t n = std::min<std::size_t>(target.num_modes, FIELD_MODE_SLOTS);
  std::array<bool, FIELD_MODE_SLOTS> claimed{};
  const std::size_t old_count = std::min<std::size_t>(live.num_modes, FIELD_MODE_SLOTS);
  for (std::size_t j = 0; j < old_count; ++j) {
    const float old_w = std::fabs(live.mode_a[j][2]);
    if (!(old_w >= 1e-5f)) continue;

    // The value n means no match was found, as valid slots lie below it.
    std::size_t best = n;
    float best_d = 0.0f;
    for (std::size_t l = 0; l < n; ++l) {
      // A claimed slot is skipped, so two old modes never merge into one slot, and carried-over
      // modes are not matched again.
      if (claimed[l] || !same_mode(live, j, result, l)) continue;
      const float d = phase_distance(live.mode_b[j][1], result.mode_b[l][1]);
      if (best == n || d < best_d) {
        best = l;
        best_d = d;
      }
    }
    if (best < n) {
      claimed[best] = true;
      // The whole slot is copied, so the stronger old mode brings its phase along; on a tie the
      // target's mode stays.
      if (old_w > std::fabs(result.mode_a[best][2])) copy_slot(result, best, live, j);
    } else if (n < FIELD_MODE_SLOTS) {
      copy_slot(result, n, live, j);
      claimed[n] = true;
      ++n;
    } else {
      // All slots are full, so the old mode may displace only the weakest unclaimed target mode,
      // and only if it is stronger. Otherwise it is dropped.
      std::size_t weakest = n;
      for (std::size_t l = 0; l < n; ++l) {
        if (claimed[l]) continue;
        if (weakest == n || std::fabs(result.mode_a[l][2]) < std::fabs(result.mode_a[weakest][2]))
          weakest = l;
      }
      if (weakest < n && old_w > std::fabs(result.mode_a[weakest][2])) {
        copy_slot(result, weakest, live, j);
        claimed[weakest] = true;
      }
    }
  }

  float total = 0.0f;
  for (std::size_t l = 0; l < n; ++l) total += std::fabs(result.mode_a[l][2]);
  result.num_modes = static_cast<std::uint32_t>(n);
  // The sum includes carried-over modes, so excitation stays up while old modes ring even if the
  // target is silent.
  result.excitation = nan_min(total, 1.0f);
  result.drive_gain = 0.017f * result.excitation;
  live = result;
}

}  // namespace qlr::visual
