/*
 * Turns the partials of a sound and a description of the medium into one frame's record: which
 * modes appear, how strongly, how fast they move and with what phase. The partials are first
 * filtered, merged and compared, because the mode builders need their beat phases and the choice
 * of the strongest. The builders append to one shared ModeList, so modes of different partials
 * compete when the strongest are picked and scaled by a common factor. In a liquid without the
 * figura flag, the strongest partial and its near neighbours shape the Faraday terms instead of
 * adding modes.
 */
#include "visual/core/field_synthesis.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "common/numeric.hpp"
#include "visual/core/liquid_field.hpp"
#include "visual/core/plate_model.hpp"

namespace qlr::visual {

namespace {

using KeptPartial = FieldSynthesisScratch::KeptPartial;

/// Partials closer than this (Hz) beat against each other.
constexpr float BEAT_RANGE_HZ = 14.0f;
/// Descriptors weaker than this are not added.
constexpr float MIN_MODE_WEIGHT = 1e-5f;
/// Exponent of the resonance curve around each partial.
constexpr float RESONANCE_EXPONENT = 2.2f;
/// The round shapes keep the exciter inside this radius.
constexpr float ROUND_EXCITER_LIMIT = 0.98f;

// Bounds the mode search and also sizes cos_x and cos_y. n_max is clamped to it, so the lookups in
// add_cosine_modes stay inside the tables.
constexpr std::size_t MAX_COSINE_INDEX = 44;
constexpr std::size_t MAX_MODES_FREE_SQUARE = 128;
constexpr std::size_t MAX_MODES = 24;

/// Peak of |J_m| over positive arguments, for m = 0..7.
constexpr std::array<float, 8> BESSEL_PEAKS{1.0f,    0.5819f, 0.4865f, 0.4344f,
                                            0.3997f, 0.3741f, 0.3541f, 0.3379f};

bool strong_enough(float w) noexcept { return std::fabs(w) >= MIN_MODE_WEIGHT; }

/// A mode-count estimate bounded to [lo, hi]; an infinite estimate or one beyond the integer range is hi.
std::uint32_t bounded_count(float estimate, std::uint32_t lo, std::uint32_t hi) noexcept {
  if (estimate >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return hi;
  const auto n = saturating_cast<std::int64_t>(estimate);
  return static_cast<std::uint32_t>(safe_clamp<std::int64_t>(n, lo, hi));
}

// Whole turns are dropped before the multiplication by 2π, which keeps the argument of the later
// sine small. With df = 3 Hz and time = 2.5 s, x is 7.5 and the phase is π; a negative df gives a
// negative phase, because trunc rounds towards zero.
float beat_phase(float df, float time) noexcept {
  const float x = df * time;
  return TWO_PI_F * (x - std::trunc(x));
}

/// The resonance curve around one partial: weight of a mode at f_mode before the amplitude.
struct Resonance {
  float f;
  float a;
  // Squared width of the curve: 1.2 % of the frequency but at least 1.5 Hz. At 1000 Hz the width
  // is 12 Hz, and a mode 12 Hz away has a curve value of 0.5.
  float u2;
  // Below this curve value the weight is certainly under MIN_MODE_WEIGHT (with a margin for rounding),
  // so the power need not be taken.
  float r_min;

  // r_min solves r^2.2 · amplitude = MIN_MODE_WEIGHT for r. For amplitude 1 that is about 0.0053,
  // which at 1000 Hz rejects modes more than about 164 Hz away. The amplitude must be positive,
  // which the filter on the partials ensures.
  Resonance(float frequency, float amplitude) noexcept
      : f(frequency),
        a(amplitude),
        u2(nan_max(0.012f * frequency, 1.5f) * nan_max(0.012f * frequency, 1.5f)),
        r_min(0.999f * std::pow(MIN_MODE_WEIGHT / amplitude, 1.0f / RESONANCE_EXPONENT)) {}

  float curve(float f_mode) const noexcept {
    const float d = f_mode - f;
    return u2 / (d * d + u2);
  }
  /// The weighted response, or 0 when it is certainly too weak.
  float weight(float f_mode) const noexcept {
    const float r = curve(f_mode);
    if (r < r_min) return 0.0f;
    return std::pow(r, RESONANCE_EXPONENT) * a;
  }
};

float smoothstep01(float t) noexcept { return t * t * (3.0f - 2.0f * t); }

/// Everything one frame's mode search needs besides the partial.
struct SynthesisContext {
  const FieldMedium& medium;
  PlateModel plate;
  std::uint32_t shape;
  float q;                 ///< excite focus 0..1
  float r_e;               ///< exciter radius on the round shapes
  float theta_e;           ///< exciter angle on the round shapes
  float free_px, free_py;  ///< drive point of the free square plate on the unit square
  std::array<float, MAX_COSINE_INDEX + 1> cos_x{};  ///< cos(i·π·xh) of the cosine families
  std::array<float, MAX_COSINE_INDEX + 1> cos_y{};
};

void add_cosine_modes(const SynthesisContext& ctx, const KeptPartial& p, ModeList& list) {
  const FieldMedium& medium = ctx.medium;
  const bool square = ctx.shape == SHAPE_SQUARE;
  const float l = medium.plate_size;
  const float ly = square ? l : 0.75f * l;
  const float l_max = nan_max(l, ly);
  // A cosine of index n along a side l has wavenumber nπ/l, so 2·f·l/c is the index that matches
  // the partial at wave speed c. With f = 440, l = 0.3 and c = 100 the estimate is ceil(2.64) + 2
  // = 5, which the lower bound raises to 13.
  const std::uint32_t n_max = bounded_count(
      std::ceil(2.0f * p.frequency * l_max / ctx.plate.wave_speed) + 2.0f, 13, MAX_COSINE_INDEX);
  const Resonance res(p.frequency, p.amplitude);
  const float pi2 = PI_F * PI_F;
  for (std::uint32_t m = 0; m <= n_max; ++m) {
    // On a square (m, n) and (n, m) have the same frequency, so one descriptor covers both and n
    // starts at m. The sides of a rectangle differ, so both orders are visited.
    for (std::uint32_t n = square ? m : 0; n <= n_max; ++n) {
      if (m == 0 && n == 0) continue;
      const float mf = static_cast<float>(m);
      const float nf = static_cast<float>(n);
      const float a = mf / l;
      const float b = nf / ly;
      float w = res.weight(ctx.plate.frequency_k2(pi2 * (a * a + b * b)));
      if (!strong_enough(w)) continue;
      if (m % 2 == 0 && n % 2 == 0) w *= 0.3f;
      // Sign of the mirrored term, taken from bit 1 of m + n: sums 2 and 3 give −1, sums 1, 4 and
      // 5 give +1. For m = n both terms are the same, so c is 0 and nothing is counted twice.
      const float c = square && m != n ? ((m + n) & 2u ? -1.0f : 1.0f) : 0.0f;
      if (ctx.q > 0.0f) {
        const float shape = ctx.cos_x[m] * ctx.cos_y[n] + c * ctx.cos_x[n] * ctx.cos_y[m];
        // Dividing by 1 + |c|, the largest value the sum can reach, keeps the drive factor in
        // 0..1. For an exciter on a nodal line the factor is 0, so q = 0.5 halves the weight and q
        // = 1 removes the mode.
        w *= nan_min(std::fabs(shape) / (1.0f + std::fabs(c)), 1.0f) * ctx.q + (1.0f - ctx.q);
      }
      if (!strong_enough(w)) continue;
      list.add({mf, nf, w, p.omega_vis, 1.0f, (mf + nf) / 2.0f + p.phase, 0.0f, c});
    }
  }
}

// Builds modes from an angular order m and the n-th zero of J_m, which puts a node on the rim at
// r_eff.
void add_polar_modes(const SynthesisContext& ctx, const KeptPartial& p, ModeList& list) {
  const bool triangle = is_triangle(ctx.shape);
  const float r_eff = effective_radius(ctx.medium.plate_size, ctx.shape);
  const float kr = r_eff * TWO_PI_F * p.frequency / ctx.plate.wave_speed;
  const std::uint32_t n_max = bounded_count(std::trunc(kr / PI_F) + 3.0f, 13, 40);
  const std::uint32_t m_count = bounded_count(std::trunc(kr / 2.0f), 12, 24);
  const Resonance res(p.frequency, p.amplitude);
  for (std::uint32_t m = 0; m < m_count; ++m) {
    if (triangle && m % 3 != 0) continue;
    const float mf = static_cast<float>(m);
    const float peak = m < BESSEL_PEAKS.size() ? BESSEL_PEAKS[m] : 0.6749f / std::cbrt(mf);
    const float bz = ctx.q > 0.0f ? -mf * ctx.theta_e * ctx.q : 0.0f;
    for (std::uint32_t n = 1; n <= n_max; ++n) {
      const float j = bessel_zero(m, n);
      float w = res.weight(ctx.plate.frequency(j / r_eff));
      if (!strong_enough(w)) continue;
      if (ctx.q > 0.0f) {
        const float x = ctx.r_e * j;
        float h = 0.0f;
        // Orders from 2 up hardly move near the centre, so their drive is 0 until x = 0.35·m and
        // fades in up to x = 0.8·m; for m = 10 that is from 3.5 to 8. Treating orders 0 and 1
        // apart also keeps m = 0 out of the division.
        if (m < 2) {
          h = std::fabs(bessel_jm(m, x));
        } else if (x >= 0.35f * mf) {
          const float t = safe_clamp((x - 0.35f * mf) / (0.45f * mf), 0.0f, 1.0f);
          h = std::fabs(bessel_jm(m, x)) * smoothstep01(t);
        }
        w *= nan_min(h / peak, 1.0f) * ctx.q + (1.0f - ctx.q);
      }
      if (!strong_enough(w)) continue;
      list.add({j, mf, w, p.omega_vis, 0.0f, 0.7f * mf + p.phase, bz, 0.0f});
    }
  }
}

/// Adds the free disc's modes; false when the disc has none for this partial.
bool add_free_disc_modes(const SynthesisContext& ctx, const KeptPartial& p, FreeModeSet& set,
                         ModeList& list) {
  evaluate_free_disc_modes(ctx.medium, p.frequency, ctx.r_e, set);
  if (set.count == 0) return false;
  for (std::size_t i = 0; i < set.count; ++i) {
    const FreeModeEntry& e = set.entries[i];
    const float w = e.weight * p.amplitude;
    if (!strong_enough(w)) continue;
    list.add({e.p0, e.p1, w, p.omega_vis, 0.0f, e.phase + p.phase, -e.p1 * ctx.theta_e, e.c});
  }
  // The strongest entry has weight 1 and kept amplitudes exceed 1e-4, so at least one mode has
  // been added by now.
  return true;
}

void add_free_square_modes(const SynthesisContext& ctx, const KeptPartial& p, FreeModeSet& set,
                           ModeList& list) {
  evaluate_free_plate_modes(ctx.medium, p.frequency, ctx.free_px, ctx.free_py, set);
  for (std::size_t i = 0; i < set.count; ++i) {
    const FreeModeEntry& e = set.entries[i];
    const float w = e.weight * p.amplitude;
    if (!strong_enough(w)) continue;
    list.add({e.p0, e.p1, w, p.omega_vis, 1.0f, e.phase + p.phase, 0.0f, e.c});
  }
}

/// Normaliser of the free square plate: the energy of its cosine pairs, each pair counted by how many
/// of its two indices are zero.
float free_square_energy(const std::vector<ModeDescriptor>& modes,
                         std::span<const std::uint32_t> kept) noexcept {
  float s = 0.0f;
  for (std::uint32_t idx : kept) {
    const ModeDescriptor& d = modes[idx];
    if (d.family != 1.0f) continue;
    // Mean of the squared cosine product over the plate: an index of 0 gives a constant factor
    // with mean 1, a higher one a cosine with mean 1/2.
    const float a = (std::fabs(d.p0) < 0.5f ? 1.0f : 0.5f) * (std::fabs(d.p1) < 0.5f ? 1.0f : 0.5f);
    const float w = d.weight;
    // For different indices the two terms are orthogonal, so their energies add. Indices 0 and 2
    // with weight 1 and bw = 0.5 contribute 0.5 + 0.125 = 0.625.
    if (std::fabs(d.p0 - d.p1) > 1e-4f) {
      s += a * w * w + a * (w * d.bw) * (w * d.bw);
    } else if (std::fabs(d.bw) > 1e-6f) {
      const float wc = w * (1.0f + d.bw);
      s += a * wc * wc;
    } else {
      s += a * w * w;
    }
  }
  return std::sqrt(s) / 0.34f;
}

/// The Faraday-pattern terms of the natura liquid.
struct FaradayTerms {
  float eps = -0.6f;
  float q = 0.5f;
  float g2 = 0.0f;
  float arg = 12.0f;
  float omega = 0.0f;
  float amp = 0.15f;
};

FaradayTerms faraday_terms(const FieldMedium& medium, std::span<const KeptPartial> kept,
                           std::size_t strongest, float time, float nu, float sigma_rho) noexcept {
  FaradayTerms t;
  if (kept.empty()) return t;
  const KeptPartial& s = kept[strongest];
  float vx = 0.0f;
  // The strongest partial is the reference vector along y, and neighbours are added at their beat
  // angle. Two amplitudes of 0.5 give a beat of 1 in phase and 0 half a turn apart.
  float vy = s.amplitude;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k == strongest || !(std::fabs(kept[k].frequency - s.frequency) < BEAT_RANGE_HZ)) continue;
    const float phi = beat_phase(kept[k].frequency - s.frequency, time);
    vx += kept[k].amplitude * std::sin(phi);
    vy += kept[k].amplitude * std::cos(phi);
  }
  const float beat = nan_min(std::hypot(vx, vy), 1.0f);

