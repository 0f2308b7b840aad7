#pragma once
// The chorus stage: three modulated taps per channel, left and right in quadrature.
//
// Every frame writes all five channels into their own 4096-sample lines. Three voices read each line
// around a 12 ms centre delay, swept by one slow sine at phase offsets of 0, 1/3 and 2/3 and with depths
// growing by 13 % per voice; the right channel's voices run a quarter period ahead of the left's, which
// spreads the ensemble across the stereo field. The wet sum (÷ 3, × 1.15) and the dry signal meet in
// an equal-power crossfade set by the smoothed mix. Switching on clears the lines and holds the mix at
// 0 until 21 ms of signal have been written, so the taps never read the silence of a cleared line as
// a dropout; switching off glides the mix to 0 and the stage stops once it is at most 0.0001. The
// visual channels are always written but read through the same voices only while the pre-visuals
// level is above 0.001, and blend in as far as that level says. Lines are allocated at construction.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/fx/dsp.hpp"

namespace qlr::fx {

/// The block's chorus controls.
struct ChorusControls {
  bool on = false;     ///< already false while the insert chain is bypassed
  bool previs = true;  ///< the chorus also feeds the visual channels
  float rate = 0.35f;  ///< Hz
  float depth = 0.5f;  ///< 0 … 1
  float mix = 0.5f;    ///< 0 … 1
};

/// The frame's modulation sums that reach the chorus.
struct ChorusMods {
  float rate = 0.0f;  ///< the rate is scaled by 2^(2 × sum)
  float depth = 0.0f;
  float mix = 0.0f;
};

/// Length of each chorus line in samples.
inline constexpr std::size_t kChorusLineLength = 4096;

/// The chorus stage and its lines.
class ChorusStage {
 public:
  ChorusStage();

  /// Takes the sample rate (used as given). [main-thread]
  void prepare(float sample_rate) noexcept;

  /// Installs the block's controls. [audio-thread]
  void set_controls(const ChorusControls& controls) noexcept { controls_ = controls; }

  /// Runs one frame: L and R take the chorus, X, Y, Z follow the pre-visuals level. [audio-thread]
  void process(Frame& frame, const ChorusMods& mods) noexcept;

  /// Zeroes the five lines and resets the write position, the fill count and the phase. [audio-thread]
  void chorus_lines_clear() noexcept;

  bool active() const noexcept { return active_; }
  bool switched_on() const noexcept { return controls_.on; }
  /// The sweep's phase, 0 … 1.
  float phase() const noexcept { return phase_; }
  float smoothed_mix() const noexcept { return mix_; }
  float smoothed_depth() const noexcept { return depth_; }
  float previs_level() const noexcept { return previs_; }

 private:
  ChorusControls controls_;
  float sample_rate_ = 44100.0f;
  float coef_ = level_coef_for(44100.0f);

  std::array<std::vector<float>, kChannels> lines_;
  std::uint64_t write_pos_ = 0;
  std::uint64_t fill_count_ = 0;
  float phase_ = 0.0f;

  bool active_ = false;
  float depth_ = 0.5f;
  float mix_ = 0.0f;
  float previs_ = 1.0f;

  float gains_mix_ = -1.0f;  // the smoothed mix that the crossfade gains belong to
  float dry_gain_ = 1.0f;
  float wet_gain_ = 0.0f;
};

}  // namespace qlr::fx
