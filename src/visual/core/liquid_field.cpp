/*
 * Turns the partials of a sound into liquid surface waves and packs the lab settings into the
 * finished record. For each partial, liquid_dispersion_modes solves for the wavenumber, compresses
 * it to a pattern scale and adds waves that suit the vessel shape. Packing must come after
 * synthesis, because it reads the record's sh_arg, num_modes and excitation and may then replace
 * the modes it finds there. Mode rewriting stops at LIQUID_LAB_SLOT.
 */
#include "visual/core/liquid_field.hpp"

#include <algorithm>
#include <cmath>

#include "common/numeric.hpp"
#include "visual/core/plate_model.hpp"

namespace qlr::visual {

namespace {

constexpr float GRAVITY = 9.806f;
constexpr float HALF_PI_F = PI_F / 2.0f;

float clamp01(float v) noexcept { return safe_clamp(v, 0.0f, 1.0f); }

void clear_slots(FieldUniforms& r, std::size_t from, std::size_t to) noexcept {
  for (std::size_t i = from; i < to; ++i) {
    r.mode_a[i] = {};
    r.mode_b[i] = {};
  }
}

/// The pair of quadrature plane waves (family 3) that travels along direction α.
void add_travelling_plane_wave(ModeList& list, float k, float alpha, float w, float omega_vis, float phase,
                               float spatial) {
  // Both phases of the second entry lag by a quarter turn. Since cos a·cos b + sin a·sin b = cos(a
  // − b), two such standing terms add up to one moving wave; shifting only one of the phases would
  // break that.
  list.add({k, alpha, w, omega_vis, 3.0f, phase, spatial, 0.0f});
  list.add({k, alpha, w, omega_vis, 3.0f, phase - HALF_PI_F, spatial - HALF_PI_F, 0.0f});
}

}  // namespace

float liquid_wavenumber(const FieldMedium& medium, float f) noexcept {
  // The floor keeps ω at π rad/s or more, even for f = 0. At k = 0.5 the gravity term gives at
  // most √4.9 ≈ 2.2 rad/s, so for ordinary liquids the root lies above the lower bound.
  const float omega = TWO_PI_F * nan_max(f / 2.0f, 0.5f);
  const float sigma_rho = medium.surface_tension / medium.liquid_density;
  const float depth = medium.liquid_depth;
  auto dispersion = [&](float k) {
    return std::sqrt(std::tanh(depth * k) * (GRAVITY * k + sigma_rho * k * k * k));
  };
  constexpr float K_MAX = 60000.0f;
  // Without this exit a root beyond K_MAX would lie outside the bracket.
  if (omega > dispersion(K_MAX)) return K_MAX;
  float lo = 0.5f;
  float hi = K_MAX;
  // Bisection works because the dispersion rises with k for a positive depth. 48 halvings shrink
  // the bracket far below float resolution at a fixed cost. A NaN from the dispersion fails the
  // comparison each time, so the result then settles at 0.5.
  for (int step = 0; step < 48; ++step) {
    const float mid = (lo + hi) / 2.0f;
    if (dispersion(mid) < omega) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) / 2.0f;
}

float liquid_pattern_scale(const FieldMedium& medium, float k) noexcept {
  const float x = nan_max(effective_radius(medium.plate_size, medium.vessel_shape) * k, 2.0f);
  if (x <= 12.0f) return x;
  // Above 12 the scale grows logarithmically and joins the linear part without a jump. For example
  // x = 120 gives 8·ln 10 + 12 ≈ 30.4, and the cap of 44 is reached near x = 655.
  return nan_min(std::log(x / 12.0f) * 8.0f + 12.0f, 44.0f);
}

void liquid_dispersion_modes(float f, float a, const FieldMedium& medium, ModeList& list, float omega_vis,
                             float phase) {
  const float k = liquid_pattern_scale(medium, liquid_wavenumber(medium, f));
  const std::uint32_t vessel = medium.vessel_shape;
  if (vessel == SHAPE_HEXAGON || is_triangle(vessel)) {
    // Three directions with two entries each make six, so the amplitudes add up to a. The box
    // below has two directions and therefore divides by four.
    const float w = a / 6.0f;
    // The negated comparison also rejects a NaN weight, which a plain "less than" test would let
    // through.
    if (!(std::fabs(w) >= 1e-5f)) return;
    for (int i = 0; i < 3; ++i) {
      const float fi = static_cast<float>(i);
      add_travelling_plane_wave(list, k, TWO_PI_F * fi / 3.0f, w, omega_vis, phase + 0.7f * fi, 2.1f * fi);
    }
  } else if (is_box(vessel)) {
    const float w = a / 4.0f;
    if (!(std::fabs(w) >= 1e-5f)) return;
    for (int i = 0; i < 2; ++i) {
      const float fi = static_cast<float>(i);
      add_travelling_plane_wave(list, k, HALF_PI_F * fi, w, omega_vis, phase + 0.7f * fi, 2.1f * fi);
    }
  } else {
    // The three ring shares, 0.4 + 0.3 + 0.3, again add up to a. This first one carries a zero
    // rate, while the pair below runs at omega_vis.
    if (0.4f * std::fabs(a) >= 1e-5f) list.add({k, 0.0f, 0.4f * a, 0.0f, 0.0f, phase, 0.0f, 0.0f});
    if (0.3f * std::fabs(a) >= 1e-5f) {
      // The value follows the pattern scale: k = 20 gives 11, and k = 2 would round to 1 but is
      // raised to 3.
      const float n = safe_clamp(std::round(0.55f * k), 3.0f, 26.0f);
      list.add({k, n, 0.3f * a, omega_vis, 0.0f, phase, 0.0f, 0.0f});
      list.add({k, n, 0.3f * a, omega_vis, 0.0f, phase - HALF_PI_F, -HALF_PI_F, 0.0f});
    }
  }
}

void pack_liquid_field_uniforms(FieldUniforms& r, std::uint8_t figura, const LiquidLabSettings& s,
                                const FieldMedium& medium) noexcept {
  // The automatic choice is resolved before the flags are built, so they carry a concrete pattern.
  // A calibrated reference order of 10 selects 3. Without calibration, sh_arg = 20 and num_modes =
  // 4 give 2 + (2 + 4) % 3 = 2.
  std::uint32_t pattern = s.pattern;
  if (pattern == 1) {
    if (s.calibration_strength > 0.05f && s.reference_order >= 2.0f) {
      pattern = s.reference_order < 9.0f ? 2 : s.reference_order < 11.0f ? 3 : 4;
    } else {
      const auto cycles = saturating_cast<std::uint32_t>(std::floor(r.sh_arg / 7.0f));
      pattern = 2 + (cycles + r.num_modes) % 3;
    }
  }
  // The fields are added, not or-ed, so each value must fit its own bit range or it would carry
  // into the next. The sum travels as a float, which is exact for integers only up to 2^24.
  const std::uint32_t flags =
      (figura != 0 ? SH_FLAG_FIGURA : 0u) + (s.legacy ? SH_FLAG_LEGACY : 0u) +
      (s.legacy ? 0u : (pattern << SH_FLAGS_PATTERN_SHIFT) + (s.optics << SH_FLAGS_OPTICS_SHIFT)) +
      (s.quality << SH_FLAGS_QUALITY_SHIFT) + (s.intent << SH_FLAGS_INTENT_SHIFT);
  r.sh_flags = static_cast<float>(flags);

  const float calibration = clamp01(s.calibration_strength);
  r.mode_a[124] = {calibration, clamp01(s.reference_scale), clamp01(s.reference_order / 24.0f),
                   clamp01(s.reference_defect)};
  r.mode_b[124] = {clamp01(s.reference_tint[0]), clamp01(s.reference_tint[1]), clamp01(s.reference_tint[2]),
                   calibration};
  r.mode_a[125] = {clamp01(s.light_size), clamp01(s.aperture), clamp01(s.focus), clamp01(s.bloom)};
  r.mode_b[125] = {clamp01(s.spectral), static_cast<float>(s.intent), static_cast<float>(s.quality),
                   static_cast<float>(s.reference)};
  r.mode_a[126] = {clamp01(s.vessel_fidelity), clamp01(s.boundary_loss), clamp01(s.nonlinearity),
                   clamp01(s.streaming)};
  r.mode_b[126] = {clamp01(s.multi_ring), clamp01(s.contact_angle), clamp01(s.topology),
                   clamp01(s.suspension_concentration)};
  r.mode_a[127] = {safe_clamp(s.dispersion, 0.0f, 0.08f), safe_clamp(s.persistence, 0.0f, 0.985f),
                   safe_clamp(s.ripple_strength, 0.0f, 1.5f), clamp01(s.source_blur)};
  // Capillary length √(σ/(ρ·g)). With σ = 0.072 and ρ = 1000 it is about 2.7 mm, so a 0.2 m plate
  // gets a meniscus width of 1.65·0.0027/0.1 ≈ 0.045 of its radius.
  const float capillary_length =
      std::sqrt(nan_max(medium.surface_tension / (nan_max(medium.liquid_density, 1.0f) * 9.80665f), 0.0f));
  const float meniscus_width =
      safe_clamp(1.65f * capillary_length / nan_max(medium.plate_size / 2.0f, 1e-4f), 0.008f, 0.12f);
  r.mode_b[127] = {safe_clamp(s.strobe_hz, 1.0f, 30.0f), meniscus_width,
                   safe_clamp(medium.liquid_depth / 0.012f, 0.06f, 4.2f),
                   safe_clamp(0.68f * meniscus_width, 0.006f, 0.06f)};

  // Legacy keeps the synthesised modes, but the flags and reserved slots above have already been
  // written.
  if (s.legacy) {
    r.sh_res2 = 0.0f;
    return;
  }
  if (s.suspension_concentration > 0.02f) r.sh_res2 = nan_min(s.suspension_concentration, 1.0f);
  switch (pattern) {
    case 2:
      fill_liquid_reference_modes(r, 8, s);
      break;
    case 3:
      fill_liquid_reference_modes(r, 10, s);
      break;
    case 4:
      fill_liquid_reference_modes(r, 12, s);
      break;
    case 5: {
      // Clearing starts at 1 because slot 0 is overwritten in full below.
      clear_slots(r, 1, LIQUID_LAB_SLOT);
      const float drive = clamp01(r.excitation);
      const float omega = nan_max(r.sh_omega, 0.5f);
      // reference_scale maps 0..1 to a factor of 0.72..1.28, and calibration blends that factor
      // towards 1. Scale 1 at calibration 0.5 gives 1.14, so sh_arg = 20 becomes 22.8.
      const float k5 = safe_clamp(
          ((clamp01(s.reference_scale) * 0.56f + 0.72f - 1.0f) * calibration + 1.0f) * r.sh_arg, 8.0f, 44.0f);
      r.mode_a[0] = {k5, 2.6f, s.ripple_strength * drive, omega};
      r.mode_b[0] = {4.0f, 0.0f, r.excite_x, r.excite_y};
      r.num_modes = 1;
      // The second front is slightly shorter in wavelength, slower and displaced. Zero calibration
      // removes it whatever the defect setting.
      const float defect = s.reference_defect * calibration;
      if (defect > 0.001f) {
        r.mode_a[1] = {(0.075f * defect + 1.0f) * k5, 2.25f, 0.22f * s.ripple_strength * drive * defect,
                       0.96f * omega};
        r.mode_b[1] = {4.0f, 0.0f, r.excite_x + 0.035f * defect, r.excite_y - 0.022f * defect};
        r.num_modes = 2;
      }
      break;
    }
    default:
      break;
  }
}

void fill_liquid_reference_modes(FieldUniforms& r, std::uint32_t symmetry,
                                 const LiquidLabSettings& s) noexcept {
  // Emptying the slots before the m == 0 exit means that path leaves an empty pattern, not stale
  // modes.
  clear_slots(r, 0, LIQUID_LAB_SLOT);
  r.num_modes = 0;
  // Opposite directions describe the same standing wave, so half the symmetry is enough: 8-fold
  // needs four angles 45° apart. The bound leaves room for two rings of m slots each.
  const std::uint32_t m = std::min<std::uint32_t>(symmetry / 2, LIQUID_LAB_SLOT / 2);
  if (m == 0) return;
  const float mf = static_cast<float>(m);
  const float cf = static_cast<float>(symmetry);
  const float calibration = clamp01(s.calibration_strength);
  const float k0 = safe_clamp(
      (calibration * (clamp01(s.reference_scale) * 0.56f + 0.72f - 1.0f) + 1.0f) * r.sh_arg, 7.0f, 44.0f);
  const float t = clamp01(s.multi_ring) * 0.45f + 0.55f;
  // Normalises the total amplitude of both rings, m·u·(1 + t), to 0.92 times the excitation. For
  // 8-fold symmetry, t = 0.55 and full excitation, u ≈ 0.148.
  const float u = clamp01(r.excitation) * 0.92f / ((t + 1.0f) * mf);
  const float v = 0.16f * calibration * clamp01(s.reference_defect);
  // Two neighbouring wave vectors of the first ring, 2π/symmetry apart, add up to a vector of this
  // length pointing halfway between them. That is why the second ring is turned by π/symmetry. For
  // 8-fold symmetry the factor is about 1.85.
  const float k1 = 2.0f * std::cos(PI_F / cf) * k0;
  for (std::uint32_t i = 0; i < m; ++i) {
    const float fi = static_cast<float>(i);
    const float alpha = fi * PI_F / mf;
    r.mode_a[i] = {k0, alpha, u, 0.0f};
    // The defect shifts each phase by a different amount, at most 0.16 rad, which disturbs the
    // exact symmetry without changing directions or amplitudes.
    r.mode_b[i] = {3.0f, 0.0f, v * std::sin(2.17f * fi), 0.0f};
    r.mode_a[m + i] = {k1, alpha + PI_F / cf, t * u, 0.0f};
    r.mode_b[m + i] = {3.0f, 0.0f, HALF_PI_F + v * std::sin(1.0f + 2.17f * fi), 0.0f};
  }
  r.num_modes = 2 * m;
}

}  // namespace qlr::visual
