#pragma once
// The tape delay: a stereo echo with a wobbling read head, a colour filter and diffusion in the loop,
// soft saturation, freeze, ping-pong, ducking and width, run as three instances.
//
// Each `DelayLineSet` writes its input plus the recirculated echo into two main lines of just over
// 3 s. The read head sits at the delay time (free, or a note value of the tempo), wobbles by up to 8 ms
// and reacts to a new time in one of two ways: TAPE glides the head with a time constant from 3 ms to
// 1.2 s (the inertia), bending the pitch of the echoes like a varying tape speed; CLEAN keeps the old
// time until the new one has been still for 100 ms (or 0.5 s have passed since the last change), then
// reads both heads and crossfades between them, linearly for tiny jumps and with equal power for large
// ones. The echo passes a state-variable colour filter (low-pass 400 Hz … 18 kHz below the control's
// middle, high-pass 20 Hz … 2 kHz above it) and two allpass diffusers per side, is scaled by the
// smoothed feedback (up to 115 %) and bounded by tanh before it is written back, so a self-oscillating
// loop saturates instead of growing. Freeze fades the input out and re-records the raw echo unchanged,
// holding the loop indefinitely. Ping-pong feeds the summed input to the left line and crosses the
// loop over on every pass. The wet signal is ducked by a peak follower of the dry input and narrowed
// by the width control before it is mixed in. `TapeDelayStage` owns the three instances (stereo pair,
// x and y, z), fades the mix on switching and blends the visual instances as far as the pre-visuals
// level says. Lines are allocated only by `delay_lines_prepare`; processing never allocates.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/fx/dsp.hpp"

namespace qlr::fx {

/// The block's delay controls.
struct DelayControls {
  bool on = false;     ///< already false while the insert chain is bypassed
  bool previs = true;  ///< the delay also feeds the visual channels
  float mix = 0.3f;
  float time = 350.0f;     ///< free time in milliseconds
  bool sync = true;        ///< use the note value of the tempo instead of `time`
  std::uint32_t den = 4;   ///< note division, 4 = a quarter note
  std::uint8_t note = 0;   ///< 0 straight, 1 triplet, 2 dotted
  float feedback = 0.35f;  ///< 0 … 1.15
  float width = 1.0f;
  float offset = 0.0f;  ///< right time = left time × (1 + offset), offset ±0.5
  float color = 0.42f;
  float diffusion = 0.0f;
  float duck = 0.0f;
  float mod_rate = 0.4f;    ///< wobble rate in Hz
  float mod_depth = 0.12f;  ///< wobble depth, 1 = 8 ms
  float inertia = 0.5f;
  bool pingpong = false;
  bool freeze = false;
  bool repitch = true;   ///< true TAPE, false CLEAN
  float tempo = 120.0f;  ///< beats per minute
};

/// The frame's modulation sums that reach the delay.
struct DelayMods {
  float time = 0.0f;  ///< the time is scaled by 2^sum, sum held to ±2
  float feedback = 0.0f;
  float mix = 0.0f;
  float diffusion = 0.0f;
};

/// The block's delay controls turned into per-sample quantities for one sample rate. Computed once
/// per block and shared by the three instances.
struct DelayParams {
  float delay_samples = 0.0f;   ///< the time in samples before modulation
  float right_factor = 1.0f;    ///< 1 + offset
  float wobble = 0.0f;          ///< wobble depth in samples
  float glide_coef = 0.0f;      ///< α: TAPE glide and wobble-depth smoothing
  std::uint32_t hold = 0;       ///< CLEAN: frames the target must be still
  std::uint32_t max_wait = 0;   ///< CLEAN: frames after which a moving target is taken anyway
  float crossfade_step = 1.0f;  ///< CLEAN crossfade progress per frame
  float wobble_step = 0.0f;     ///< wobble phase increment per frame
  SvfCoefs colour;              ///< the colour stage
  bool colour_highpass = false;
  float feedback = 0.0f;       ///< the control, before modulation and clamping
  float feedback_coef = 0.0f;  ///< 15 ms smoothing of the feedback amount
  float freeze = 0.0f;         ///< 1 frozen, 0 running
  float freeze_coef = 0.0f;    ///< 20 ms smoothing of the freeze amount
  float ramp_frames = 1.0f;    ///< 5 ms input ramp after a reset
  float diffusion = 0.0f;      ///< the control, before modulation and clamping
  float duck = 0.0f;
  float duck_release = 1.0f;  ///< per-frame decay of the ducking detector
  float width = 1.0f;
  bool pingpong = false;
  bool repitch = true;
};

/// Derives the per-sample quantities from the controls for a line set's sample rate. [audio-thread]
DelayParams delay_params(const DelayControls& controls, float sample_rate) noexcept;

/// The delay time in milliseconds the controls ask for, before the 1 … 2000 ms limit.
float delay_time_ms(const DelayControls& controls) noexcept;

/// Number of diffusers of one delay line set.
inline constexpr std::size_t kDelayDiffusers = 4;

/// One tape-delay instance: its lines and run-time values.
struct DelayLineSet {
  std::vector<float> main_left;
  std::vector<float> main_right;
  std::array<AllpassLine, kDelayDiffusers> diffusers;
  std::uint64_t write_pos = 0;
  std::uint32_t fade_count = 0;  ///< frames since the last reset, saturating; drives the input ramp
  bool started = false;          ///< run-time values initialised since the last reset

