#pragma once
// Flush-to-zero and denormals-are-zero for the duration of a process call, so that decaying
// feedback tails never fall into the slow subnormal range. Restores the previous mode on exit.

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QLR_HAVE_MXCSR 1
#endif

namespace qlr {

class ScopedFlushToZero {
 public:
  ScopedFlushToZero() noexcept {
#ifdef QLR_HAVE_MXCSR
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | FTZ | DAZ);
#endif
  }
  ~ScopedFlushToZero() {
#ifdef QLR_HAVE_MXCSR
    _mm_setcsr(saved_);
#endif
  }
  ScopedFlushToZero(const ScopedFlushToZero&) = delete;
  ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

 private:
  static constexpr std::uint32_t FTZ = 0x8000;
  static constexpr std::uint32_t DAZ = 0x0040;
  std::uint32_t saved_ = 0;
};

}  // namespace qlr
