#include "engine/fx/dsp.hpp"

namespace qlr::fx {

float ring_read_interp(const float* line, std::size_t n, std::uint64_t w, float d) noexcept {
  return read_behind(line, n, w, safe_clamp(d, 1.0f, static_cast<float>(n) - 4.0f));
}

AllpassLine make_allpass_line(std::size_t size, float delay) {
  AllpassLine ap;
  ap.buffer.assign(size, 0.0f);
  ap.delay = delay;
  return ap;
}

}  // namespace qlr::fx