  const float omega_h = TWO_PI_F * nan_max(s.frequency / 2.0f, 0.5f);
  const float k = liquid_wavenumber(medium, s.frequency);
  t.arg = liquid_pattern_scale(medium, k);

  const float depth = medium.liquid_depth;
  const float th = std::tanh(depth * k);
  const float gamma = 2.0f * nu * k * k / omega_h;
  const float threshold =
      7.07945824f * std::pow(nan_max(8.0f * nu * k * omega_h / nan_max(th, 0.001f), 0.001f), 0.15f);
  // Zero where 60·beat equals the threshold, negative below it and positive above, with tanh
  // holding it within ±0.42.
  t.eps = 0.42f * std::tanh(2.2f * (60.0f * beat / threshold - 1.0f));

  const float capillary = sigma_rho * k * k * k;
  // Share of surface tension, against gravity, in the restoring force. It selects the terms below:
  // q fades in from 0.4 to 0.55, while g2 fades out from 0.38 to 0.48. At chi = 0.43 the factor of
  // q is 0.2 and that of g2 is 0.5.
  const float chi = capillary / (9.806f * k + capillary);
  t.q = 0.95f / (1.0f + std::pow(gamma / 0.726f, 1.5f)) * safe_clamp((chi - 0.4f) / 0.15f, 0.0f, 1.0f);
  const float shallow = gamma / (0.5f * std::exp(-depth * k / 2.0f) + 0.32f) - 1.0f;
  t.g2 = 0.7f * safe_clamp((chi - 0.04f) / 0.1f, 0.0f, 1.0f) * safe_clamp((0.48f - chi) / 0.1f, 0.0f, 1.0f) *
         safe_clamp(1.0f - 4.0f * nan_max(shallow, 0.0f), 0.0f, 1.0f);
  t.amp = nan_max(1.1f * std::sqrt(nan_max(t.eps, 0.02f)), 0.15f);
  t.omega = field_omega_vis(s.frequency);
  return t;
}

}  // namespace