  std::array<float, 2> current_times{};  ///< delays the left and right heads read now, in samples
  std::array<float, 2> next_times{};     ///< delays a running crossfade leads to
  bool crossfading = false;
  float crossfade_pos = 0.0f;
  float crossfade_shape = 0.0f;  ///< 0 linear, 1 equal power
  std::array<float, 2> last_targets{};
  std::uint32_t stable_count = 0;  ///< frames since the targets last moved, saturating
  std::uint32_t since_switch = 0;  ///< frames since the last crossfade ended, saturating
  float wobble_depth = 0.0f;
  float feedback_level = 0.0f;
  float freeze_level = 0.0f;
  float duck_env = 0.0f;
  float wobble_phase = 0.0f;
  std::array<SvfState, 2> colour_states{};

  float sample_rate = 44100.0f;  ///< the rate the lines were sized for, at least 8000
};

/// Sizes the lines of a set for a rate (below 8000 Hz or NaN as for 8000 Hz) with zeroed samples and
/// resets its positions, fade counter and started flag. Allocates. [main-thread]
void delay_lines_prepare(DelayLineSet& set, float rate);

/// Zeroes both main lines, the diffusers, the colour states and the ducking detector; clears
/// `started` and the fade counter. Write positions are kept. [audio-thread]
void delay_lines_clear(DelayLineSet& set) noexcept;

/// One stereo frame through one instance with the stage's smoothed mix. A set that was never prepared
/// passes its inputs unchanged. [audio-thread]
Stereo delay_process(DelayLineSet& set, float left, float right, const DelayParams& params, float mix,
                     const DelayMods& mods) noexcept;

/// The delay stage: three instances, the on/off mix and the pre-visuals blend.
class TapeDelayStage {
 public:
  /// Prepares the three instances for a rate and takes the smoothing coefficient. Allocates.
  /// [main-thread]
  void prepare(float sample_rate);

  /// Installs the block's controls and derives their per-sample quantities. [audio-thread]
  void set_controls(const DelayControls& controls) noexcept;

  /// Runs one frame; `visual_out_level` is the peak follower shared with the reverb. [audio-thread]
  void process(Frame& frame, const DelayMods& mods, float& visual_out_level) noexcept;

  /// Runs n frames exactly as n calls of `process` would, frame i with mods[i]; visual_steps[i] says
  /// what frame i does to the visual peak follower, for `apply_visual_step`. [audio-thread]
  void process_frames(Frame* frames, const DelayMods* mods, std::size_t n, float* visual_steps) noexcept;

  const DelayLineSet& line_set(std::size_t instance) const noexcept { return sets_[instance]; }
  bool active() const noexcept { return active_; }
  float smoothed_mix() const noexcept { return mix_; }
  float previs_level() const noexcept { return previs_; }

 private:
  void process_run(Frame* frames, const DelayMods* mods, std::size_t n, float* visual_steps) noexcept;

  std::array<DelayLineSet, 3> sets_;
  DelayControls controls_;
  DelayParams params_ = delay_params(DelayControls{}, 44100.0f);
  float coef_ = level_coef_for(44100.0f);
  bool active_ = false;
  float mix_ = 0.0f;
  float previs_ = 1.0f;
};

}  // namespace qlr::fx
