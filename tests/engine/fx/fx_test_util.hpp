#pragma once
// Small signal helpers for the effect-stage tests.

#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/fx/dsp.hpp"

namespace qlr::fx::test {

inline constexpr float kRate = 48000.0f;

/// A frame with the same value on all five channels.
inline Frame all(float v) { return {v, v, v, v, v}; }

/// Sample i of a sine of frequency f at rate sr.
inline float sine(double f, std::size_t i, double sr = kRate) {
  return static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * f * static_cast<double>(i) / sr));
}

/// Gain in dB of a steady sine through `step` (one sample in, one out), measured after a settling time.
template <typename Step>
double sine_gain_db(Step&& step, double freq, std::size_t settle, std::size_t measure, float amplitude = 1.0f,
                    double sr = kRate) {
  double in_sq = 0.0;
  double out_sq = 0.0;
  for (std::size_t i = 0; i < settle + measure; ++i) {
    const float x = amplitude * sine(freq, i, sr);
    const float y = step(x);
    if (i >= settle) {
      in_sq += static_cast<double>(x) * x;
      out_sq += static_cast<double>(y) * y;
    }
  }
  return 10.0 * std::log10(out_sq / in_sq);
}

inline double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace qlr::fx::test
