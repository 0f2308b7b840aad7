/*
 * Each frame first moves the smoothed tilt and the per-channel low-pass states, then rebuilds
 * every channel from its low part and the remainder unless the tilt is neutral.
 */
#include "engine/fx/tone.hpp"

#include <cmath>

namespace qlr::fx {

float tone_coef_for(float sample_rate) noexcept {
  // 2π × 700 Hz; the exponential in double, rounded to single before the subtraction.
  return 1.0f - static_cast<float>(std::exp(-4398.22971502571 / static_cast<double>(sample_rate)));
}

void ToneStage::prepare(float sample_rate) noexcept {
  coef_ = level_coef_for(sample_rate);
  split_coef_ = tone_coef_for(sample_rate);
}

void ToneStage::process(Frame& frame) noexcept {
  glide(tilt_, safe_clamp(tone_, 0.0f, 1.0f), coef_);
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    glide(low_[ch], guard_sample(frame[ch]), split_coef_);
  }
  const float tilt = (tilt_ - 0.5f) * 2.0f;
  // The negated test also sends a NaN tilt down the bypass.
  if (!(std::fabs(tilt) > 0.001f)) return;
  // The power is recomputed only while the tilt glides: tilt_ 0.75 gives tilt 0.5 and gain
  // 10^0.15, about 1.41.
  if (tilt_ != gain_for_) {
    gain_for_ = tilt_;
    gain_ = std::pow(10.0f, 0.3f * tilt);
  }
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    const float x = guard_sample(frame[ch]);
    frame[ch] = (x - low_[ch]) * gain_ + low_[ch] / gain_;
  }
}

float apply_master_volume(Frame& frame, float level_mod) noexcept {
  if (level_mod == 0.0f) return 1.0f;
  const float v = safe_clamp(1.0f + level_mod, 0.0f, 2.0f);
  for (float& x : frame) x *= v;
  return v;
}

}  // namespace qlr::fx
