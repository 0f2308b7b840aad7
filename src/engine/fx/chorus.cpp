/*
 * Mixes each frame with three swept, interpolated reads of its own recent past. A frame is written
 * into the lines first, then the phase advances and yields six taps, and the smoothed mix sets the
 * dry and wet gains that both the stereo pair and the visual channels use. The fill count links
 * the switch to the mix: clearing resets it, and the mix target stays 0 until it has grown far
 * enough.
 */
#include "engine/fx/chorus.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qlr::fx {

namespace {

constexpr std::size_t kVoices = 3;
constexpr std::array<float, kVoices> kPhaseOffsets = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f};
constexpr std::array<float, kVoices> kDepthFactors = {1.0f, 1.13f, 1.26f};
constexpr float kWetGain = 1.15f;
constexpr float kStopMix = 0.0001f;
constexpr float kVisualReadLevel = 0.001f;

}  // namespace

ChorusStage::ChorusStage() {
  for (std::vector<float>& line : lines_) line.assign(kChorusLineLength, 0.0f);
}

void ChorusStage::prepare(float sample_rate) noexcept {
  sample_rate_ = sample_rate;
  coef_ = level_coef_for(sample_rate);
}

void ChorusStage::chorus_lines_clear() noexcept {
  for (std::vector<float>& line : lines_) std::fill(line.begin(), line.end(), 0.0f);
  write_pos_ = 0;
  fill_count_ = 0;
  phase_ = 0.0f;
}

void ChorusStage::process(Frame& frame, const ChorusMods& mods) noexcept {
  // Off and faded out, the frame passes untouched and the lines are no longer written, so what
  // they hold goes stale; the clear at the next switch-on removes it.
  if (!controls_.on && mix_ <= kStopMix) {
    active_ = false;
    return;
  }
  // 2^0 is exactly 1: an unmodulated rate needs no power.
  const float rate_factor = mods.rate == 0.0f ? 1.0f : std::exp2(2.0f * mods.rate);
  const float rate = safe_clamp(rate_factor * controls_.rate, 0.01f, 12.0f);
  const float depth_target = safe_clamp(controls_.depth + mods.depth, 0.0f, 1.0f);
  // A switch-on clears the lines before the mix target looks at how much signal they hold, so the
  // first 21 ms after it pass the input exactly.
  if (controls_.on && !active_) {
    chorus_lines_clear();
    depth_ = depth_target;
    mix_ = 0.0f;
  }
  active_ = controls_.on;

  constexpr std::size_t n = kChorusLineLength;
  float mix_target = 0.0f;
  if (controls_.on) {
    // At 44.1 kHz this is about 926 samples. The longest read is 12 ms + 6 ms × 1.26 = 19.56 ms at
    // full depth, so it stays within what has been written.
    const std::uint64_t needed =
        std::min<std::uint64_t>(n - 4, saturating_cast<std::uint64_t>(0.021f * sample_rate_));
    if (fill_count_ >= needed) mix_target = safe_clamp(controls_.mix + mods.mix, 0.0f, 1.0f);
  }
  glide(depth_, depth_target, coef_);
  glide(mix_, mix_target, coef_);

  guard_frame(frame);
  for (std::size_t ch = 0; ch < kChannels; ++ch) lines_[ch][write_pos_] = frame[ch];

  phase_ += rate / sample_rate_;
  // One subtraction is enough, as the rate is held to 12 Hz and a step is far below 1.
  if (phase_ >= 1.0f) phase_ -= 1.0f;

  const float centre = 0.012f * sample_rate_;
  // Depth 0 still sweeps by 1 ms; depth 0.5 gives 3.5 ms, which the third voice widens to 4.41 ms.
  const float sweep = (0.005f * depth_ + 0.001f) * sample_rate_;
  // The five lines share their length and write position, so a delay gives one tap for all of them.
  std::array<LineTap, kVoices> left_taps;
  std::array<LineTap, kVoices> right_taps;
  for (std::size_t v = 0; v < kVoices; ++v) {
    const float angle = kTwoPi * (phase_ + kPhaseOffsets[v]);
    const float m = sweep * kDepthFactors[v];
    left_taps[v] = ring_tap(n, write_pos_, centre + m * std::sin(angle));
    right_taps[v] = ring_tap(n, write_pos_, centre + m * std::sin(angle + kHalfPi));
  }

  // The mix settles, and with it the crossfade gains.
  if (!(mix_ == gains_mix_)) {
    // gains_mix_ starts at -1, which the smoothed mix never takes, so the first frame to get here
    // computes the gains.
    gains_mix_ = mix_;
    dry_gain_ = std::cos(kHalfPi * mix_);
    wet_gain_ = std::sin(kHalfPi * mix_);
  }
  const float gd = dry_gain_;
  const float gw = wet_gain_;
  auto chorused = [&](std::size_t ch, const std::array<LineTap, kVoices>& taps) {
    float sum = 0.0f;
    for (const LineTap& t : taps) sum += read_tap(lines_[ch].data(), t);
    return frame[ch] * gd + (sum / static_cast<float>(kVoices)) * gw * kWetGain;
  };
  const float left = chorused(kLeft, left_taps);
  const float right = chorused(kRight, right_taps);
  frame[kLeft] = left;
  frame[kRight] = right;

  glide(previs_, controls_.previs ? 1.0f : 0.0f, coef_);
  if (previs_ > kVisualReadLevel) {
    for (std::size_t ch = kX; ch < kChannels; ++ch) {
      const float value = frame[ch];
      frame[ch] = value + (chorused(ch, left_taps) - value) * previs_;
    }
  }

  write_pos_ = (write_pos_ + 1) % n;
  // Holds at the maximum, since wrapping to 0 would pull the mix target down again.
  if (fill_count_ < std::numeric_limits<std::uint64_t>::max()) ++fill_count_;
}

}  // namespace qlr::fx
