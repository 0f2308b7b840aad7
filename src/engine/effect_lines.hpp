#pragma once
// The delay lines of the reverb and tape-delay instances, sized for one sample rate.
//
// Line lengths are tabled in samples at 44100 Hz and scaled by max(rate, 8000) / 44100. Preparing a
// set for a rate replaces every line with a new zeroed one; it allocates, so it runs at
// initialisation only, never while blocks render. The effects' run-time values (smoothed
// parameters, modulation phases) live with the effect units and survive a preparation.

#include <array>
#include <cstdint>
#include <vector>

namespace qlr::engine {

/// A feedback comb of the reverb: its line, write position and damping state.
struct CombLine {
  std::vector<float> buffer;
  std::uint64_t pos = 0;
  float store = 0.0f;
};

/// An allpass (or diffuser) line: its line, write position and nominal delay in samples.
struct AllpassLine {
  std::vector<float> buffer;
  std::uint64_t pos = 0;
  float delay = 0.0f;
};

/// Length tables at 44100 Hz.
inline constexpr std::array<std::uint32_t, 8> REVERB_COMB_LENGTHS{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
inline constexpr std::array<std::uint32_t, 4> REVERB_ALLPASS_LENGTHS{556, 441, 341, 225};
inline constexpr std::array<std::uint32_t, 2> REVERB_DIFFUSER_LENGTHS{142, 107};
inline constexpr std::array<std::uint32_t, 4> DELAY_DIFFUSER_LENGTHS{223, 431, 293, 521};
/// Added to the right-hand combs and allpasses before scaling.
inline constexpr std::uint32_t REVERB_STEREO_SPREAD = 23;
/// Seconds of the longest tape delay, as the single-precision value the line size is taken from.
inline constexpr float DELAY_MAIN_SECONDS = 3.0279998779296875f;

/// The lines of one reverb instance.
struct ReverbLineSet {
  std::vector<CombLine> combs_left;
  std::vector<CombLine> combs_right;
  std::vector<AllpassLine> allpasses_left;
  std::vector<AllpassLine> allpasses_right;
  std::vector<AllpassLine> diffusers;
  std::vector<float> predelay_left;
  std::vector<float> predelay_right;
  std::uint64_t predelay_pos = 0;
  float sample_rate = 44100.0f;  ///< the rate the lines were sized for, at least 8000
};

/// The lines of one tape-delay instance.
struct DelayLineSet {
  std::vector<float> main_left;
  std::vector<float> main_right;
  std::vector<AllpassLine> diffusers;
  std::uint64_t write_pos = 0;
  std::uint32_t fade_count = 0;  ///< samples since preparation, saturating
  bool started = false;          ///< false until the set's first block set up its smoothed values
  float sample_rate = 44100.0f;  ///< the rate the lines were sized for, at least 8000
};

/// Line-list builders; `ratio` is the rate's ratio to 44100 Hz.
std::vector<CombLine> comb_lines_from_table(const std::uint32_t* lengths, std::size_t count, double ratio);
std::vector<CombLine> comb_lines_from_table_spread(const std::uint32_t* lengths, std::size_t count, double ratio);
std::vector<AllpassLine> allpass_lines_from_table(const std::uint32_t* lengths, std::size_t count, double ratio);
std::vector<AllpassLine> allpass_lines_from_table_spread(const std::uint32_t* lengths, std::size_t count,
                                                         double ratio);
std::vector<AllpassLine> diffuser_lines_from_table(const std::uint32_t* lengths, std::size_t count, float ratio);

/// Sizes every line of a reverb instance for `rate` and zeroes it. [main-thread]
void reverb_lines_prepare(ReverbLineSet& set, float rate);
/// Sizes every line of a tape-delay instance for `rate`, zeroes it and restarts its fade. [main-thread]
void delay_lines_prepare(DelayLineSet& set, float rate);

}  // namespace qlr::engine
