#pragma once
// Band-limited single-cycle waves.
//
// A cycle is 2048 samples of one period. A MipFrame keeps twenty versions of one cycle, each with
// fewer harmonics than the one before (level k keeps up to round(1024 * 2^(-k/2)) of them), so that
// a wave read at any pitch can pick a version with nothing above half the sample rate. The read
// picks the richest level whose harmonic count fits under the frequency's ratio to Nyquist and blends
// toward the next richer level over the top 35 % of each level's band, so that a glide never steps.
//
// Band-limiting needs an FFT and allocates: it runs at engine construction and on the editor thread,
// never on the audio thread. The audio thread only reads finished frames and banks.

#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "common/numeric.hpp"
#include "engine/fft.hpp"

namespace qlr::engine {

inline constexpr std::size_t CYCLE_LEN = 2048;

/// x - floor(x), by truncation where that is exact (the library floor is slow without SSE4.1).
inline double frac(double x) noexcept {
  // A phase step mostly lands in [0, 2); there the answer is x or x - 1 without a conversion.
  if (x >= 0.0 && x < 1.0) return x;
  if (x >= 1.0 && x < 2.0) return x - 1.0;
  if (!(x > -4.0e15 && x < 4.0e15)) return x - std::floor(x);
  double t = static_cast<double>(static_cast<long long>(x));
  if (t > x) t -= 1.0;
  return x - t;
}
inline constexpr std::size_t MIP_LEVELS = 20;
/// Highest harmonic any level keeps (level 0 would otherwise keep 1024).
inline constexpr std::size_t MAX_HARMONIC = 1023;
/// Frames a user bank holds at most.
inline constexpr std::size_t MAX_BANK_FRAMES = 64;

/// Harmonic count of level k before the 1023 limit: max(1, round(1024 * 2^(-k/2))).
constexpr std::array<std::uint32_t, MIP_LEVELS> MIP_HARMONICS{1024, 724, 512, 362, 256, 181, 128, 91, 64, 45,
                                                              32,   23,  16,  11,  8,   6,   4,   3,  2,  1};

using Cycle = std::array<float, CYCLE_LEN>;

/// One wave frame as twenty band-limited cycles, level 0 (richest) first.
struct MipFrame {
  std::array<Cycle, MIP_LEVELS> levels{};
};

/// Relative magnitudes of harmonics 1 to 5 of one cycle.
using HarmonicProfile = std::array<float, 5>;

/// A user wavetable: 1 to 64 frames and one profile per frame. Built on the editor thread, moved
/// whole to the audio thread inside an engine message, and never modified afterwards.
struct WavetableBank {
  std::vector<MipFrame> frames;
  std::vector<HarmonicProfile> profiles;
};

/// Band-limits `input` to its first `harmonics` harmonics (at most 1023) into `output`.
/// A result whose peak exceeds 1 is scaled by (2 - peak). `scratch` grows to 2048 entries when smaller.
void band_limit_frame(std::span<float, CYCLE_LEN> output, std::span<const float, CYCLE_LEN> input,
                      std::size_t harmonics, const FftPlan& plan, std::vector<std::complex<float>>& scratch);

/// Fills all twenty levels of `frame` from one cycle.
void build_mip_frame(MipFrame& frame, std::span<const float, CYCLE_LEN> cycle, const FftPlan& plan,
                     std::vector<std::complex<float>>& scratch);

/// Magnitudes of harmonics 1 to 5 relative to the largest; (1, m2, ..., m5) for a silent cycle.
HarmonicProfile harmonic_profile(std::span<const float, CYCLE_LEN> cycle);

/// Builds a bank from whole 2048-sample frames (floor(count / 2048), 1 to 64 of them); samples past
/// the last whole frame are ignored. The caller passes at least 2048 samples. Allocates. [main-thread or a
/// worker; never the audio thread]
std::unique_ptr<WavetableBank> build_wavetable_bank(std::span<const float> samples);

/// One bank to build: the samples it is made from, and where it goes.
struct BankBuild {
  std::span<const float> samples;
  std::unique_ptr<WavetableBank>* bank = nullptr;
};
/// Builds every bank of `builds` as build_wavetable_bank does, the frames of all of them spread over a
/// few helper threads and the calling thread; with no thread to be had, all on the calling thread. An
/// allocation failure on any thread is thrown here, after every helper has ended. [main-thread or a
/// worker; never the audio thread]
void build_wavetable_banks(std::span<const BankBuild> builds);

/// How many banks build_wavetable_bank has built on the calling thread (the tests read which thread
/// builds them).
std::size_t wavetable_banks_built_here() noexcept;

/// The eight built-in frames of wave kinds 0 to 7: sine, saw, square, triangle, four silent frames.
std::unique_ptr<std::array<MipFrame, 8>> build_builtin_tables();

/// The single cycles the built-in frames are band-limited from (kind 0 to 3; others are silent).
Cycle builtin_cycle(std::size_t kind);

/// Level a read of a frame at this ratio of Nyquist to frequency uses (0 richest .. 19).
std::size_t mip_level_for(std::uint32_t d) noexcept;

/// The level choice of a read for one frequency: the level, and the weight of the next richer
/// level blended in (0 when none is). Computing it once serves every frame read at that frequency.
struct MipChoice {
  std::size_t level = 0;
  float blend = 0.0f;
};
MipChoice mip_choice(double freq, double sample_rate) noexcept;

/// Sample index and fraction of a phase within the cycle.
struct CyclePos {
  std::size_t i;
  float t;
};

inline CyclePos cycle_pos(double phase) noexcept {
  // Callers mostly pass phases already in [0, 1), whose position needs no saturating conversion;
  // others are wrapped by their fractional part.
  if (phase >= 0.0 && phase < 1.0) {
    const double x = phase * static_cast<double>(CYCLE_LEN);
    const auto whole = static_cast<std::int32_t>(x);
    return {static_cast<std::size_t>(whole), static_cast<float>(x - static_cast<double>(whole))};
  }
  const double p = frac(phase);
  const double x = p * static_cast<double>(CYCLE_LEN);
  const auto whole = saturating_cast<std::uint32_t>(x);  // a phase that is not a number reads sample 0
  return {whole, static_cast<float>(x - static_cast<double>(whole))};
}

/// 4-point Catmull-Rom read of one cycle between samples i and i + 1.
inline float cubic_read(const Cycle& cycle, std::size_t i, float t) noexcept {
  constexpr std::size_t mask = CYCLE_LEN - 1;
  const float ym1 = cycle[(i - 1) & mask];
  const float y0 = cycle[i & mask];
  const float y1 = cycle[(i + 1) & mask];
  const float y2 = cycle[(i + 2) & mask];
  const float c1 = 0.5f * (y1 - ym1);
  const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
  const float c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
  return ((c3 * t + c2) * t + c1) * t + y0;
}

/// Cubic read of a frame at a cycle position with a level choice made beforehand. [audio-thread]
inline float read_at(const MipFrame& frame, CyclePos pos, const MipChoice& choice) noexcept {
  const float value = cubic_read(frame.levels[choice.level], pos.i, pos.t);
  if (choice.blend == 0.0f) return value;
  const float richer = cubic_read(frame.levels[choice.level - 1], pos.i, pos.t);
  return value + (richer - value) * choice.blend;
}

/// Cubic read of a frame at a phase with a level choice made beforehand. [audio-thread]
float read_mip(const MipFrame& frame, double phase, const MipChoice& choice) noexcept;

/// The two frames of a bank that a morph position reads and the weight of the second; `second` is
/// null for a bank of one frame.
struct MorphPair {
  const MipFrame* first = nullptr;
  const MipFrame* second = nullptr;
  float t = 0.0f;
};
inline MorphPair morph_pair(const WavetableBank& bank, float morph) noexcept {
  const std::size_t n = bank.frames.size();
  if (n <= 1) return {n == 0 ? nullptr : &bank.frames[0], nullptr, 0.0f};
  const float y = static_cast<float>(n - 1) * safe_clamp(morph, 0.0f, 1.0f);
  std::size_t i = saturating_cast<std::uint32_t>(y);
  if (i > n - 2) i = n - 2;
  return {&bank.frames[i], &bank.frames[i + 1], y - static_cast<float>(i)};
}

#if defined(__SSE2__)
/// The Catmull-Rom step of cubic_read on four lanes of taps at once, with the same operations in the
/// same order, so every lane equals its scalar read bit for bit.
inline __m128 cubic_ps(__m128 ym1, __m128 y0, __m128 y1, __m128 y2, __m128 t) noexcept {
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 c1 = _mm_mul_ps(half, _mm_sub_ps(y1, ym1));
  const __m128 c2 = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(ym1, _mm_mul_ps(_mm_set1_ps(2.5f), y0)),
                                          _mm_mul_ps(_mm_set1_ps(2.0f), y1)),
                               _mm_mul_ps(half, y2));
  const __m128 c3 =
      _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.5f), _mm_sub_ps(y0, y1)), _mm_mul_ps(half, _mm_sub_ps(y2, ym1)));
  return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, t), c2), t), c1), t), y0);
}

