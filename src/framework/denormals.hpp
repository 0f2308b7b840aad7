#pragma once
// Scoped flush-to-zero / denormals-are-zero mode for the processor's floating-point unit.

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace qlr::fw {

/// Switches denormal flushing on for the scope and restores the previous mode at its end.
class DenormalsOff {
 public:
  DenormalsOff() noexcept {
#if defined(__SSE__) || defined(__x86_64__)
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040u);  // FTZ | DAZ
#endif
  }
  ~DenormalsOff() {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(saved_);
#endif
  }
  DenormalsOff(const DenormalsOff&) = delete;
  DenormalsOff& operator=(const DenormalsOff&) = delete;

 private:
  unsigned saved_ = 0;
};

}  // namespace qlr::fw
