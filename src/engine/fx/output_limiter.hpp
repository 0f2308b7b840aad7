#pragma once
// The look-ahead output limiter: a brick wall at −0.3 dBFS that is transparent below it.
//
// The stereo signal is delayed by W − 1 frames, W ≈ 2 ms. For every incoming frame the gain that would
// bring its peak to the ceiling is pushed into a monotonic queue that yields the minimum of the last W
// target gains in amortised constant time; so by the time a peak leaves the delay line, every gain
// computed while it was inside is already at most its own. That minimum drops the smoothed gain at
// once and lets it recover with a 120 ms release. The gain applied is the average of the last W
// smoothed gains (kept as a running double-precision sum that is reset to exactly W whenever no entry
// is below unity, so rounding never accumulates), which turns each drop into a ramp one window long and
// still reaches the peak's own gain when the peak leaves. Switching on or off crossfades over 10 ms; the
// final clamp to the ceiling applies only while fully on and merely removes rounding. Each block the
// lowest applied gain is turned into a reduction in dB that follows deeper reductions at once and
// falls back by 30 dB per second. All buffers have their largest size from construction; a new rate
// only changes W.

#include <array>
#include <cstdint>

#include "engine/fx/dsp.hpp"

namespace qlr::fx {

/// Largest look-ahead window in frames.
inline constexpr std::size_t kLimiterMaxWindow = 1024;

/// The output limiter's state.
struct OutputLimiter {
  std::array<float, kLimiterMaxWindow> delay_left{};
  std::array<float, kLimiterMaxWindow> delay_right{};
  std::array<float, kLimiterMaxWindow> candidate_gains{};  ///< ring of the sliding-minimum queue
  std::array<std::uint64_t, kLimiterMaxWindow> candidate_frames{};
  std::array<float, kLimiterMaxWindow> gain_ring{};  ///< the last W smoothed gains
  std::uint64_t window = 88;                         ///< W, 1 … 1024
  std::uint64_t queue_head = 0;
  std::uint64_t queue_len = 0;
  std::uint64_t frame_count = 0;  ///< frames since the last preparation
  double smoothed_gain = 1.0;
  double release_coef = 0.00018894662;
  double ring_sum = 88.0;         ///< sum of the W entries of gain_ring in use
  std::uint64_t below_unity = 0;  ///< entries of gain_ring in use that are below 1
  std::uint64_t ring_pos = 0;     ///< shared index into the delay lines and gain_ring
  float ceiling = 0.96605086f;    ///< −0.3 dBFS
  float sample_rate = 44100.0f;
  float engage = 1.0f;  ///< on/off crossfade: 0 bypassed, 1 limiting
  float engage_coef = 0.0022649765f;
  float min_gain = 1.0f;      ///< lowest gain applied since the last block report
  float reduction_db = 0.0f;  ///< last published reduction
  bool enabled = true;        ///< set from the limiter switch at the start of every block

  OutputLimiter() {
    candidate_gains.fill(1.0f);
    gain_ring.fill(1.0f);
  }
};

/// A limiter in its constructed state, prepared as for 44100 Hz and enabled. [main-thread]
OutputLimiter limiter_new();

/// Prepares for a rate (0, negative or NaN count as 1 Hz): sets W and the coefficients and empties
/// the delay lines and the queue. Never allocates. [main-thread]
void limiter_set_sample_rate(OutputLimiter& limiter, float rate) noexcept;

/// The latency the limiter adds, in frames: W − 1. [thread-safe]
inline std::uint64_t limiter_latency(const OutputLimiter& limiter) noexcept { return limiter.window - 1; }

/// Limits one stereo frame; the output is the input of W − 1 frames ago. A non-finite sample enters
/// as silence. [audio-thread]
Stereo limiter_process(OutputLimiter& limiter, float left, float right) noexcept;

/// Ends a block of `frames` frames and returns the gain reduction in dB to publish. [audio-thread]
float limiter_end_block(OutputLimiter& limiter, std::uint64_t frames) noexcept;

}  // namespace qlr::fx
