#include "engine/fft.hpp"

#include <cmath>
#include <numbers>
#include <utility>

namespace qlr::engine {

FftPlan::FftPlan(std::size_t size) : size_(size), bit_reverse_(size), twiddles_(size / 2) {
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < size) ++bits;
  for (std::size_t i = 0; i < size; ++i) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
    bit_reverse_[i] = r;
  }
  for (std::size_t k = 0; k < size / 2; ++k) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
    twiddles_[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
  }
}

void FftPlan::transform(std::span<std::complex<float>> data, bool inverse) const noexcept {
  for (std::size_t i = 0; i < size_; ++i)
    if (i < bit_reverse_[i]) std::swap(data[i], data[bit_reverse_[i]]);
  // std::complex<float> is laid out as two floats; working on them directly keeps the butterflies
  // in registers (complex temporaries go through memory and stall).
  float* d = reinterpret_cast<float*>(data.data());
  const float* tw = reinterpret_cast<const float*>(twiddles_.data());
  const float sign = inverse ? -1.0f : 1.0f;
  for (std::size_t half = 1; half < size_; half *= 2) {
    const std::size_t stride = size_ / (2 * half);
    for (std::size_t start = 0; start < size_; start += 2 * half) {
      for (std::size_t k = 0; k < half; ++k) {
        const float wr = tw[2 * k * stride];
        const float wi = sign * tw[2 * k * stride + 1];
        float* a = d + 2 * (start + k);
        float* b = d + 2 * (start + k + half);
        const float br = b[0] * wr - b[1] * wi;
        const float bi = b[0] * wi + b[1] * wr;
        const float ar = a[0];
        const float ai = a[1];
        a[0] = ar + br;
        a[1] = ai + bi;
        b[0] = ar - br;
        b[1] = ai - bi;
      }
    }
  }
}

}  // namespace qlr::engine
