#pragma once
// A radix-2 complex FFT of a fixed power-of-two size. Used off the audio thread to band-limit
// wavetable cycles; the inverse transform is not scaled.

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace qlr::engine {

/// A reusable transform plan: bit-reversal table and twiddle factors for one size.
class FftPlan {
 public:
  /// `size` must be a power of two, at least 2.
  explicit FftPlan(std::size_t size);

  std::size_t size() const noexcept { return size_; }

  /// In-place forward transform (e^(-2 pi i jk / n)); `data` must hold `size()` values.
  void forward(std::span<std::complex<float>> data) const noexcept { transform(data, false); }
  /// In-place inverse transform (e^(+2 pi i jk / n)), unscaled.
  void inverse(std::span<std::complex<float>> data) const noexcept { transform(data, true); }

 private:
  void transform(std::span<std::complex<float>> data, bool inverse) const noexcept;

  std::size_t size_;
  std::vector<std::size_t> bit_reverse_;
  std::vector<std::complex<float>> twiddles_;  ///< e^(-2 pi i k / n), k < n / 2
};

}  // namespace qlr::engine
