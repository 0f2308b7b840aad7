#pragma once
// The tone tilt and the master volume, the two stages after the filter.
//
// The tilt splits every channel at about 700 Hz with a one-pole low-pass and weighs the two parts
// against each other: a tilt t in −1 … 1 (from the "tone" control, 0.5 neutral) multiplies the part
// above by G = 10^(0.3 t) and the part below by 1/G, up to 6 dB each way, so the overall level stays
// put while the colour leans brighter or darker. The control is smoothed with the 15 ms one-pole; the
// low-pass states always follow the input so that leaving neutral never starts from a stale split. At
// neutral (|t| ≤ 0.001) the channels pass bit-exactly. The master volume multiplies all five channels
// by clamp(1 + modulation, 0, 2) when its modulation sum is non-zero. Neither stage allocates.

#include "engine/fx/dsp.hpp"

namespace qlr::fx {

/// The tone tilt stage.
class ToneStage {
 public:
  /// Takes the sample rate for the smoothing and the 700 Hz split. [main-thread]
  void prepare(float sample_rate) noexcept;

  /// Installs the block's tone control (0.5 neutral; 0.5 while the switch is off). [audio-thread]
  void set_tone(float tone) noexcept { tone_ = tone; }

  /// Tilts all five channels of one frame. [audio-thread]
  void process(Frame& frame) noexcept;

  float smoothed_tilt() const noexcept { return tilt_; }

 private:
  float tone_ = 0.5f;
  float coef_ = level_coef_for(44100.0f);
  float split_coef_ = 0.0949210525f;
  float tilt_ = 0.5f;
  std::array<float, kChannels> low_{};
  float gain_for_ = 0.5f;  // the smoothed tilt that gain_ belongs to
  float gain_ = 1.0f;
};

/// The one-pole coefficient of the 700 Hz split for a sample rate.
float tone_coef_for(float sample_rate) noexcept;

/// Multiplies the frame by clamp(1 + level_mod, 0, 2) when level_mod is non-zero; returns the factor.
/// [audio-thread]
float apply_master_volume(Frame& frame, float level_mod) noexcept;

}  // namespace qlr::fx