float field_omega_vis(float f) noexcept {
  const float octaves = std::log2(nan_max(f / 55.0f, 1.0f));
  return (safe_clamp(octaves * 0.125f, 0.0f, 1.0f) * 1.55f + 0.25f) * TWO_PI_F;
}

void synthesize_field_uniforms(FieldUniforms& out, std::span<const Partial> partials,
                               const FieldMedium& medium, const FieldLook& look, float time,
                               std::uint32_t frame, FieldSynthesisScratch& scratch) {
  // 1. Filter and merge the partials.
  std::vector<KeptPartial>& kept = scratch.partials;
  kept.clear();
  for (const Partial& p : partials) {
    const float f = p.frequency;
    const float a = p.amplitude;
    if (!std::isfinite(f) || !std::isfinite(a) || !(f > 10.0f) || !(a > 1e-4f)) continue;
    // Partials within 0.5 % share one entry, which keeps the frequency of the first to arrive. 440
    // and 442 Hz merge (0.0045), 440 and 443 Hz do not (0.0068).
    auto near = std::find_if(kept.begin(), kept.end(), [f](const KeptPartial& k) {
      return std::fabs(k.frequency - f) / nan_max(f, 1.0f) < 0.005f;
    });
    if (near != kept.end()) {
      near->amplitude = nan_min(near->amplitude + a, 1.0f);
    } else {
      kept.push_back({f, a, 0.0f, 0.0f});
    }
  }

  // 2./3. On-screen frequency, beat partners, the strongest partial and the sums.
  std::size_t strongest = 0;
  float sum_a = 0.0f;
  float sum_fa = 0.0f;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    KeptPartial& p = kept[i];
    p.omega_vis = field_omega_vis(p.frequency);
    // Earlier entries are finished by now, so a copied omega_vis already reflects their own
    // partner. With 100, 110 and 120 Hz the third follows the second, which follows the first, and
    // the three share one speed.
    for (std::size_t k = 0; k < i; ++k) {
      if (std::fabs(kept[k].frequency - p.frequency) < BEAT_RANGE_HZ) {
        p.omega_vis = kept[k].omega_vis;
        p.phase = beat_phase(p.frequency - kept[k].frequency, time);
        break;
      }
    }
    if (p.amplitude >= kept[strongest].amplitude) strongest = i;
    sum_a += p.amplitude;
    sum_fa += p.frequency * p.amplitude;
  }

  const bool liquid = medium.liquid != 0;
  const bool figura = medium.figura != 0;
  const bool free_edge = medium.free_edge != 0;
  const std::uint32_t shape = liquid ? medium.vessel_shape : medium.plate_shape;
  const bool free_square = !liquid && free_edge && medium.plate_shape == SHAPE_SQUARE;
  const bool free_disc = !liquid && free_edge && medium.plate_shape == SHAPE_CIRCLE;

  // 4. Exciter.
  const float ex = safe_clamp(medium.excite_x, -1.0f, 1.0f);
  const float ey = safe_clamp(medium.excite_y, -1.0f, 1.0f);
  const float e_len = std::hypot(ex, ey);
  float ex_fit = ex;
  float ey_fit = ey;
  if (e_len > ROUND_EXCITER_LIMIT) {
    ex_fit = ex * ROUND_EXCITER_LIMIT / e_len;
    ey_fit = ey * ROUND_EXCITER_LIMIT / e_len;
  }
  const float q = safe_clamp(medium.excite_focus, 0.0f, 1.0f);
  // The values match the members by position, so both lists must change together. The last two
  // move the drive point off the centre by the focus: q = 0.5 and ex = 0.4 give 0.6.
  SynthesisContext ctx{medium,
                       PlateModel(medium),
                       shape,
                       q,
                       nan_min(std::hypot(ex_fit, ey_fit), 1.0f),
                       std::atan2(ey_fit, ex_fit),
                       0.5f + 0.5f * q * ex,
                       0.5f + 0.5f * q * ey};
  const float xh = (ex + 1.0f) / 2.0f;
  const float yh = (ey + 1.0f) / 2.0f;
  for (std::size_t i = 0; i <= MAX_COSINE_INDEX; ++i) {
    ctx.cos_x[i] = std::cos(static_cast<float>(i) * PI_F * xh);
    ctx.cos_y[i] = std::cos(static_cast<float>(i) * PI_F * yh);
  }

  // 5. Modes of every partial.
  ModeList& list = scratch.modes;
  list.clear();
  float sum_other = 0.0f;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const KeptPartial& p = kept[i];
    if (liquid) {
      if (!figura) {
        // The strongest partial itself also meets this test, so sum_other holds just the partials
        // that the Faraday terms do not carry.
        if (std::fabs(p.frequency - kept[strongest].frequency) < BEAT_RANGE_HZ) continue;
        sum_other += p.amplitude;
      }
      liquid_dispersion_modes(p.frequency, p.amplitude, medium, list, p.omega_vis, p.phase);
    } else if (free_disc) {
      if (!add_free_disc_modes(ctx, p, scratch.free_modes, list)) add_polar_modes(ctx, p, list);
    } else if (free_square) {
      add_free_square_modes(ctx, p, scratch.free_modes, list);
    } else if (is_box(shape)) {
      add_cosine_modes(ctx, p, list);
    } else {
      add_polar_modes(ctx, p, list);
    }
  }

  // 6. The strongest modes, largest |weight| first; equal weights keep their order.
  const std::vector<ModeDescriptor>& modes = list.entries();
  std::vector<std::uint32_t>& order = scratch.order;
  order.resize(modes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  const std::size_t keep = std::min(order.size(), free_square ? MAX_MODES_FREE_SQUARE : MAX_MODES);
  // Indices are sorted in place of the descriptors. The comparison falls back on the index because
  // partial_sort is not stable.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                    [&modes](std::uint32_t a, std::uint32_t b) {
                      const float wa = std::fabs(modes[a].weight);
                      const float wb = std::fabs(modes[b].weight);
                      return wa != wb ? wa > wb : a < b;
                    });
  const std::span<const std::uint32_t> strongest_modes(order.data(), keep);

  // 7. Normalisation.
  float energy = 0.0f;
  for (std::uint32_t idx : strongest_modes) energy += std::fabs(modes[idx].weight);
  if (free_square) {
    const float e = free_square_energy(modes, strongest_modes);
    if (e > 1e-6f) energy = e;
  }
  float drive = nan_min(sum_a, 1.0f);
  // Share of the drive left for plain waves beside the pattern. Amplitudes 0.6 (strongest) and 0.2
  // give 0.2 / 0.8 · 0.8 · 0.9 = 0.18.
  if (liquid && !figura) drive = sum_other / nan_max(sum_a, 1e-6f) * nan_min(sum_a, 1.0f) * 0.9f;
  const float scale = energy > 1e-6f ? drive / energy : 0.0f;
  const float mean_f = sum_a > 1e-6f ? sum_fa / sum_a : 0.0f;

  // 8./9. Liquid constants and the Faraday pattern.
  const float nu = medium.viscosity / medium.liquid_density;
  const float sigma_rho = medium.surface_tension / medium.liquid_density;
  FaradayTerms faraday;
  if (liquid && !figura) {
    faraday = faraday_terms(medium, kept, strongest, time, nu, sigma_rho);
  } else {
    faraday = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  }

  // 10. The record.
  out = FieldUniforms{};
  out.shape = shape;
  out.num_modes = static_cast<std::uint32_t>(keep);
  out.substance = liquid ? 1u : 0u;
  out.frame = frame;
  out.time = time;
  out.aspect_y = shape == SHAPE_RECTANGLE ? 0.75f : 1.0f;
  out.excitation = nan_min(sum_a, 1.0f);
  out.drive_gain = 0.017f * out.excitation;
  out.grain_jitter = safe_clamp(mean_f / 2000.0f, 0.0f, 1.0f) * 1.5f + 0.5f;
  out.wave_speed2 =
      nan_min(std::sqrt(safe_clamp(medium.liquid_depth / 0.05f, 0.02f, 1.0f)) * 0.28f + 0.05f, 0.33f);
  out.damping = nan_min(4000.0f * nu, 0.28f) + 0.004f;
  if (liquid) {
    out.material = safe_clamp((medium.liquid_density / 1000.0f - 2.0f) * 0.125f, 0.0f, 1.0f);
  } else {
    out.material = look.morph != 0 ? 1.0f : 0.0f;
  }
  const float rot = medium.rotation * PI_F / 180.0f;
  out.rot_cos = std::cos(rot);
  out.rot_sin = std::sin(rot);
  const float ac = std::fabs(out.rot_cos);
  const float as = std::fabs(out.rot_sin);
  if (shape == SHAPE_SQUARE) {
    // A turned square needs |cos| + |sin| times its width, so at 45° it is scaled to about 0.707
    // to stay within its unturned bounds.
    out.rot_fit = 1.0f / nan_max(ac + as, 1.0f);
  } else if (shape == SHAPE_RECTANGLE) {
    out.rot_fit = 1.0f / nan_max(nan_max(0.75f * as + ac, 0.75f * ac + as), 1.0f);
  } else {
    out.rot_fit = 1.0f;
  }
  out.bench_pulse = 1.0f;
  out.rot_delta_cos = 1.0f;
  out.rot_delta_sin = 0.0f;
  out.sh_breath = 0.7f;
  out.micro_detail = safe_clamp(look.micro_detail, 0.0f, 1.0f);
  const bool keep_point = is_box(shape) || e_len <= ROUND_EXCITER_LIMIT;
  out.excite_x = keep_point ? ex : ex_fit;
  out.excite_y = keep_point ? ey : ey_fit;
  out.excite_focus = liquid || free_square ? q : 0.0f;
  out.excite_sigma = 0.16f;
  out.sh_eps = faraday.eps;
  out.sh_q = faraday.q;
  out.sh_g2 = faraday.g2;
  out.sh_arg = faraday.arg;
  out.sh_omega = faraday.omega;
  out.sh_amp = faraday.amp;
  out.sh_noise = 3e-5f;
  out.sh_dt = 0.009f;
  out.sh_flags = liquid && figura ? 1.0f : 0.0f;
  out.sh_res0 = safe_clamp(medium.refractive_index, 1.0f, 2.5f);
  out.sh_res1 = safe_clamp(medium.liquid_depth / nan_max(medium.plate_size / 2.0f, 1e-4f), 0.005f, 2.0f);
  out.sh_res2 = medium.suspension != 0 ? 1.0f : 0.0f;

  float ring_down = 0.0f;
  if (liquid) {
    ring_down = look.photo_look != 0 ? 1.0f : 0.0f;
  } else if (mean_f <= 20.0f) {
    // Covers a frame without partials, whose mean frequency of 0 would be a divisor below.
    ring_down = 0.4f;
  } else {
    const float rho_h = ctx.plate.areal_density;
    // Falls with the mean frequency. At an areal density of 0.345 and a tension of 800, 100 Hz
    // gives 180 / (π · 100) ≈ 0.57, while 440 Hz gives 0.13 and is raised to 0.15.
    ring_down = safe_clamp(
        std::pow(rho_h / 0.345f, 0.4f) * 180.0f * std::pow(medium.tension / 800.0f, -0.2f) / (PI_F * mean_f),
        0.15f, 2.0f);
  }
  out.sand_tint = {look.sand_color[0], look.sand_color[1], look.sand_color[2], look.key_light_x};
  out.fluid_tint = {look.fluid_color[0], look.fluid_color[1], look.fluid_color[2], look.key_light_y};
  out.fx = {look.caustics, look.exposure, look.plate_brightness, ring_down};
  out.light_tint = {look.light_color[0], look.light_color[1], look.light_color[2], look.specular_gain};

  for (std::size_t i = 0; i < keep; ++i) {
    const ModeDescriptor& d = modes[order[i]];
    const float w = d.weight * scale;
    // A weight that is not finite is written as 0, so one bad mode cannot spoil the sum.
    out.mode_a[i] = {d.p0, d.p1, std::isfinite(w) ? w : 0.0f, d.omega_vis};
    out.mode_b[i] = {d.family, d.phase, d.bz, d.bw};
  }
}

void synthesize_field_uniforms(FieldUniforms& out, std::span<const Partial> partials,
                               const FieldMedium& medium, const FieldLook& look, float time,
                               std::uint32_t frame) {
  // Created on a thread's first call, which pays for the reserved memory; later calls on that
  // thread reuse it.
  thread_local FieldSynthesisScratch scratch;
  synthesize_field_uniforms(out, partials, medium, look, time, frame, scratch);
}

}  // namespace qlr::visual
