#pragma once
// The reverb: a damped-comb network with pre-delay, input diffusion, a moving tail and a low cut, run
// as three instances.
//
// Each `ReverbLineSet` sums its stereo input after a pre-delay of up to 200 ms (which glides when it is
// changed), scales it down and smears it through two allpass diffusers. The result feeds eight parallel
// feedback combs per side, their lengths mutually prime-ish and the right ones 23 samples longer, each
// with a one-pole low-pass in its loop, so high frequencies die sooner than low ones; ROOM sets the
// feedback (0.7 … 0.98) and DAMP the low-pass. The comb sums pass four allpasses per side; the first two
// have their delays swept by a slow 0.45 Hz oscillator (MOTION, up to 9 samples at 44.1 kHz), which
// keeps the dense tail from ringing at fixed resonances. A one-pole high-pass removes the lows below the
// low cut from the wet signal, and the width control cross-blends the two sides before the wet and dry
// parts are mixed. Every recirculating value is flushed of subnormals and every input is guarded, so the
// tail decays to exact silence and stays finite. `ReverbStage` owns the three instances (stereo pair,
// x and y, z), clears them when switched on, fades the mix on switching and blends the visual instances
// as far as the pre-visuals level says. Lines are allocated only by `reverb_lines_prepare`.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/fx/dsp.hpp"

namespace qlr::fx {

/// The block's reverb controls.
struct ReverbControls {
  bool on = false;         ///< already false while the insert chain is bypassed
  bool previs = true;      ///< the reverb also feeds the visual channels
  float size = 0.5f;       ///< ROOM, 0 … 1
  float damp = 0.3f;       ///< DAMP, 0 … 1
  float width = 0.7f;      ///< 0 … 1
  float mix = 0.25f;       ///< 0 … 1
  float predelay = 20.0f;  ///< milliseconds, 0 … 200
  float move = 0.35f;      ///< MOTION, 0 … 1
  float lowcut = 80.0f;    ///< Hz, 20 … 1000
};

/// The block's reverb controls turned into per-sample quantities for one sample rate, shared by the
/// three instances.
struct ReverbParams {
  float predelay_samples = 1.0f;  ///< before the limit of the line length
  float feedback = 0.84f;         ///< comb feedback target
  float damp = 0.12f;             ///< comb damping target
  float motion_depth = 0.0f;      ///< allpass sweep in samples
  float lowcut_coef = 0.0f;       ///< one-pole coefficient of the low cut
  float width = 0.7f;
  float smooth_coef = 0.0f;  ///< 15 ms smoothing of feedback and damping
};

/// Derives the per-sample quantities from the controls for a line set's sample rate. [audio-thread]
ReverbParams reverb_params(const ReverbControls& controls, float sample_rate) noexcept;

/// Wet gains and the dry gain of the mix: wet1 feeds each side its own network, wet2 the other one.
struct ReverbGains {
  float wet1;
  float wet2;
  float dry;
};
ReverbGains reverb_gains(float mix, float width) noexcept;

/// One damped feedback comb.
struct CombLine {
  std::vector<float> buffer;
  std::uint64_t pos = 0;
  float store = 0.0f;  ///< damping state
};

inline constexpr std::size_t kReverbCombs = 8;
inline constexpr std::size_t kReverbAllpasses = 4;
inline constexpr std::size_t kReverbDiffusers = 2;

/// One reverb instance: its lines and run-time values.
struct ReverbLineSet {
  std::array<CombLine, kReverbCombs> combs_left;
  std::array<CombLine, kReverbCombs> combs_right;
  std::array<AllpassLine, kReverbAllpasses> allpasses_left;
  std::array<AllpassLine, kReverbAllpasses> allpasses_right;
  std::array<AllpassLine, kReverbDiffusers> diffusers;
  std::vector<float> predelay_left;
  std::vector<float> predelay_right;
  std::uint64_t predelay_pos = 0;

  float predelay_smoothed = 0.0f;   ///< pre-delay now read, in samples
  float feedback_smoothed = -1.0f;  ///< negative: the next frame takes the targets at once
  float damp_smoothed = 0.0f;
  float motion_phase = 0.0f;
  std::array<float, 2> lowcut_states{};

  float sample_rate = 44100.0f;  ///< the rate the lines were sized for, at least 8000
};

/// Sizes every line of a set for a rate (below 8000 Hz or NaN as for 8000 Hz), zeroed, and resets the
/// pre-delay position; smoothed values and the motion phase are kept. Allocates. [main-thread]
void reverb_lines_prepare(ReverbLineSet& set, float rate);

/// Zeroes every line, the comb damping states and the low cut, and makes the next frame take the size
/// and damping targets at once. Positions and other run-time values are kept. [audio-thread]
void reverb_lines_clear(ReverbLineSet& set) noexcept;

/// One stereo frame through one instance with the stage's smoothed mix. A set that was never prepared
/// passes its inputs unchanged. [audio-thread]
Stereo reverb_process(ReverbLineSet& set, float left, float right, const ReverbParams& params,
                      float mix) noexcept;

/// The reverb stage: three instances, the on/off mix and the pre-visuals blend.
class ReverbStage {
 public:
  /// Prepares the three instances for a rate and takes the smoothing coefficient. Allocates.
  /// [main-thread]
  void prepare(float sample_rate);

  /// Installs the block's controls and derives their per-sample quantities. [audio-thread]
  void set_controls(const ReverbControls& controls) noexcept;

  /// Runs one frame; `mix_mod` is the frame's modulation sum of the mix and `visual_out_level` the
  /// peak follower shared with the delay. Returns false when the stage is off and silent and the
  /// frame passed untouched. [audio-thread]
  bool process(Frame& frame, float mix_mod, float& visual_out_level) noexcept;

  /// Runs n frames exactly as n calls of `process` would; `visual_steps` (when not null) gives what the
  /// delay stage did to the visual peak follower in each frame, taken before the reverb's own step.
  /// [audio-thread]
  void process_frames(Frame* frames, const float* mix_mods, const float* visual_steps, std::size_t n,
                      float& visual_out_level) noexcept;

  const ReverbLineSet& line_set(std::size_t instance) const noexcept { return sets_[instance]; }
  bool active() const noexcept { return active_; }
  float smoothed_mix() const noexcept { return mix_; }
  float previs_level() const noexcept { return previs_; }

 private:
  std::size_t process_run(Frame* frames, const float* mix_mods, const float* visual_steps, std::size_t n,
                          float& visual_out_level) noexcept;

  std::array<ReverbLineSet, 3> sets_;
  ReverbControls controls_;
  ReverbParams params_ = reverb_params(ReverbControls{}, 44100.0f);
  float coef_ = level_coef_for(44100.0f);
  bool active_ = false;
  float mix_ = 0.0f;
  float previs_ = 1.0f;
};

}  // namespace qlr::fx
