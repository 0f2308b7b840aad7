#pragma once
// Building blocks shared by the effect stages.
//
// Every stage after the voices works on one five-channel frame: the stereo pair and the three visual
// channels. The pieces here are the ones several stages use the same way: the sample guard that keeps
// non-finite or absurd input out of any state, the denormal flush for recirculating values, one-pole
// coefficients, linearly interpolated reads behind a line's write position, the allpass diffuser and the
// zero-delay-feedback trapezoidal state-variable stage. All of it is allocation-free and, but for the
// clamped ring read, inline; lines themselves are sized by the owning stage when it is prepared.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <bit>
#include <cstdint>
#include <vector>

#include "common/numeric.hpp"

namespace qlr::fx {

/// Number of channels in a frame and their order.
inline constexpr std::size_t kChannels = 5;
enum Channel : std::size_t { kLeft = 0, kRight = 1, kX = 2, kY = 3, kZ = 4 };

/// One output frame: L, R, X, Y, Z.
using Frame = std::array<float, kChannels>;

/// A stereo pair, as the per-instance effect functions return it.
struct Stereo {
  float left;
  float right;
};

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kTwoPi = 6.28318530717958647692f;
inline constexpr float kHalfPi = 1.57079632679489661923f;

/// Largest magnitude a running stage lets into its state: 120 dB above full scale, far beyond any real
/// signal, yet low enough that no filter or feedback path can overflow to infinity.
inline constexpr float kSampleLimit = 1.0e6f;

/// The sample a running stage works on: NaN and infinities become 0, magnitudes are capped.
inline float guard_sample(float x) noexcept {
  if (std::fabs(x) <= kSampleLimit) return x;
  if (!std::isfinite(x)) return 0.0f;
  return std::copysign(kSampleLimit, x);
}

/// Guards every channel of a frame in place.
inline void guard_frame(Frame& frame) noexcept {
  for (float& v : frame) v = guard_sample(v);
}

/// Values this small are set to 0 before they recirculate, so decaying tails never reach the slow
/// subnormal range even when the host leaves flush-to-zero off.
inline float flush_denormal(float v) noexcept { return std::fabs(v) < 1.0e-30f ? 0.0f : v; }

/// One step of a one-pole smoother: value += (target − value) × coef, flushed so that a value gliding
/// to 0 settles at 0 instead of lingering among subnormals.
inline void glide(float& value, float target, float coef) noexcept {
  value = flush_denormal(value + (target - value) * coef);
}

/// One-pole coefficient 1 − e^(−1/(T × rate)) for a time constant of T seconds, in double precision.
inline double one_pole_coef(double seconds, double rate) noexcept {
  return 1.0 - std::exp(-1.0 / (seconds * rate));
}

/// The 15 ms smoothing coefficient that the level and parameter smoothers of the stages use.
inline float level_coef_for(float rate) noexcept {
  return static_cast<float>(one_pole_coef(0.015, static_cast<double>(rate)));
}

/// Where a read d samples behind write position w of a line of n samples falls: sample i (inside the
/// line), the next sample j (index n wraps to 0) and the weight f of j. Lines that share n and w (the
/// two sides of a pre-delay, the five chorus lines) share one tap.
struct LineTap {
  std::size_t i;
  std::size_t j;
  float f;
};

/// Positions lie inside their line (w < n), so the signed conversions below are exact.
inline LineTap tap_behind(std::size_t n, std::uint64_t w, float d) noexcept {
  float pos = static_cast<float>(static_cast<std::int64_t>(w)) - d;
  const float nf = static_cast<float>(static_cast<std::int64_t>(n));
  if (pos < 0.0f) pos += nf;
  std::size_t i;
  float f;
  if (pos >= 0.0f && pos < nf) [[likely]] {
    // The integer part of a float is itself a float, so f = pos − i is exact and lies in [0, 1).
    const std::int64_t whole = static_cast<std::int64_t>(pos);
    i = static_cast<std::size_t>(whole);
    f = pos - static_cast<float>(whole);
  } else {
    // pos = n after rounding, or a non-finite distance: the clamps decide.
    i = std::min(saturating_cast<std::size_t>(pos), n - 1);
    f = safe_clamp(pos - static_cast<float>(i), 0.0f, 1.0f);
  }
  return {i, i + 1 == n ? 0 : i + 1, f};
}

/// The linear interpolation of a line at a tap.
inline float read_tap(const float* line, const LineTap& t) noexcept {
  return line[t.i] * (1.0f - t.f) + line[t.j] * t.f;
}

/// Reads d samples behind write position w of a line of n samples (0 ≤ d ≤ n), interpolating linearly
/// towards the next sample (index n wraps to 0).
inline float read_behind(const float* line, std::size_t n, std::uint64_t w, float d) noexcept {
  return read_tap(line, tap_behind(n, w, d));
}

/// The tap d samples behind write position w of a line of n samples, d held to 1 … n − 4. Lines must
/// hold more than 4 samples.
inline LineTap ring_tap(std::size_t n, std::uint64_t w, float d) noexcept {
  return tap_behind(n, w, safe_clamp(d, 1.0f, static_cast<float>(n) - 4.0f));
}

/// Reads the sample d samples behind write position w of a line of n samples, interpolating linearly;
/// d is held to 1 … n − 4. Lines must hold more than 4 samples.
inline float ring_read_interp(const float* line, std::size_t n, std::uint64_t w, float d) noexcept {
  return read_tap(line, ring_tap(n, w, d));
}

/// A circular allpass line: used as a diffuser in the delay and the reverb, and as the reverb's
/// output allpasses.
struct AllpassLine {
  std::vector<float> buffer;  ///< sized when the owning stage is prepared
  std::uint64_t pos = 0;      ///< write position
  float delay = 0.0f;         ///< nominal delay in samples
};

/// Builds a zeroed allpass line of `size` samples with a nominal delay.
AllpassLine make_allpass_line(std::size_t size, float delay);

/// One sample through an allpass line whose read is moved by `offset` samples beyond its delay:
/// delayed = line at pos − (delay + offset); line[pos] = x + 0.5 delayed; returns delayed − x.
inline float allpass_tick(AllpassLine& ap, float x, float offset = 0.0f) noexcept {
  const std::size_t n = ap.buffer.size();
  const float delayed = read_behind(ap.buffer.data(), n, ap.pos, ap.delay + offset);
  ap.buffer[ap.pos] = flush_denormal(x + 0.5f * delayed);
  ap.pos = ap.pos + 1 == n ? 0 : ap.pos + 1;
  return delayed - x;
}

/// Coefficients of a trapezoidal state-variable stage for g = tan(π fc / rate) and damping k.
struct SvfCoefs {
  float k = 1.0f;
  float a1 = 1.0f;
  float a2 = 0.0f;
  float a3 = 0.0f;
};

inline SvfCoefs svf_coefs(float g, float k) noexcept {
  SvfCoefs c;
  c.k = k;
  c.a1 = 1.0f / (1.0f + g * (g + k));
  c.a2 = g * c.a1;
  c.a3 = g * c.a2;
  return c;
}

/// tan of the last argument it was asked for: a coefficient whose frequency has settled costs no tan.
class TanCache {
 public:
  float operator()(float x) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    if (bits != arg_bits_ || !valid_) {
      arg_bits_ = bits;
      valid_ = true;
      value_ = std::tan(x);
    }
    return value_;
  }

