#pragma once
// Envelope timing and the global envelope generators.
//
// Four envelopes (ENV 1 to ENV 4) have their settings converted once per block into sample counts
// and curve exponents. Each is used twice: as one mono "global" envelope gated by the keyboard as a
// whole (a modulation source), and as a per-slot voice envelope that shapes an oscillator's
// amplitude (that step lives with the voices). A curve bends a segment as f^exponent, with the
// exponent 2^(2.5 * curve); a curve within 0.001 of zero leaves the segment straight.

#include <array>
#include <cstdint>

namespace qlr::engine {

inline constexpr std::size_t ENVELOPE_COUNT = 4;

/// One envelope's settings as the block's controls carry them.
struct EnvelopeControls {
  float attack = 5.0f;    ///< milliseconds
  float decay = 1.0f;     ///< milliseconds
  float sustain = 1.0f;   ///< 0 to 1
  float release = 80.0f;  ///< milliseconds
  float curve_a = 0.0f;   ///< -1 to 1
  float curve_d = 0.0f;
  float curve_r = 0.0f;
  bool on = true;
};

/// One envelope's settings in samples, derived each block.
struct EnvelopeTiming {
  std::uint32_t attack = 1;
  std::uint32_t decay = 1;
  std::uint32_t release = 1;
  float sustain = 1.0f;
  float curve_a = 0.0f;
  float curve_d = 0.0f;
  float curve_r = 0.0f;
  float exp_a = 1.0f;
  float exp_d = 1.0f;
  float exp_r = 1.0f;
};

/// ENV 1's timing once more, read by note stealing and release lengths.
struct Env1GlobalTiming {
  std::uint32_t attack = 220;
  std::uint32_t decay = 44;
  float sustain = 1.0f;
  std::uint32_t release = 3528;
};

enum class EnvelopeStage : std::uint8_t { kIdle = 0, kAttack = 1, kDecay = 2, kSustain = 3, kRelease = 4 };

/// State of one global envelope.
struct EnvelopeState {
  std::uint32_t counter = 0;
  float level = 0.0f;
  float attack_start = 0.0f;
  float release_start = 0.0f;
  EnvelopeStage stage = EnvelopeStage::kIdle;
};

/// Milliseconds to samples: at least 1, fraction dropped, saturating.
std::uint32_t envelope_samples(float ms, float sample_rate) noexcept;

/// Timing of one envelope at a sample rate.
EnvelopeTiming envelope_timing(const EnvelopeControls& controls, float sample_rate) noexcept;

/// The curve exponent 2^(clamp(curve, -1, 1) * 2.5).
float curve_exponent(float curve) noexcept;

/// f itself for a straight segment (|curve| < 0.001), otherwise f^exponent.
inline float shape_fraction(float f, float curve, float exponent) noexcept;

/// Advances one global envelope by one sample and returns its new level. [audio-thread]
float envelope_step(EnvelopeState& state, const EnvelopeTiming& timing) noexcept;

/// Restarts the attack from the current level. [audio-thread]
void envelope_retrigger(EnvelopeState& state) noexcept;

/// Starts the release unless idle or already releasing. [audio-thread]
void envelope_release(EnvelopeState& state) noexcept;

}  // namespace qlr::engine

#include <cmath>

inline float qlr::engine::shape_fraction(float f, float curve, float exponent) noexcept {
  return std::fabs(curve) < 0.001f ? f : std::pow(f, exponent);
}
