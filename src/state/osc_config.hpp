#pragma once
// One oscillator's settings and the enumerations it uses. Plain values that own nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qlr {

/// Channels that take an oscillator's phase offset.
enum class ChannelTarget : std::uint8_t { kLeft = 0, kRight = 1, kBoth = 2 };

/// Where an oscillator feeds the visuals.
enum class CymaticsSource : std::uint8_t { kNone = 0, kMix = 1, kLeft = 2, kRight = 3, kZ = 4 };

/// How an oscillator's frequency follows another oscillator.
enum class FollowMode : std::uint8_t { kNone = 0, kMath = 1, kRatio = 2, kBwe = 3 };

/// Operation of the follow mode Math.
enum class MathOp : std::uint8_t { kAdd = 0, kSub = 1, kMul = 2, kDiv = 3 };

/// Variant names in value order, as written in JSON and shown where a mode is named.
inline constexpr std::array<std::string_view, 3> CHANNEL_TARGET_NAMES{"Left", "Right", "Both"};
inline constexpr std::array<std::string_view, 5> CYMATICS_SOURCE_NAMES{"None", "Mix", "Left", "Right", "Z"};
inline constexpr std::array<std::string_view, 4> FOLLOW_MODE_NAMES{"None", "Math", "Ratio", "Bwe"};
inline constexpr std::array<std::string_view, 4> MATH_OP_NAMES{"Add", "Sub", "Mul", "Div"};

/// Name of a variant; a value outside the enumeration is named as variant 0.
std::string_view channel_target_name(ChannelTarget v) noexcept;
std::string_view cymatics_source_name(CymaticsSource v) noexcept;
std::string_view follow_mode_name(FollowMode v) noexcept;
std::string_view math_op_name(MathOp v) noexcept;

/// Variant for an exact, case-sensitive name, or nothing.
std::optional<ChannelTarget> channel_target_from_name(std::string_view name) noexcept;
std::optional<CymaticsSource> cymatics_source_from_name(std::string_view name) noexcept;
std::optional<FollowMode> follow_mode_from_name(std::string_view name) noexcept;
std::optional<MathOp> math_op_from_name(std::string_view name) noexcept;

/// Frequency following of another oscillator. Defaults are those of a new sound.
struct FollowConfig {
  FollowMode mode = FollowMode::kNone;
  std::int32_t target = -1;  ///< oscillator followed, 0 to 3; any other value follows none
  MathOp math_op = MathOp::kAdd;
  double math_constant = 0.0;  ///< operand of Math; Hz for Add and Sub
  std::uint32_t ratio_num = 1;
  std::uint32_t ratio_den = 1;
  float bwe_delta_hz = 0.0f;  ///< beat width of Bwe

  bool operator==(const FollowConfig&) const = default;
};

/// Number of oscillators per sound and per key.
inline constexpr std::size_t OSC_COUNT = 4;

/// Every setting of one oscillator. Defaults are the default record of a new sound, switched off;
/// only oscillator 1 of a new sound is enabled (see quillora_state_default). Ranges are not enforced
/// here: edits clamp where they are made and the engine clamps where it plays.
struct OscConfig {
  bool enabled = false;
  float gain = 0.5f;
  float pan = 0.0f;    ///< -1 left to +1 right
  float phase = 0.0f;  ///< cycles
  ChannelTarget phase_target = ChannelTarget::kLeft;
  float delay = 0.0f;    ///< cycles; both channels while delay_linked, else the left
  float delay_r = 0.0f;  ///< cycles, right channel while not delay_linked
  bool delay_linked = true;
  std::uint32_t wavetable_idx = 0;  ///< 0 sine, 1 saw, 2 square, 3 triangle, 4-7 custom slots, 8 noise
  std::int32_t octave = 0;
  float fine_tuning = 0.0f;   ///< cents
  float pitch_offset = 0.0f;  ///< cents, added to fine_tuning
  FollowConfig follow{};
  CymaticsSource cymatics_source = CymaticsSource::kMix;
  std::optional<double> frequency_override{};  ///< Hz
  bool fixed = false;
  std::uint32_t unison_voices = 1;
  float unison_detune = 12.0f;  ///< cents, total spread
  float unison_spread = 0.7f;   ///< stereo width, 0 to 1
  float wt_pos = 0.0f;          ///< morph position, 0 to 1
  /// Per source oscillator: 0 FM, 1 AM, 2 FM and AM, 3 parked.
  std::array<std::uint8_t, OSC_COUNT> osc_mod_mode{1, 1, 1, 1};
  /// Per source oscillator: modulation amount, -1 to 1.
  std::array<float, OSC_COUNT> osc_mod_amount{0.0f, 0.0f, 0.0f, 0.0f};
  bool osc_mod_bypass = false;
  std::uint8_t env_src = 0;  ///< 0-3 = ENV 1-4; larger values act as ENV 4

  bool operator==(const OscConfig&) const = default;
};

/// Four oscillator records in oscillator order: a sound's QUICK set or one key's override set.
using OscSet = std::array<OscConfig, OSC_COUNT>;

}  // namespace qlr
