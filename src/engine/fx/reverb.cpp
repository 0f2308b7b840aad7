#include "engine/fx/reverb.hpp"

#include <algorithm>
#include <cmath>

namespace qlr::fx {

namespace {

constexpr std::array<float, kReverbCombs> kCombLengths = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<float, kReverbAllpasses> kAllpassLengths = {556, 441, 341, 225};
constexpr std::array<float, kReverbDiffusers> kDiffuserLengths = {142, 107};
constexpr float kStereoSpread = 23.0f;
constexpr float kInputGain = 0.015f;
constexpr float kMotionHz = 0.45f;
constexpr float kPredelayGlide = 0.004f;
constexpr float kStopMix = 0.0001f;

float predelay_target_samples(float ms, float sr) noexcept {
  return nan_max(safe_clamp(ms, 0.0f, 200.0f) * 0.001f * sr, 1.0f);
}

template <std::size_t N>
void build_combs(std::array<CombLine, N>& combs, const std::array<float, N>& lengths, float spread,
                 double ratio) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t size = saturating_cast<std::size_t>(static_cast<double>(lengths[i] + spread) * ratio);
    combs[i].buffer.assign(std::max<std::size_t>(size, 4), 0.0f);
    combs[i].pos = 0;
    combs[i].store = 0.0f;
  }
}

// Allpass lines hold their nominal delay, room for the motion sweep and a guard of 4 samples.
template <std::size_t N>
void build_allpasses(std::array<AllpassLine, N>& lines, const std::array<float, N>& lengths, float spread,
                     double ratio, std::size_t sweep_room) {
  for (std::size_t i = 0; i < N; ++i) {
    const float delay = static_cast<float>(static_cast<double>(lengths[i] + spread) * ratio);
    lines[i] = make_allpass_line(saturating_cast<std::size_t>(delay) + sweep_room + 4, delay);
  }
}

float comb_tick(CombLine& c, float x, float feedback, float damp) noexcept {
  const float y = c.buffer[c.pos];
  c.store = flush_denormal(y * (1.0f - damp) + c.store * damp);
  c.buffer[c.pos] = flush_denormal(x + c.store * feedback);
  c.pos = c.pos + 1 == c.buffer.size() ? 0 : c.pos + 1;
  return y;
}

}  // namespace

ReverbParams reverb_params(const ReverbControls& c, float sr) noexcept {
  ReverbParams p;
  p.predelay_samples = predelay_target_samples(c.predelay, sr);
  p.feedback = 0.7f + 0.28f * safe_clamp(c.size, 0.0f, 1.0f);
  p.damp = 0.4f * safe_clamp(c.damp, 0.0f, 1.0f);
  p.motion_depth = safe_clamp(c.move, 0.0f, 1.0f) * 9.0f * sr / 44100.0f;
  p.lowcut_coef = 1.0f - std::exp(-kTwoPi * safe_clamp(c.lowcut, 20.0f, 1000.0f) / sr);
  p.width = safe_clamp(c.width, 0.0f, 1.0f);
  p.smooth_coef = static_cast<float>(one_pole_coef(0.015, sr));
  return p;
}

ReverbGains reverb_gains(float mix, float width) noexcept {
  const float m = safe_clamp(mix, 0.0f, 1.0f);
  const float w = safe_clamp(width, 0.0f, 1.0f);
  return {(0.5f * w + 0.5f) * m, 0.5f * (1.0f - w) * m, 1.0f - m};
}

void reverb_lines_prepare(ReverbLineSet& set, float rate) {
  const float r = nan_max(rate, 8000.0f);
  set.sample_rate = r;
  const float ratio_f = r / 44100.0f;
  const double ratio = ratio_f;
  const std::size_t sweep_room = saturating_cast<std::size_t>(9.0f * ratio_f);
  build_combs(set.combs_left, kCombLengths, 0.0f, ratio);
  build_combs(set.combs_right, kCombLengths, kStereoSpread, ratio);
  build_allpasses(set.allpasses_left, kAllpassLengths, 0.0f, ratio, sweep_room);
  build_allpasses(set.allpasses_right, kAllpassLengths, kStereoSpread, ratio, sweep_room);
  build_allpasses(set.diffusers, kDiffuserLengths, 0.0f, ratio, sweep_room);
  const std::size_t predelay_size = saturating_cast<std::size_t>(0.2f * r) + 4;
  set.predelay_left.assign(predelay_size, 0.0f);
  set.predelay_right.assign(predelay_size, 0.0f);
  set.predelay_pos = 0;
}

void reverb_lines_clear(ReverbLineSet& set) noexcept {
  auto zero = [](std::vector<float>& v) { std::fill(v.begin(), v.end(), 0.0f); };
  for (CombLine& c : set.combs_left) zero(c.buffer), c.store = 0.0f;
  for (CombLine& c : set.combs_right) zero(c.buffer), c.store = 0.0f;
  for (AllpassLine& a : set.allpasses_left) zero(a.buffer);
  for (AllpassLine& a : set.allpasses_right) zero(a.buffer);
  for (AllpassLine& a : set.diffusers) zero(a.buffer);
  zero(set.predelay_left);
  zero(set.predelay_right);
  set.lowcut_states = {};
  set.feedback_smoothed = -1.0f;
}