/// The cubic read of cubic_read on four cycles at once, one per lane.
inline __m128 cubic_read4(const float* a, const float* b, const float* c, const float* d, std::size_t i,
                          float t) noexcept {
  __m128 ym1, y0, y1, y2;
  if (i >= 1 && i + 2 < CYCLE_LEN) {
    ym1 = _mm_loadu_ps(a + i - 1);
    y0 = _mm_loadu_ps(b + i - 1);
    y1 = _mm_loadu_ps(c + i - 1);
    y2 = _mm_loadu_ps(d + i - 1);
    _MM_TRANSPOSE4_PS(ym1, y0, y1, y2);
  } else {
    constexpr std::size_t mask = CYCLE_LEN - 1;
    const std::size_t im = (i - 1) & mask, i0 = i & mask, i1 = (i + 1) & mask, i2 = (i + 2) & mask;
    ym1 = _mm_setr_ps(a[im], b[im], c[im], d[im]);
    y0 = _mm_setr_ps(a[i0], b[i0], c[i0], d[i0]);
    y1 = _mm_setr_ps(a[i1], b[i1], c[i1], d[i1]);
    y2 = _mm_setr_ps(a[i2], b[i2], c[i2], d[i2]);
  }
  return cubic_ps(ym1, y0, y1, y2, _mm_set1_ps(t));
}
#endif

