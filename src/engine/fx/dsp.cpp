#include "engine/fx/dsp.hpp"

#include <algorithm>

namespace qlr::fx {

namespace {

// Interpolates between index i (already inside the line) and the next sample, wrapping at n.
float interpolate_at(const float* line, std::size_t n, float pos) noexcept {
  const std::size_t i = std::min(saturating_cast<std::size_t>(pos), n - 1);
  const float f = safe_clamp(pos - static_cast<float>(i), 0.0f, 1.0f);
  const std::size_t j = i + 1 == n ? 0 : i + 1;
  return line[i] * (1.0f - f) + line[j] * f;
}

}  // namespace

float read_behind(const float* line, std::size_t n, std::uint64_t w, float d) noexcept {
  float pos = static_cast<float>(w) - d;
  if (pos < 0.0f) pos += static_cast<float>(n);
  return interpolate_at(line, n, pos);
}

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