Stereo reverb_process(ReverbLineSet& s, float left, float right, const ReverbParams& p, float mix) noexcept {
  if (s.combs_left[0].buffer.empty()) return {left, right};
  left = guard_sample(left);
  right = guard_sample(right);
  const float sr = s.sample_rate;

  // Pre-delay.
  const std::size_t pn = s.predelay_left.size();
  const float target = nan_min(p.predelay_samples, static_cast<float>(pn) - 2.0f);
  glide(s.predelay_smoothed, target, kPredelayGlide);
  s.predelay_left[s.predelay_pos] = left;
  s.predelay_right[s.predelay_pos] = right;
  const float behind = nan_max(s.predelay_smoothed, 1.0f);
  const float delayed_l = read_behind(s.predelay_left.data(), pn, s.predelay_pos, behind);
  const float delayed_r = read_behind(s.predelay_right.data(), pn, s.predelay_pos, behind);
  s.predelay_pos = s.predelay_pos + 1 == pn ? 0 : s.predelay_pos + 1;

  float x = (delayed_l + delayed_r) * kInputGain;
  for (AllpassLine& d : s.diffusers) x = allpass_tick(d, x);

  // Room size and damping.
  if (s.feedback_smoothed < 0.0f) {
    s.feedback_smoothed = p.feedback;
    s.damp_smoothed = p.damp;
  }
  glide(s.feedback_smoothed, p.feedback, p.smooth_coef);
  glide(s.damp_smoothed, p.damp, p.smooth_coef);

  float sum_l = 0.0f;
  float sum_r = 0.0f;
  for (CombLine& c : s.combs_left) sum_l += comb_tick(c, x, s.feedback_smoothed, s.damp_smoothed);
  for (CombLine& c : s.combs_right) sum_r += comb_tick(c, x, s.feedback_smoothed, s.damp_smoothed);

  // Motion: the first two allpasses of each side move.
  s.motion_phase += kMotionHz / sr;
  if (s.motion_phase >= 1.0f) s.motion_phase -= 1.0f;
  std::array<float, 2> offset_l{};
  std::array<float, 2> offset_r{};
  if (p.motion_depth != 0.0f) {
    const float D = p.motion_depth;
    const float theta = kTwoPi * s.motion_phase;
    offset_l = {D * std::sin(theta), 0.7f * D * std::cos(1.31f * theta)};
    offset_r = {D * std::cos(theta), 0.7f * D * std::cos(1.31f * theta + 1.0f)};
  }
  for (std::size_t i = 0; i < kReverbAllpasses; ++i) {
    sum_l = allpass_tick(s.allpasses_left[i], sum_l, i < 2 ? offset_l[i] : 0.0f);
    sum_r = allpass_tick(s.allpasses_right[i], sum_r, i < 2 ? offset_r[i] : 0.0f);
  }

  // Low cut on the wet signal.
  s.lowcut_states[0] = flush_denormal(s.lowcut_states[0] + (sum_l - s.lowcut_states[0]) * p.lowcut_coef);
  s.lowcut_states[1] = flush_denormal(s.lowcut_states[1] + (sum_r - s.lowcut_states[1]) * p.lowcut_coef);
  const float h_l = sum_l - s.lowcut_states[0];
  const float h_r = sum_r - s.lowcut_states[1];

  const ReverbGains g = reverb_gains(mix, p.width);
  return {left * g.dry + g.wet1 * h_l + g.wet2 * h_r, right * g.dry + g.wet1 * h_r + g.wet2 * h_l};
}

void ReverbStage::prepare(float sample_rate) {
  for (ReverbLineSet& set : sets_) reverb_lines_prepare(set, sample_rate);
  coef_ = level_coef_for(sample_rate);
  params_ = reverb_params(controls_, sets_[0].sample_rate);
}

void ReverbStage::set_controls(const ReverbControls& controls) noexcept {
  controls_ = controls;
  params_ = reverb_params(controls_, sets_[0].sample_rate);
}

bool ReverbStage::process(Frame& frame, float mix_mod, float& visual_out_level) noexcept {
  float target = 0.0f;
  if (controls_.on) {
    if (!active_) {
      for (ReverbLineSet& set : sets_) reverb_lines_clear(set);
      sets_[0].predelay_smoothed = predelay_target_samples(controls_.predelay, sets_[0].sample_rate);
      mix_ = 0.0f;
      active_ = true;
    }
    target = safe_clamp(controls_.mix + mix_mod, 0.0f, 1.0f);
  } else {
    active_ = false;
    if (!(mix_ > kStopMix)) return false;
  }
  glide(mix_, target, coef_);

  process_three_instances(frame, previs_, controls_.previs, coef_, visual_out_level,
                          [&](std::size_t i, float left, float right) {
                            return reverb_process(sets_[i], left, right, params_, mix_);
                          });
  return true;
}

}  // namespace qlr::fx
