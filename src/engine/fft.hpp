#pragma once
// Transforms of a fixed power-of-two size, used off the audio thread to band-limit wavetable cycles;
// no inverse transform is scaled.
//
// FftPlan is our own radix-2 complex transform: the built-in waves are made with it, and every sound
// pinned to their exact samples keeps them. RealFftPlan transforms real cycles through FFTW (a copy of
// our own, linked in), several times faster, for the banks of the sound's own wavetables; it is planned with
// FFTW's scalar codelets only, so that a bank comes out bit for bit the same on every processor (the vector
// codelets FFTW picks differ from one processor to the next, and so do their roundings).

#include <complex>
#include <cstddef>
#include <memory>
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

/// A real-signal transform of one size: `size` real samples against the `size / 2 + 1` bins of their
/// spectrum that are not mirror images. The plans are made once per size by the first one made (make
/// one before a transform is needed: running out of memory while planning ends the process), and kept
/// while any is alive; executing them is safe from any number of threads at once. [thread-safe]
class RealFftPlan {
 public:
  /// `size` must be a power of two, at least 2.
  explicit RealFftPlan(std::size_t size);

  std::size_t size() const noexcept { return size_; }
  std::size_t bins() const noexcept { return size_ / 2 + 1; }

  /// Forward transform (e^(-2 pi i jk / n)) of `size()` samples into `bins()` values.
  void forward(std::span<const float> input, std::span<std::complex<float>> spectrum) const noexcept;
  /// Inverse transform of `bins()` values into `size()` samples, unscaled; `spectrum` is overwritten.
  void inverse(std::span<std::complex<float>> spectrum, std::span<float> output) const noexcept;

 private:
  std::size_t size_;
  void* forward_ = nullptr;  ///< FFTW's plan; owned by the plans of every size
  void* inverse_ = nullptr;
  std::shared_ptr<void> plans_;
};

}  // namespace qlr::engine
