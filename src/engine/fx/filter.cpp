/*
 * Filters each frame with the kind in active_ and crossfades the result with the guarded input by
 * wet_. The fade hides every switch: turning on raises wet_ from silence, turning off lowers it,
 * and a new kind is swapped in only once wet_ is nearly 0, with all filter states cleared at that
 * moment. Cutoff and resonance glide towards their modulated, clamped targets before the kind
 * runs, so the coefficients follow the smoothed values. Each channel has its own state, while the
 * coefficients are shared by all five.
 */
#include "engine/fx/filter.hpp"

#include <algorithm>
#include <cmath>

namespace qlr::fx {

namespace {

constexpr float kSilentWet = 0.0001f;  // below this the filtered path counts as silent
constexpr float kSwitchWet = 0.02f;    // a kind change swaps the kind once the path is this quiet
constexpr float kMinCutoff = 20.0f;
// Keeps the argument of the tangent at 0.45 π, about 1.41, or less: below π/2, where the tangent
// would blow up and then turn negative.
constexpr float kMaxCutoffRatio = 0.45f;  // of the sample rate
constexpr float kMinRes = 0.5f;
constexpr float kMaxRes = 10.0f;
constexpr float kMaxCombDelay = 8000.0f;

// Formant frequencies (Hz) of the five vowels, and the gains of the three formants.
constexpr std::array<std::array<float, 3>, 5> kVowels = {{
    {650.0f, 1080.0f, 2650.0f},
    {400.0f, 1700.0f, 2600.0f},
    {290.0f, 1870.0f, 2800.0f},
    {400.0f, 800.0f, 2600.0f},
    {350.0f, 600.0f, 2700.0f},
}};
constexpr std::array<float, 3> kFormantGains = {1.0f, 0.63f, 0.35f};
constexpr float kLn20 = 2.9957323f;

// Output of one state-variable stage in the mode the kind asks for.
float svf_mode(FilterType kind, const SvfOut& o, float x, float k) noexcept {
  // The high-pass is x − k bp − lp. Adding the low-pass to it gives the notch, x − k bp, and
  // subtracting it from the low-pass gives the peak, 2 lp + k bp − x.
  switch (kind) {
    case FilterType::kHp12:
    case FilterType::kHp24:
      return x - k * o.bp - o.lp;
    case FilterType::kBp12:
      return o.bp;
    case FilterType::kNotch:
      return x - k * o.bp;
    case FilterType::kPeak12:
      return 2.0f * o.lp + k * o.bp - x;
    default:
      return o.lp;
  }
}

}  // namespace

// A byte above kFormant falls back to kLp12, so an out-of-range control still selects a kind.
FilterType filter_type_from_byte(std::uint8_t kind) noexcept {
  return kind <= static_cast<std::uint8_t>(FilterType::kFormant) ? static_cast<FilterType>(kind)
                                                                 : FilterType::kLp12;
}

float comb_filter_tick(CombFilterLine& line, float x, float delay, float feedback) noexcept {
  const std::size_t n = line.samples.size();
  const float nf = static_cast<float>(n);
  // The read comes before the write, and the distance is held to 2 … n − 2 to stay inside the
  // line.
  const float delayed =
      read_behind(line.samples.data(), n, line.write_pos, safe_clamp(delay, 2.0f, nf - 2.0f));
  const float y = x + delayed * feedback;
  line.samples[line.write_pos] = flush_denormal(y);
  line.write_pos = line.write_pos + 1 == n ? 0 : line.write_pos + 1;
  // The level correction applies to the output alone; the line keeps the full y, so the decay
  // depends on the feedback only. Feedback 0.98 scales the output by 0.657.
  return y * (1.0f - 0.35f * std::fabs(feedback));
}

std::array<FormantBand, 3> formant_bands(float cutoff) noexcept {
  // Maps 200 … 4000 Hz logarithmically to 0 … 4 across the vowels: about 894 Hz, halfway on that
  // scale, gives 2, the third row. The floor of 0.001 keeps the logarithm defined for a cutoff of
  // 0 or less.
  const float t = safe_clamp(std::log(nan_max(cutoff / 200.0f, 0.001f)) / kLn20, 0.0f, 1.0f) * 4.0f;
  // Capped at 3 so that row i + 1 exists; t = 4 then gives i = 3 and f = 1, exactly the last
  // vowel.
  const std::size_t i = std::min(saturating_cast<std::size_t>(t), std::size_t{3});
  const float f = t - static_cast<float>(i);
  std::array<FormantBand, 3> bands{};
  for (std::size_t j = 0; j < 3; ++j) {
    bands[j] = {kVowels[i][j] * (1.0f - f) + kVowels[i + 1][j] * f, kFormantGains[j]};
  }
  return bands;
}

FilterStage::FilterStage() {
  for (CombFilterLine& line : combs_) line.samples.assign(kCombFilterLineLength, 0.0f);
}

void FilterStage::prepare(float sample_rate) noexcept {
  sample_rate_ = sample_rate;
  coef_ = level_coef_for(sample_rate);
}

void FilterStage::clear_svf() noexcept { svf_ = {}; }

void FilterStage::clear_all() noexcept {
  svf_ = {};
  ladder_ = {};
  formant_ = {};
  for (CombFilterLine& line : combs_) {
    std::fill(line.samples.begin(), line.samples.end(), 0.0f);
    line.write_pos = 0;
  }
}

void FilterStage::fade_for_new_kind(FilterType wanted) noexcept {
  // Fades out at three times the usual step, and the cap at 1 stops wet_ from overshooting below
  // 0. The caller takes its ordinary branch again once active_ equals the wanted kind, so wet_
  // then rises from at most 0.02.
  wet_ += (0.0f - wet_) * std::min(3.0f * coef_, 1.0f);
  if (wet_ <= kSwitchWet) {
    clear_all();
    active_ = wanted;
  }
}

void FilterStage::process(Frame& frame, const FilterMods& mods) noexcept {
  const FilterType wanted = filter_type_from_byte(controls_.kind);
  if (controls_.on) {
    if (wet_ <= kSilentWet) {
      // Starting from silence takes the wanted kind at once, with no fade. At 44.1 kHz coef_ is
      // about 0.0015, so a single step lifts wet_ past kSilentWet and the lines are not cleared
      // again on the next frame.
      clear_all();
      active_ = wanted;
      wet_ += (1.0f - wet_) * coef_;
    } else if (wanted != active_) {
      fade_for_new_kind(wanted);
    } else {
      wet_ += (1.0f - wet_) * coef_;
    }
  } else {
    if (wet_ <= kSilentWet) {
      // Off and silent: the smoothed values wait at the controls, so that switching on starts there.
      // The jump takes the clamped cutoff, which keeps the smoothed value finite for any control.
      wet_ = 0.0f;
      cutoff_ = safe_clamp(controls_.cutoff, kMinCutoff, kMaxCutoffRatio * sample_rate_);
      resonance_ = safe_clamp(controls_.res, kMinRes, kMaxRes);
      active_ = wanted;
      // The other states can wait, because switching on from here goes through clear_all; calling
      // that instead would zero all comb lines on every idle frame.
      clear_svf();
      return;
    }
    if (wanted != active_) {
      fade_for_new_kind(wanted);
    } else {
      wet_ += (0.0f - wet_) * coef_;
    }
  }

  // 2^0 is exactly 1: an unmodulated cutoff needs no power.
  const float cutoff_factor = mods.cutoff == 0.0f ? 1.0f : std::exp2(4.0f * mods.cutoff);
  // A modulation sum of 1 is four octaves: 0.25 turns 1000 Hz into 2000 Hz.
  const float cutoff_target =
      safe_clamp(cutoff_factor * controls_.cutoff, kMinCutoff, kMaxCutoffRatio * sample_rate_);
  cutoff_ += (cutoff_target - cutoff_) * coef_;
  const float res_target = safe_clamp(5.0f * mods.resonance + controls_.res, kMinRes, kMaxRes);
  resonance_ += (res_target - resonance_) * coef_;

  guard_frame(frame);
  // Copied after the guard, so the crossfade cannot bring a non-finite input sample back.
  const Frame dry = frame;
  run_kind(frame);
  for (std::size_t ch = 0; ch < kChannels; ++ch) frame[ch] = dry[ch] + (frame[ch] - dry[ch]) * wet_;
}

void FilterStage::run_kind(Frame& frame) noexcept {
  // Resonance 0.5 … 10 becomes 0 … 1. The switch below goes by active_, not by the control, so the
  // old kind keeps sounding while it fades out.
  const float r = safe_clamp((resonance_ - kMinRes) / 9.5f, 0.0f, 1.0f);
  switch (active_) {
    case FilterType::kLadderLp24:
    case FilterType::kAcid18: {
      const bool ladder = active_ == FilterType::kLadderLp24;
      const std::size_t stages = ladder ? 4 : 3;
      const float K = (ladder ? 4.2f : 4.6f) * r;
      const float D = 1.0f + (ladder ? 0.8f : 2.2f) * r;
      const float g = tan_[0](kPi * cutoff_ / sample_rate_);
      const float G = g / (1.0f + g);
      // Makes up for the level lost to the feedback: 1 at r = 0, and for the ladder at r = 1,
      // where K is 4.2 and D is 1.8, about 2.31.
      const float makeup = (1.0f + K / 2.0f) / std::sqrt(D);
      for (std::size_t ch = 0; ch < kChannels; ++ch) {
        std::array<float, 4>& s = ladder_[ch];
        // The feedback uses the last stage's state from the previous frame, and tanh keeps the
        // input of the stages within ±1 however strong it gets.
        float in = std::tanh((frame[ch] - K * s[stages - 1]) * D);
        for (std::size_t i = 0; i < stages; ++i) {
          // A trapezoidal one-pole step: y is the output, y + v the next state, and y feeds the
          // following stage.
          const float v = (in - s[i]) * G;
          const float y = s[i] + v;
          s[i] = flush_denormal(y + v);
          in = y;
        }
        frame[ch] = in * makeup;
      }
      return;
    }
    case FilterType::kCombPlus:
    case FilterType::kCombMinus: {
      // The delay is one period of the cutoff: 441 Hz at 44.1 kHz gives 100 samples. Positive
      // feedback peaks at multiples of 441 Hz, negative feedback at odd multiples of 220.5 Hz.
      const float delay = safe_clamp(sample_rate_ / nan_max(cutoff_, kMinCutoff), 2.0f, kMaxCombDelay);
      const float sign = active_ == FilterType::kCombPlus ? 1.0f : -1.0f;
      // Runs from 0.55 to 0.98 in magnitude, staying below 1 so that the comb decays.
      const float feedback = (0.43f * r + 0.55f) * sign;
      for (std::size_t ch = 0; ch < kChannels; ++ch) {
        frame[ch] = comb_filter_tick(combs_[ch], frame[ch], delay, feedback);
      }
      return;
    }
    case FilterType::kFormant: {
      const std::array<FormantBand, 3> bands = formant_bands(cutoff_);
      const float k = 1.0f / (4.0f + 10.0f * r);
      std::array<SvfCoefs, 3> coefs;
      for (std::size_t b = 0; b < 3; ++b) {
        // Formants are fixed in Hz, so at low sample rates the upper ones need the same cap as the
        // cutoff.
        const float fc = nan_min(bands[b].frequency, kMaxCutoffRatio * sample_rate_);
        coefs[b] = svf_coefs(tan_[b](kPi * fc / sample_rate_), k);
      }
      for (std::size_t ch = 0; ch < kChannels; ++ch) {
        float sum = 0.0f;
        for (std::size_t b = 0; b < 3; ++b) {
          sum += bands[b].gain * svf_tick(formant_[ch][b], coefs[b], frame[ch]).bp;
        }
        frame[ch] = 1.4f * sum;
      }
      return;
    }
    default: {
      // The resonance is held to at least 0.5, so k lies between 0.1 and 2.
      const float k = 1.0f / resonance_;
      const SvfCoefs c = svf_coefs(tan_[0](kPi * cutoff_ / sample_rate_), k);
      const bool two_stages = active_ == FilterType::kLp24 || active_ == FilterType::kHp24;
      for (std::size_t ch = 0; ch < kChannels; ++ch) {
        const float x = frame[ch];
        float y = svf_mode(active_, svf_tick(svf_[0][ch], c, x), x, k);
        // The steeper kinds feed the first stage's output through a second one with the same
        // coefficients but its own state.
        if (two_stages) y = svf_mode(active_, svf_tick(svf_[1][ch], c, y), y, k);
        frame[ch] = y;
      }
      return;
    }
  }
}

}  // namespace qlr::fx
