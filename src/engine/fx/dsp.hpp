#pragma once
// Building blocks shared by the effect stages.
//
// Every stage after the voices works on one five-channel frame: the stereo pair and the three visual
// channels. The pieces here are the ones several stages use the same way: the sample guard that keeps
// non-finite or absurd input out of any state, the denormal flush for recirculating values, one-pole
// coefficients, linearly interpolated reads behind a line's write position, the allpass diffuser and the
// zero-delay-feedback trapezoidal state-variable stage. All of it is allocation-free and, but for the
// clamped ring read, inline; lines themselves are sized by the owning stage when it is prepared.

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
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

/// flush_denormal on four lanes.
inline __m128 flush_denormals(__m128 v) noexcept {
  const __m128 magnitude = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
  return _mm_andnot_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(1.0e-30f)), v);
}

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

/// n frames of signal through an allpass line in place, its read moved by offset[t] samples beyond its
/// delay in frame t (no offset when null): frame by frame what `allpass_tick` does.
void run_allpass_wide(AllpassLine& ap, float* io, const float* offset, std::size_t n) noexcept;

inline void run_allpass(AllpassLine& ap, float* io, const float* offset, std::size_t n) noexcept {
  if (n >= 4) {
    run_allpass_wide(ap, io, offset, n);
    return;
  }
  // Too few frames to pay for setting up the lanes.
  for (std::size_t t = 0; t < n; ++t) io[t] = allpass_tick(ap, io[t], offset ? offset[t] : 0.0f);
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

/// The peak of the visual channels of a frame, as the visual peak follower takes it.
inline float visual_peak(const Frame& frame) noexcept {
  return nan_max(nan_max(std::fabs(frame[kX]), std::fabs(frame[kY])), std::fabs(frame[kZ]));
}

/// One step of the peak follower of the visual channels after the delay and after the reverb: quick
/// rise, slow fall.
inline void follow_visual_peak(float& level, float p) noexcept {
  glide(level, p, p > level ? 0.012f : 0.0004f);
}

inline void follow_visual_level(float& level, const Frame& frame) noexcept {
  follow_visual_peak(level, visual_peak(frame));
}

/// What the delay stage does to the visual peak follower in one frame, for a later stage that applies
/// it in frame order: follow this peak (never negative) or, while the stage is stopped, decay (kVisualDecay).
inline constexpr float kVisualDecay = -1.0f;
inline void apply_visual_step(float& level, float step) noexcept {
  if (step == kVisualDecay) {
    level *= 0.999f;
  } else {
    follow_visual_peak(level, step);
  }
}

/// Frames one run of the delay or the reverb takes at most; longer calls are cut into runs.
inline constexpr std::size_t kEffectRun = 32;

/// One value per frame of a run.
using RunValues = std::array<float, kEffectRun>;

/// The switching and the mix of a stage that fades in and out, over a run of n frames. Switched on,
/// `switch_on()` runs first unless the stage is already active, and the smoothed mix glides by `coef`
/// towards clamp(control + mod(t), 0, 1). Switched off, the mix glides to 0 while it is above `stop`,
/// and the stage stops for good once it is not. mix[t] is the smoothed mix of frame t; returns how
/// many leading frames run.
template <typename Mod, typename SwitchOn>
std::size_t run_stage_mix(bool on, float control, float stop, float coef, bool& active, float& smoothed,
                          std::size_t n, Mod&& mod, SwitchOn&& switch_on, float* mix) noexcept {
  if (on) {
    if (!active) {
      switch_on();
      smoothed = 0.0f;
      active = true;
    }
    for (std::size_t t = 0; t < n; ++t) {
      glide(smoothed, safe_clamp(control + mod(t), 0.0f, 1.0f), coef);
      mix[t] = smoothed;
    }
    return n;
  }
  active = false;
  for (std::size_t t = 0; t < n; ++t) {
    if (!(smoothed > stop)) return t;
    glide(smoothed, 0.0f, coef);
    mix[t] = smoothed;
  }
  return n;
}

/// The channels of a run of frames through an effect that runs as three instances: instance 0 on the
/// stereo pair, instance 1 on x and y, instance 2 on z (fed to both inputs, left output used). The
/// pair always takes the processed signal; the visual channels blend it in as far as the pre-visuals
/// level says, which moves one step towards its switch every frame.
struct ThreeInstanceRun {
  std::array<RunValues, kChannels> channels;
  RunValues z_right;
  RunValues previs;

  /// Guards the first n frames and takes their channels and pre-visuals levels.
  void take(Frame* frames, std::size_t n, float& previs_level, bool previs_on, float coef) noexcept {
    for (std::size_t t = 0; t < n; ++t) {
      Frame& f = frames[t];
      guard_frame(f);
      for (std::size_t c = 0; c < kChannels; ++c) channels[c][t] = f[c];
      z_right[t] = f[kZ];
      glide(previs_level, previs_on ? 1.0f : 0.0f, coef);
      previs[t] = previs_level;
    }
  }

  /// The left and the right signal of instance i, inputs in and outputs out.
  std::array<float*, 2> sides(std::size_t i) noexcept {
    switch (i) {
      case 0:
        return {channels[kLeft].data(), channels[kRight].data()};
      case 1:
        return {channels[kX].data(), channels[kY].data()};
      default:
        return {channels[kZ].data(), z_right.data()};
    }
  }

  /// Frame t as it leaves.
  void give(Frame& f, std::size_t t) const noexcept {
    f[kLeft] = channels[kLeft][t];
    f[kRight] = channels[kRight][t];
    for (std::size_t c = kX; c < kChannels; ++c) f[c] = f[c] + (channels[c][t] - f[c]) * previs[t];
  }
};

}  // namespace qlr::fx
