/*
 * Supplies the plate constants and Bessel functions needed to turn a mode into a frequency or a
 * shape. A PlateModel condenses a medium into a few coefficients when constructed, so it must be
 * built again after the medium changes. The free functions keep no state; higher Bessel orders are
 * built from orders 0 and 1.
 */
#include "visual/core/plate_model.hpp"

#include <array>
#include <cmath>

#include "common/numeric.hpp"

namespace qlr::visual {

namespace {

// Row m, column n − 1 holds the n-th positive zero of J_m.
constexpr std::array<std::array<float, 8>, 8> BESSEL_ZEROS{{
    {2.4048f, 5.5201f, 8.6537f, 11.7915f, 14.9309f, 18.0711f, 21.2116f, 24.3525f},
    {3.8317f, 7.0156f, 10.1735f, 13.3237f, 16.4706f, 19.6159f, 22.7601f, 25.9037f},
    {5.1356f, 8.4172f, 11.6198f, 14.7960f, 17.9598f, 21.1170f, 24.2701f, 27.4206f},
    {6.3802f, 9.7610f, 13.0152f, 16.2235f, 19.4094f, 22.5827f, 25.7482f, 28.9084f},
    {7.5883f, 11.0647f, 14.3725f, 17.6160f, 20.8269f, 24.0190f, 27.1991f, 30.3710f},
    {8.7715f, 12.3386f, 15.7002f, 18.9801f, 22.2178f, 25.4303f, 28.6266f, 31.8117f},
    {9.9361f, 13.5893f, 17.0038f, 20.3208f, 23.5861f, 26.8202f, 30.0337f, 33.2330f},
    {11.0864f, 14.8213f, 18.2876f, 21.6415f, 24.9349f, 28.1912f, 31.4228f, 34.6371f},
}};

// McMahon's asymptotic series, which gets better as n grows relative to m. For m = 0, n = 9, beta
// is 27.4889 and the corrections bring it to 27.4935.
float mcmahon_zero(std::uint32_t m, std::uint32_t n) noexcept {
  const float mf = static_cast<float>(m);
  const float beta = (static_cast<float>(n) + mf / 2.0f - 0.25f) * PI_F;
  const float mu = 4.0f * mf * mf;
  const float b8 = 8.0f * beta;
  return beta - (mu - 1.0f) / b8 - 4.0f * (mu - 1.0f) * (7.0f * mu - 31.0f) / (3.0f * b8 * b8 * b8);
}

}  // namespace

PlateModel::PlateModel(const FieldMedium& medium) noexcept {
  const float h = medium.plate_thickness;
  const float stiffness = medium.youngs_modulus * h * h * h / BENDING_DIVISOR;
  // The floor keeps both divisions below finite when thickness or density is zero.
  areal_density = nan_max(medium.plate_density * h, 1e-6f);
  c_t = medium.tension / areal_density;
  // Stiffness grows with h³ and mass with h, so doubling the thickness quadruples c_d.
  c_d = stiffness / areal_density;
  wave_speed = std::sqrt(c_t);
}

float PlateModel::frequency_k2(float k2) const noexcept {
  // Takes the squared wavenumber and computes ω² = c_d·k⁴ + c_t·k². Tension dominates at small k,
  // bending at large k, where frequency grows with k².
  return std::sqrt(c_d * k2 * k2 + c_t * k2) / TWO_PI_F;
}

float effective_radius(float plate_size, std::uint32_t shape) noexcept {
  const float r = plate_size / 2.0f;
  if (shape == SHAPE_HEXAGON) return r * 0.89f;
  if (is_triangle(shape)) return r * 0.72f;
  return r;
}

float bessel_zero(std::uint32_t m, std::uint32_t n) noexcept {
  // n counts from 1; testing it first keeps the unsigned n − 1 from wrapping.
  if (m < 8 && n >= 1 && n < 9) return BESSEL_ZEROS[m][n - 1];
  return mcmahon_zero(m, n);
}

float bessel_j0(float x) noexcept {
  const float ax = std::fabs(x);
  // A polynomial serves small arguments; from 3 on, an amplitude and a phase series scale a
  // decaying cosine.
  if (ax < 3.0f) {
    const float y = (x / 3.0f) * (x / 3.0f);
    return 1.0f +
           y * (-2.2499997f +
                y * (1.2656208f + y * (-0.3163866f + y * (0.0444479f + y * (-0.0039444f + y * 0.0002100f)))));
  }
  const float y = 3.0f / ax;
  const float f0 =
      0.79788456f + y * (-0.00000077f +
                         y * (-0.00552740f +
                              y * (-0.00009512f + y * (0.00137237f + y * (-0.00072805f + y * 0.00014476f)))));
  const float t0 = ax - 0.78539816f +
                   y * (-0.04166397f +
                        y * (-0.00003954f +
                             y * (0.00262573f + y * (-0.00054125f + y * (-0.00029333f + y * 0.00013558f)))));
  return f0 * std::cos(t0) / std::sqrt(ax);
}

float bessel_j1(float x) noexcept {
  const float ax = std::fabs(x);
  if (ax < 3.0f) {
    const float y = (x / 3.0f) * (x / 3.0f);
    return x *
           (0.5f + y * (-0.56249985f +
                        y * (0.21093573f +
                             y * (-0.03954289f + y * (0.00443319f + y * (-0.00031761f + y * 0.00001109f))))));
  }
  const float y = 3.0f / ax;
  const float f1 =
      0.79788456f +
      y * (0.00000156f +
           y * (0.01659667f + y * (0.00017105f + y * (-0.00249511f + y * (0.00113653f + y * -0.00020033f)))));
  const float t1 =
      ax - 2.35619449f +
      y * (0.12499612f +
           y * (0.00005650f + y * (-0.00637879f + y * (0.00074348f + y * (0.00079824f + y * -0.00029166f)))));
  const float r = f1 * std::cos(t1) / std::sqrt(ax);
  // J1 is odd, but this branch worked on |x|, so the sign is restored here. The small-argument
  // branch gets it from its leading factor x.
  return x < 0.0f ? -r : r;
}

float bessel_jm(std::uint32_t m, float x) noexcept {
  if (m == 0) return bessel_j0(x);
  float prev = bessel_j0(x);
  float cur = bessel_j1(x);
  for (std::uint32_t k = 1; k < m; ++k) {
    // Upward recurrence J(k+1) = (2k/x)·J(k) − J(k−1). Order 2 takes one pass, and order 1 skips
    // the loop.
    const float next = (2.0f * static_cast<float>(k) / x) * cur - prev;
    prev = cur;
    cur = next;
  }
  return cur;
}

}  // namespace qlr::visual
