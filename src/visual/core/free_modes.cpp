/*
 * Computes which modes a driven free-edge plate shows at one frequency and exciter position, with
 * weights relative to the strongest response. The square sums cosine pairs, the disc a table of
 * Bessel modes; in both, a mode's share is its movement at the exciter divided by its detuning
 * from the drive. For the square the frequency is first turned into a wavenumber, which near the
 * centre and four diagonal points is bent towards calibration tables. Both evaluators reset the
 * set's count first, so a count of 0 tells the caller that nothing applies.
 */
#include "visual/core/free_modes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "common/numeric.hpp"
#include "visual/core/plate_model.hpp"

namespace qlr::visual {

namespace {

// ---- free square plate ------------------------------------------------------------------------

/// Highest cosine index of the free-plate sum; the pairs 0 ≤ c ≤ d ≤ 50 number 1326.
constexpr int MAX_INDEX = 50;
constexpr std::size_t PAIR_COUNT = (MAX_INDEX + 1) * (MAX_INDEX + 2) / 2;
static_assert(PAIR_COUNT == 1326);

/// Ratio of the analytic λ² scale to the plate's frequency scale, and of the calibration tables'
/// reference plate to a unit plate.
constexpr float ANALYTIC_SCALE = 0.91935486f;
constexpr float TABLE_SCALE = 2.420101f;

// Rows must be in ascending order of frequency, because table_lambda2 walks them upwards.
struct CalibrationRow {
  float frequency;
  float lambda;
};
using CalibrationTable = std::array<CalibrationRow, 10>;

constexpr CalibrationTable CENTRE_TABLE{{{363, 13.63f},
                                         {592, 16.72f},
                                         {701, 18.16f},
                                         {776, 19.42f},
                                         {1257, 23.68f},
                                         {1378, 25.50f},
                                         {1553, 26.43f},
                                         {1659, 27.39f},
                                         {1960, 29.31f},
                                         {2451, 33.15f}}};
constexpr CalibrationTable OFF_CENTRE_TABLE{{{305, 11.15f},
                                             {504, 13.72f},
                                             {588, 14.73f},
                                             {867, 17.68f},
                                             {1193, 20.51f},
                                             {1903, 26.03f},
                                             {2190, 27.52f},
                                             {2487, 29.48f},
                                             {2652, 30.20f},
                                             {2981, 32.17f}}};

// Full weight within 0.006 of a calibration point, then a smooth fall to 0 at 0.045; halfway, at
// 0.0255, the weight is 0.5.
float calibration_weight(float d) noexcept {
  if (d <= 0.006f) return 1.0f;
  const float t = safe_clamp((0.045f - d) / 0.039f, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

float table_lambda2(const CalibrationTable& table, float a) noexcept {
  const CalibrationRow& first = table.front();
  const CalibrationRow& last = table.back();
  if (a < first.frequency) return nan_max(a, 0.0f) * first.lambda * first.lambda / first.frequency;
  if (a >= last.frequency) return a * last.lambda * last.lambda / last.frequency;
  std::size_t hi = 1;
  while (table[hi].frequency < a) ++hi;
  const CalibrationRow& r0 = table[hi - 1];
  const CalibrationRow& r1 = table[hi];
  const float l0 = r0.lambda * r0.lambda;
  const float l1 = r1.lambda * r1.lambda;
  return l0 + (l1 - l0) * (a - r0.frequency) / (r1.frequency - r0.frequency);
}

/// Frequency scale of a plate: the frequency per unit λ² before the analytic constant.
float plate_frequency_scale(float e, float rho, float h, float extent2) noexcept {
  return std::sqrt(e / (rho * BENDING_DIVISOR)) * h / (nan_max(extent2, 1e-6f) * TWO_PI_F);
}

/// Per-pair constants that do not depend on the drive: π²·(c² + d²) and the roll-off exp(−G·π²/80000).
struct PairTable {
  std::array<std::uint8_t, PAIR_COUNT> c{};
  std::array<std::uint8_t, PAIR_COUNT> d{};
  std::array<float, PAIR_COUNT> pi2g{};
  std::array<float, PAIR_COUNT> rolloff{};

  PairTable() noexcept {
    const float pi2 = PI_F * PI_F;
    std::size_t i = 0;
    for (int ci = 0; ci <= MAX_INDEX; ++ci) {
      // The order of this walk fixes the pair numbers that later decide ties between equal
      // energies.
      for (int di = ci; di <= MAX_INDEX; ++di, ++i) {
        const float g = static_cast<float>(ci * ci + di * di);
        c[i] = static_cast<std::uint8_t>(ci);
        d[i] = static_cast<std::uint8_t>(di);
        pi2g[i] = pi2 * g;
        rolloff[i] = std::exp(-g * pi2 / 80000.0f);
      }
    }
  }
};

const PairTable& pair_table() noexcept {
  static const PairTable table;
  return table;
}

struct PairResponse {
  float energy;
  float j;
  float m;
  std::uint16_t pair;
};

/// Floats in their total order, as signed integers (negative NaN first, positive NaN last).
std::int32_t total_order_key(float x) noexcept {
  // For a negative float the shift yields a mask of 31 ones that flips the lower bits, so larger
  // magnitudes sort lower. Integer keys give the consistent order that a sort comparator needs.
  const auto bits = std::bit_cast<std::int32_t>(x);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

void cosine_table(float p, std::array<float, MAX_INDEX + 1>& out) noexcept {
  const bool centred = std::fabs(p - 0.5f) <= 1e-6f;
  for (int c = 0; c <= MAX_INDEX; ++c) {
    // At the centre an odd cosine is exactly 0, but the computed one leaves a small residue that a
    // near-resonant division could blow up.
    out[c] = centred && (c & 1) ? 0.0f : std::cos(static_cast<float>(c) * PI_F * p);
  }
}

// ---- free disc ----------------------------------------------------------------------------------

/// Highest tabulated λ² raised by 5 %: drives above it add no free-disc modes.
constexpr float DISC_RANGE_LIMIT = 149.44513f;

/// J_n(2z) (sign −1) or I_n(2z) (sign +1) by the power series in z, in double precision.
double bessel_series(unsigned n, double z, double sign) noexcept {
  // The first term is z^n / n!, and later ones follow from the ratio ±z² / (l·(n + l)), which
  // avoids factorials.
  double term = 1.0;
  for (unsigned i = 1; i <= n; ++i) term *= z / static_cast<double>(i);
  double sum = term;
  const double z2 = sign * z * z;
  for (unsigned l = 1; l <= 40; ++l) {
    term *= z2 / (static_cast<double>(l) * static_cast<double>(n + l));
    sum += term;
    // For large z the terms grow before they shrink, so a small term ends the sum just when l has
    // passed z as well.
    if (std::fabs(term) < (std::fabs(sum) + 1e-30) * 1e-12 && static_cast<double>(l - 1) > z) break;
  }
  return sum;
}

}  // namespace

// The off-centre points lie about 0.099 from the centre and a weight reaches 0 at 0.045, so at
// most one of the two weights is above 0.
CalibrationWeights free_plate_calibration_weights(float px, float py) noexcept {
  CalibrationWeights w;
  w.centre = calibration_weight(std::hypot(px - 0.5f, py - 0.5f));
  constexpr std::array<std::array<float, 2>, 4> OFF{
      {{0.57f, 0.57f}, {0.57f, 0.43f}, {0.43f, 0.57f}, {0.43f, 0.43f}}};
  for (const auto& p : OFF)
    w.off_centre = nan_max(w.off_centre, calibration_weight(std::hypot(px - p[0], py - p[1])));
  return w;
}

float free_plate_wavenumber(const FieldMedium& medium, float f, float px, float py) noexcept {
  const float e = medium.youngs_modulus;
  const float rho = medium.plate_density;
  // Unusable input gives 0, which evaluate_free_plate_modes takes as no modes. The negated
  // comparisons also reject NaN.
  if (!(e >= 1e6f) || !(rho > 0.0f) || !(f > 0.0f)) return 0.0f;
  const float l = medium.plate_size;
  const float s = plate_frequency_scale(e, rho, medium.plate_thickness, l * l);
  if (!(s > 0.0f)) return 0.0f;
  const float lambda2_a = f / (ANALYTIC_SCALE * s);

  const CalibrationWeights w = free_plate_calibration_weights(px, py);
  const CalibrationTable* table = nullptr;
  float g = 0.0f;
  if (w.centre > 0.0f) {
    table = &CENTRE_TABLE;
    g = w.centre;
  } else if (w.off_centre > 0.0f) {
    table = &OFF_CENTRE_TABLE;
    g = w.off_centre;
  } else {
    return std::sqrt(nan_max(lambda2_a, 0.0f));
  }
  const float a = f / nan_max(s / TABLE_SCALE, 1e-6f);
  const float lambda2_t = table_lambda2(*table, a);
  // The blend is made in λ², which on the analytic side is proportional to frequency.
  return std::sqrt(nan_max(g * lambda2_t + (1.0f - g) * lambda2_a, 0.0f));
}

void evaluate_free_plate_modes(const FieldMedium& medium, float f, float px, float py,
                               FreeModeSet& out) noexcept {
  out.count = 0;
  if (medium.plate_shape != SHAPE_SQUARE) return;
  const float lambda = free_plate_wavenumber(medium, f, px, py);
  if (!(lambda > 0.0f)) return;
  const float lambda2 = lambda * lambda;
  const float eps = nan_max(lambda2, 1.0f) * 1e-6f;

  std::array<float, MAX_INDEX + 1> cx;
  std::array<float, MAX_INDEX + 1> cy;
  cosine_table(px, cx);
  cosine_table(py, cy);

  const PairTable& pairs = pair_table();
  std::array<PairResponse, PAIR_COUNT> found;
  std::size_t n_found = 0;
  for (std::size_t i = 0; i < PAIR_COUNT; ++i) {
    float h = lambda2 - pairs.pi2g[i];
    // On resonance the detuning is held at a relative 1e-6 with its sign, so the response is large
    // but finite.
    if (std::fabs(h) < eps) h = std::signbit(h) ? -eps : eps;
    const int c = pairs.c[i];
    const int d = pairs.d[i];
    const float g = pairs.rolloff[i];
    const float j = g * cx[c] * cy[d] / h;
    // For c = d the mirrored term is the same product and would be counted twice.
    const float m = c == d ? 0.0f : g * cx[d] * cy[c] / h;
    const float energy = j * j + m * m;
    // Drops pairs the exciter hardly moves; at the centre that takes out those with an odd index.
    if (!(energy > 1e-20f)) continue;
    found[n_found++] = {energy, j, m, static_cast<std::uint16_t>(i)};
  }

  // Largest energy first; equal energies keep their pair order, as a stable sort would.
  const std::size_t kept = std::min(n_found, FreeModeSet::CAPACITY);
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept),
                    found.begin() + static_cast<std::ptrdiff_t>(n_found),
                    [](const PairResponse& a, const PairResponse& b) {
                      const std::int32_t ka = total_order_key(a.energy);
                      const std::int32_t kb = total_order_key(b.energy);
                      return ka != kb ? ka > kb : a.pair < b.pair;
                    });

  float o = 0.0f;
  for (std::size_t i = 0; i < kept; ++i)
    o = nan_max(o, nan_max(std::fabs(found[i].j), std::fabs(found[i].m)));
  if (!(o > 0.0f)) return;

  for (std::size_t i = 0; i < kept; ++i) {
    const PairResponse& r = found[i];
    const float c = pairs.c[r.pair];
    const float d = pairs.d[r.pair];
    FreeModeEntry e;
    // The stronger term leads, with the indices swapped if needed, so the ratio stays within ±1.
    // With j = 0.2 and m = −0.4 the entry is (d, c) with weight −0.4 / o and ratio −0.5.
    if (std::fabs(r.m) <= std::fabs(r.j)) {
      e = {c, d, r.j / o, 0.0f, r.m / r.j};
    } else {
      e = {d, c, r.m / o, 0.0f, r.j / r.m};
    }
    if (c == d) e.c = 0.0f;
    if (!(std::fabs(e.weight) >= 1e-6f)) continue;
    out.entries[out.count++] = e;
  }
}

void evaluate_free_disc_modes(const FieldMedium& medium, float frequency, float exciter_radius,
                              FreeModeSet& out) noexcept {
  out.count = 0;
  const float e = medium.youngs_modulus;
  const float rho = medium.plate_density;
  if (medium.plate_shape != SHAPE_CIRCLE || !(e >= 1e6f) || !(rho > 0.0f) || !(frequency > 0.0f)) return;
  const float a = nan_max(medium.plate_size / 2.0f, 0.001f);
  const float f0 = plate_frequency_scale(e, rho, medium.plate_thickness, a * a);
  if (!(f0 > 0.0f)) return;
  // The drive expressed as λ², directly comparable with the table's lambda2.
  const float omega = frequency / f0;
  if (!(omega <= DISC_RANGE_LIMIT)) return;
  const float eps = nan_max(omega, 1.0f) * 1e-4f;
  const float x = safe_clamp(exciter_radius, 0.0f, 1.0f);

  std::array<float, FREE_DISC_MODES.size()> response{};
  std::array<bool, FREE_DISC_MODES.size()> kept{};
  float largest = 0.0f;
  for (std::size_t row = 0; row < FREE_DISC_MODES.size(); ++row) {
    const FreeDiscMode& mode = FREE_DISC_MODES[row];
    float detune = omega - mode.lambda2;
    if (std::fabs(detune) < eps) detune = detune < 0.0f ? -eps : eps;
    // bessel_series takes half the argument, so λ·x is halved here; x = 1 is the rim.
    const double z = std::sqrt(static_cast<double>(mode.lambda2)) * static_cast<double>(x) / 2.0;
    const auto jn = static_cast<float>(bessel_series(mode.n, z, -1.0));
    const auto in = static_cast<float>(bessel_series(mode.n, z, 1.0));
    // Mode shape J_n + c·I_n at the exciter, over the detuning. A mode with a node there gets
    // almost no response.
    const float r = (mode.c * in + jn) / detune;
    if (std::fabs(r) > 1e-12f) {
      response[row] = r;
      kept[row] = true;
      largest = nan_max(largest, std::fabs(r));
    }
  }
  if (!(largest > 0.0f)) return;

  // Entries are taken in table order, not by strength, until the set is full.
  for (std::size_t row = 0; row < FREE_DISC_MODES.size() && out.count < FreeModeSet::CAPACITY; ++row) {
    if (!kept[row]) continue;
    const float w = response[row] / largest;
    if (!(std::fabs(w) >= 1e-6f)) continue;
    const FreeDiscMode& mode = FREE_DISC_MODES[row];
    // The sign moves into the phase: a response of −0.4 becomes weight 0.4 with phase π, so disc
    // weights are positive, unlike those of the square.
    out.entries[out.count++] = {std::sqrt(mode.lambda2), static_cast<float>(mode.n), std::fabs(w),
                                w < 0.0f ? PI_F : 0.0f, mode.c};
  }
}

// On a box n counts along the side ly and m along l; on other shapes they are the number of the
// zero and the angular order.
float bessel_mode_frequency(const FieldMedium& medium, std::uint32_t m, std::uint32_t n) noexcept {
  const PlateModel plate(medium);
  const float l = medium.plate_size;
  const std::uint32_t shape = medium.plate_shape;
  float k = 0.0f;
  if (is_box(shape)) {
    const float ly = shape == SHAPE_RECTANGLE ? 0.75f * l : l;
    const float a = static_cast<float>(n) / ly;
    const float b = static_cast<float>(m) / l;
    k = PI_F * std::sqrt(a * a + b * b);
  } else {
    // Zeros are counted from 1, so n = 0 is treated as 1.
    k = bessel_zero(m, std::max(n, 1u)) / effective_radius(l, shape);
  }
  return plate.frequency(k);
}

}  // namespace qlr::visual