inline float read_pair(const MorphPair& pair, CyclePos pos, const MipChoice& choice) noexcept {
  if (pair.first == nullptr) return 0.0f;
  if (pair.second == nullptr && choice.blend == 0.0f) return cubic_read(pair.first->levels[choice.level], pos.i, pos.t);
#if defined(__SSE2__)
  // The (up to) four cycles this read needs: the level and the richer one of both frames.
  const float* a = pair.first->levels[choice.level].data();
  const float* ar = choice.blend == 0.0f ? a : pair.first->levels[choice.level - 1].data();
  const MipFrame* second = pair.second ? pair.second : pair.first;
  const float* b = second->levels[choice.level].data();
  const float* br = choice.blend == 0.0f ? b : second->levels[choice.level - 1].data();
  alignas(16) float v[4];
  _mm_store_ps(v, cubic_read4(a, ar, b, br, pos.i, pos.t));
  const float va = choice.blend == 0.0f ? v[0] : v[0] + (v[1] - v[0]) * choice.blend;
  if (pair.second == nullptr) return va;
  const float vb = choice.blend == 0.0f ? v[2] : v[2] + (v[3] - v[2]) * choice.blend;
  return va + (vb - va) * pair.t;
#else
  if (pair.second == nullptr) return read_at(*pair.first, pos, choice);
  const float a = read_at(*pair.first, pos, choice);
  const float b = read_at(*pair.second, pos, choice);
  return a + (b - a) * pair.t;
#endif
}

/// Band-limited cubic read of `frame` at `phase` (cycles) for a tone of `freq` Hz. [audio-thread]
float read_wavetable(const MipFrame& frame, double phase, double freq, double sample_rate) noexcept;

/// Read of a bank at morph position `morph` (0..1), blending two neighbouring frames. [audio-thread]
float read_wavetable_bank(const WavetableBank& bank, double phase, double freq, double sample_rate,
                          float morph) noexcept;
float read_bank_mip(const WavetableBank& bank, double phase, const MipChoice& choice, float morph) noexcept;

}  // namespace qlr::engine