 private:
  std::uint32_t arg_bits_ = 0;
  bool valid_ = false;
  float value_ = 0.0f;
};

/// The two integrator states of one state-variable stage.
struct SvfState {
  float s1 = 0.0f;
  float s2 = 0.0f;
};

/// Low-pass and band-pass outputs of one step; the other modes are formed from them and the input.
struct SvfOut {
  float lp;
  float bp;
};

inline SvfOut svf_tick(SvfState& s, const SvfCoefs& c, float x) noexcept {
  const float e = x - s.s2;
  const float bp = c.a1 * s.s1 + c.a2 * e;
  const float lp = s.s2 + c.a2 * s.s1 + c.a3 * e;
  s.s1 = flush_denormal(2.0f * bp - s.s1);
  s.s2 = flush_denormal(2.0f * lp - s.s2);
  return {lp, bp};
}

/// The peak follower of the visual channels after the delay and after the reverb: quick rise, slow fall.
inline void follow_visual_level(float& level, const Frame& frame) noexcept {
  const float p = nan_max(nan_max(std::fabs(frame[kX]), std::fabs(frame[kY])), std::fabs(frame[kZ]));
  glide(level, p, p > level ? 0.012f : 0.0004f);
}

/// One frame through an effect that runs as three instances: instance 0 on the stereo pair, which
/// always takes the processed signal; instance 1 on x and y and instance 2 on z (fed to both inputs,
/// left output used), which run whatever the pre-visuals level and blend in as far as it says. The
/// level first moves one step of `coef` towards the switch. `process(instance, left, right)` returns
/// the instance's output pair. Finally the visual peak follower takes the channels as they leave.
template <typename Process>
void process_three_instances(Frame& frame, float& previs_level, bool previs_on, float coef,
                             float& visual_out_level, Process&& process) noexcept {
  guard_frame(frame);
  const Frame dry = frame;
  const Stereo main = process(0, frame[kLeft], frame[kRight]);
  frame[kLeft] = main.left;
  frame[kRight] = main.right;
  glide(previs_level, previs_on ? 1.0f : 0.0f, coef);
  const Stereo xy = process(1, frame[kX], frame[kY]);
  frame[kX] = xy.left;
  frame[kY] = xy.right;
  frame[kZ] = process(2, frame[kZ], frame[kZ]).left;
  for (std::size_t ch = kX; ch < kChannels; ++ch) {
    frame[ch] = dry[ch] + (frame[ch] - dry[ch]) * previs_level;
  }
  follow_visual_level(visual_out_level, frame);
}

}  // namespace qlr::fx
