#pragma once
// One change of one oscillator setting, as the editor produces it by comparing two snapshots of an
// oscillator's settings, and the one function that writes it into a record. The editor and the
// audio thread apply changes through the same function, so both clamp alike.

#include <bit>
#include <cstdint>

#include "state/osc_config.hpp"

namespace qlr::engine {

/// Which field a QuickChange writes.
enum class QuickKind : std::uint8_t {
  kEnabled = 0,
  kGain = 1,
  kPan = 2,
  kPhase = 3,
  kPhaseTarget = 4,
  kDelay = 5,
  kDelayR = 6,
  kDelayLinked = 7,
  kOctave = 8,
  kFineTuning = 9,
  kPitchOffset = 10,
  kFrequencyOverride = 11,
  kFixed = 12,
  kFollowTarget = 13,
  kFollowMode = 14,
  kRatio = 15,
  kMath = 16,
  kBweDelta = 17,
  kWavetable = 18,
  kCymaticsSource = 19,
  kUnisonVoices = 20,
  kUnisonDetune = 21,
  kUnisonSpread = 22,
  kWtPos = 23,
  kModMode = 24,
  kModAmount = 25,
  kModBypass = 26,
  kEnvSrc = 27,
  kNothing = 28,
};

/// One change. `small` holds a switch or selector (also the mode of kind 24 and the envelope of
/// kind 27); `value` an f32's bits or an integer; `index` the source oscillator (kinds 24, 25), the ratio
/// denominator in its low 32 bits (15), the presence tag of the fixed frequency (11) or the bits of the math
/// constant (16); `extra` the bits of the fixed frequency (11).
struct QuickChange {
  std::uint8_t kind = 0;
  std::uint8_t small = 0;
  std::uint32_t value = 0;
  std::uint64_t index = 0;
  std::uint64_t extra = 0;

  float float_value() const noexcept { return std::bit_cast<float>(value); }
  std::int32_t int_value() const noexcept { return std::bit_cast<std::int32_t>(value); }

  static QuickChange of_switch(QuickKind k, bool on) noexcept {
    return {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(on ? 1 : 0), 0, 0, 0};
  }
  static QuickChange of_small(QuickKind k, std::uint8_t v, std::uint64_t index = 0) noexcept {
    return {static_cast<std::uint8_t>(k), v, 0, index, 0};
  }
  static QuickChange of_float(QuickKind k, float v, std::uint64_t index = 0) noexcept {
    return {static_cast<std::uint8_t>(k), 0, std::bit_cast<std::uint32_t>(v), index, 0};
  }
  static QuickChange of_int(QuickKind k, std::int64_t v, std::uint64_t index = 0) noexcept {
    return {static_cast<std::uint8_t>(k), 0, static_cast<std::uint32_t>(v), index, 0};
  }
  static QuickChange of_ratio(std::uint32_t num, std::uint32_t den) noexcept {
    return {static_cast<std::uint8_t>(QuickKind::kRatio), 0, num, den, 0};
  }
  static QuickChange of_math(MathOp op, double constant) noexcept {
    return {static_cast<std::uint8_t>(QuickKind::kMath), static_cast<std::uint8_t>(op), 0,
            std::bit_cast<std::uint64_t>(constant), 0};
  }
  static QuickChange of_frequency_override(std::optional<double> hz) noexcept {
    return {static_cast<std::uint8_t>(QuickKind::kFrequencyOverride), 0, 0, hz ? 1u : 0u,
            hz ? std::bit_cast<std::uint64_t>(*hz) : 0u};
  }
};

/// Writes one field of `config` by the change's kind, clamping unison, detune, spread, morph
/// position, modulation mode and amount and envelope source. Kind 0 and kinds above 28 set
/// `enabled` from the small value; kind 28 changes nothing. [thread-safe]
void apply_quick_change(const QuickChange& change, OscConfig& config) noexcept;

/// Copies one setting group (0..16: the selector a kind-28 change carries) from the QUICK record into a
/// key's override record; other values copy nothing. The editor and the audio thread reset alike.
/// [thread-safe]
void reset_override_group(OscConfig& key_record, const OscConfig& quick, std::uint8_t group) noexcept;

}  // namespace qlr::engine
