#include "engine/fft.hpp"

#include <fftw3.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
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

namespace {

/// The real transforms' plans of every size asked for, made once and destroyed with the last user
/// after the library's own share goes at its unload (a host that loads the plug-in again gets them
/// anew, and nothing of them is lost). The planner is ours alone (see CMakeLists.txt), and only this
/// runs it, under the mutex; the plans it made are safe to execute on any number of threads at once.
class RealPlans {
 public:
  struct Pair {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
  };

  ~RealPlans() {
    for (auto& [size, p] : plans_) {
      fftwf_destroy_plan(p.forward);
      fftwf_destroy_plan(p.inverse);
    }
    fftwf_cleanup();
  }

  /// The library's plans. [thread-safe]
  static std::shared_ptr<RealPlans> shared() {
    static const std::shared_ptr<RealPlans> plans = std::make_shared<RealPlans>();
    return plans;
  }

  /// The plans of one size, made at the first call. [thread-safe]
  Pair of(std::size_t size) {
    std::lock_guard lock(mutex_);
    if (const auto found = plans_.find(size); found != plans_.end()) return found->second;
    // Planned on scratch arrays; every execution passes its own. Unaligned: any array will do.
    constexpr unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_NO_SIMD;
    const int n = static_cast<int>(size);
    std::vector<float> real(size);
    std::vector<std::complex<float>> bins(size / 2 + 1);
    auto* spectrum = reinterpret_cast<fftwf_complex*>(bins.data());
    const Pair p{fftwf_plan_dft_r2c_1d(n, real.data(), spectrum, flags),
                 fftwf_plan_dft_c2r_1d(n, spectrum, real.data(), flags)};
    plans_.emplace(size, p);
    return p;
  }

 private:
  std::mutex mutex_;
  std::map<std::size_t, Pair> plans_;
};

}  // namespace

RealFftPlan::RealFftPlan(std::size_t size) : size_(size) {
  std::shared_ptr<RealPlans> plans = RealPlans::shared();
  const RealPlans::Pair p = plans->of(size);
  forward_ = p.forward;
  inverse_ = p.inverse;
  plans_ = std::move(plans);
}

void RealFftPlan::forward(std::span<const float> input,
                          std::span<std::complex<float>> spectrum) const noexcept {
  // The forward transform leaves its input alone; FFTW's signature just does not say so.
  fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forward_), const_cast<float*>(input.data()),
                        reinterpret_cast<fftwf_complex*>(spectrum.data()));
}

void RealFftPlan::inverse(std::span<std::complex<float>> spectrum, std::span<float> output) const noexcept {
  fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inverse_), reinterpret_cast<fftwf_complex*>(spectrum.data()),
                        output.data());
}

}  // namespace qlr::engine
