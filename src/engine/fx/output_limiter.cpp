/*
 * Each frame's peak becomes a target gain, which passes through a sliding minimum, release
 * smoothing and a window average before it scales the delayed samples. Setting the rate empties
 * all of that history, so it belongs before a stream rather than inside one. The per-frame call
 * gathers the lowest gain applied, and the end-of-block call turns it into decibels and resets it,
 * so it must follow the block's last frame.
 */
#include "engine/fx/output_limiter.hpp"

#include <algorithm>
#include <cmath>

namespace qlr::fx {

namespace {

// Masking works because the capacity, 1024, is a power of two; the queue wraps there whatever W
// is, while the delay lines wrap at W.
constexpr std::uint64_t kQueueMask = kLimiterMaxWindow - 1;
constexpr double kUnitySnap = 0.999999;
constexpr float kEngageSnap = 0.0001f;
constexpr float kFloorGain = 0.000001f;
constexpr float kFallDbPerSecond = 30.0f;

float finite_or_zero(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

}  // namespace

OutputLimiter limiter_new() { return OutputLimiter{}; }

void limiter_set_sample_rate(OutputLimiter& l, float rate) noexcept {
  const float r = nan_max(rate, 1.0f);
  l.sample_rate = r;
  const std::uint64_t w = saturating_cast<std::uint64_t>(std::round(0.002f * r));
  // 44100 Hz gives 88.2, so W is 88; 1 Hz rounds to 0 and becomes 1, because limiter_process
  // divides by W.
  l.window = w == 0 ? 1 : std::min<std::uint64_t>(w, kLimiterMaxWindow);
  l.release_coef = 1.0 - std::exp(-1.0 / (0.12 * static_cast<double>(r)));
  l.engage_coef = 1.0f - std::exp(-1.0f / (0.01f * r));
  l.delay_left.fill(0.0f);
  l.delay_right.fill(0.0f);
  l.gain_ring.fill(1.0f);
  l.ring_sum = static_cast<double>(l.window);
  l.below_unity = 0;
  l.queue_head = 0;
  l.queue_len = 0;
  l.frame_count = 0;
  l.ring_pos = 0;
  l.smoothed_gain = 1.0;
  l.engage = l.enabled ? 1.0f : 0.0f;
  l.min_gain = 1.0f;
  l.reduction_db = 0.0f;
}

Stereo limiter_process(OutputLimiter& l, float left, float right) noexcept {
  left = finite_or_zero(left);
  right = finite_or_zero(right);
  const float c = l.ceiling;
  const std::uint64_t w = l.window;

  // Target gain of this frame, then the minimum over the last W frames.
  const float peak = std::max(std::fabs(left), std::fabs(right));
  const float g = peak > c ? c / peak : 1.0f;
  // An older gain that is not smaller expires first and can never be the minimum again: with 0.5,
  // 0.8, 0.9 queued, 0.7 leaves 0.5, 0.7.
  while (l.queue_len > 0 && l.candidate_gains[(l.queue_head + l.queue_len - 1) & kQueueMask] >= g) {
    --l.queue_len;
  }
  const std::uint64_t back = (l.queue_head + l.queue_len) & kQueueMask;
  l.candidate_gains[back] = g;
  l.candidate_frames[back] = l.frame_count;
  ++l.queue_len;
  // The entry just pushed cannot expire since W is at least 1, so the loop ends with a valid head.
  while (l.candidate_frames[l.queue_head] + w <= l.frame_count) {
    l.queue_head = (l.queue_head + 1) & kQueueMask;
    --l.queue_len;
  }
  const double m = l.candidate_gains[l.queue_head];
  ++l.frame_count;

  // Instant attack, 120 ms release.
  if (l.smoothed_gain > m) {
    l.smoothed_gain = m;
  } else {
    l.smoothed_gain += (m - l.smoothed_gain) * l.release_coef;
    // The release only creeps towards 1; snapping lets later ring entries count as unity, so
    // below_unity can return to 0.
    if (m >= 1.0 && l.smoothed_gain > kUnitySnap) l.smoothed_gain = 1.0;
  }

  // Average of the last W smoothed gains.
  const float stored = static_cast<float>(l.smoothed_gain);
  const float old = l.gain_ring[l.ring_pos];
  l.gain_ring[l.ring_pos] = stored;
  l.ring_sum += static_cast<double>(stored) - static_cast<double>(old);
  if (stored < 1.0f) ++l.below_unity;
  if (old < 1.0f) --l.below_unity;
  double a = 1.0;
  if (l.below_unity == 0) {
    l.ring_sum = static_cast<double>(w);
  } else {
    a = std::min(l.ring_sum / static_cast<double>(w), 1.0);
  }

  // Look-ahead delay of W − 1 frames.
  l.delay_left[l.ring_pos] = left;
  l.delay_right[l.ring_pos] = right;
  // The next slot is the oldest, written W − 1 frames ago; with W = 1 it is the one just written.
  const std::uint64_t out = (l.ring_pos + 1) % w;
  float out_l = l.delay_left[out];
  float out_r = l.delay_right[out];
  l.ring_pos = out;

  // On/off crossfade.
  const float target = l.enabled ? 1.0f : 0.0f;
  if (l.engage != target) {
    const float before = l.engage;
    l.engage += (target - l.engage) * l.engage_coef;
    // The second test ends the fade when a step is too small to change the float.
    if (std::fabs(target - l.engage) <= kEngageSnap || l.engage == before) l.engage = target;
  }

  const float gain = 1.0f - l.engage + static_cast<float>(a) * l.engage;
  out_l *= gain;
  out_r *= gain;
  if (l.engage >= 1.0f) {
    out_l = safe_clamp(out_l, -c, c);
    out_r = safe_clamp(out_r, -c, c);
  }
  l.min_gain = std::min(l.min_gain, gain);
  return {out_l, out_r};
}

float limiter_end_block(OutputLimiter& l, std::uint64_t frames) noexcept {
  // A lowest gain of 0.5 reports about 6 dB; the floor keeps the logarithm finite and caps the
  // result at 120 dB.
  const float red = l.min_gain < 1.0f ? -20.0f * std::log10(std::max(l.min_gain, kFloorGain)) : 0.0f;
  l.min_gain = 1.0f;
  const float fallen = l.reduction_db - kFallDbPerSecond * static_cast<float>(frames) / l.sample_rate;
  l.reduction_db = std::max(0.0f, std::max(red, fallen));
  return l.reduction_db;
}

}  // namespace qlr::fx
