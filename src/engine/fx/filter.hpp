#pragma once
// The filter stage: twelve kinds on all five channels, switched only through silence.
//
// The stage runs one kind at a time on every channel of the frame and crossfades between the dry and
// the filtered signal with a wet level L. Switching on clears every state and fades L in with the 15 ms
// one-pole; switching off fades L out while the filter keeps running, and below 0.0001 the stage stops
// and passes the frame untouched. A new kind is never swapped in under a sounding filter: L first falls
// three times as fast to 0.02, the states are cleared, the new kind becomes active and L fades back in,
// so a change of kind is always a short dip and never a click. Cutoff (exponential modulation, held to
// 20 Hz … 0.45 × rate) and resonance (0.5 … 10) glide with the same one-pole. The state-variable kinds
// are zero-delay-feedback trapezoidal stages (one or two in series), the ladder kinds a tanh-driven
// cascade of one-poles with feedback from the last stage, the combs a feedback comb on an 8192-sample
// line per channel, and "Formant" three parallel band-passes that slide through a five-vowel table on a
// logarithmic cutoff scale. All memory is allocated at construction; processing never allocates.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/fx/dsp.hpp"

namespace qlr::fx {

/// The filter kinds, in the order of the "filter-kind" choice.
enum class FilterType : std::uint8_t {
  kLp12 = 0,        ///< "LP 12"
  kHp12 = 1,        ///< "HP 12"
  kBp12 = 2,        ///< "BP 12"
  kLp24 = 3,        ///< "LP 24"
  kHp24 = 4,        ///< "HP 24"
  kNotch = 5,       ///< "Notch"
  kPeak12 = 6,      ///< "Peak 12"
  kLadderLp24 = 7,  ///< "Ladder LP 24"
  kAcid18 = 8,      ///< "Acid 18"
  kCombPlus = 9,    ///< "Comb +"
  kCombMinus = 10,  ///< "Comb −"
  kFormant = 11,    ///< "Formant"
};

/// The kind a stored byte selects: 12 and above behave as "LP 12".
FilterType filter_type_from_byte(std::uint8_t kind) noexcept;

/// The block's filter controls.
struct FilterControls {
  bool on = false;         ///< already false while the insert chain is bypassed
  std::uint8_t kind = 0;   ///< choice index 0 … 11
  float cutoff = 2000.0f;  ///< Hz
  float res = 0.71f;       ///< resonance, 0.5 … 10 where used
};

/// The frame's modulation sums that reach the filter.
struct FilterMods {
  float cutoff = 0.0f;     ///< the target is 2^(4 × sum) × cutoff: ±1 moves four octaves
  float resonance = 0.0f;  ///< the target is resonance + 5 × sum
};

/// Length of each comb line in samples.
inline constexpr std::size_t kCombFilterLineLength = 8192;

/// One channel's feedback comb line.
struct CombFilterLine {
  std::vector<float> samples;
  std::uint64_t write_pos = 0;
};

/// One sample of a feedback comb: y = x + line(delay) × feedback is written and returned scaled by
/// 1 − 0.35 |feedback|. The delay is held to 2 … n − 2 samples; the line must hold at least 4.
float comb_filter_tick(CombFilterLine& line, float x, float delay, float feedback) noexcept;

/// One formant of the "Formant" kind.
struct FormantBand {
  float frequency;
  float gain;
};

/// The three formants for a cutoff: 200 Hz … 4000 Hz sweep the vowel table logarithmically.
std::array<FormantBand, 3> formant_bands(float cutoff) noexcept;

/// The filter stage and its state.
class FilterStage {
 public:
  FilterStage();

  /// Takes the sample rate (used as given; at least 45 Hz so that 0.45 × rate ≥ 20). [main-thread]
  void prepare(float sample_rate) noexcept;

  /// Installs the block's controls. [audio-thread]
  void set_controls(const FilterControls& controls) noexcept { controls_ = controls; }

  /// Filters all five channels of one frame. [audio-thread]
  void process(Frame& frame, const FilterMods& mods) noexcept;

  float wet_level() const noexcept { return wet_; }
  FilterType active_kind() const noexcept { return active_; }
  float cutoff() const noexcept { return cutoff_; }
  float resonance() const noexcept { return resonance_; }

 private:
  void clear_svf() noexcept;
  void clear_all() noexcept;
  void fade_for_new_kind(FilterType wanted) noexcept;
  void run_kind(Frame& frame) noexcept;

  FilterControls controls_;
  float sample_rate_ = 44100.0f;
  float coef_ = level_coef_for(44100.0f);

  float wet_ = 0.0f;
  FilterType active_ = FilterType::kLp12;
  float cutoff_ = 2000.0f;
  float resonance_ = 0.7f;

  std::array<std::array<SvfState, kChannels>, 2> svf_{};
  std::array<std::array<float, 4>, kChannels> ladder_{};
  std::array<std::array<SvfState, 3>, kChannels> formant_{};
  std::array<CombFilterLine, kChannels> combs_;
  std::array<TanCache, 3> tan_;  // the main cutoff's and the formants' coefficients
};

}  // namespace qlr::fx
