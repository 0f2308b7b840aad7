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

// One damped comb; `keep` is 1 − damp.
inline float comb_tick(CombLine& c, float x, float feedback, float damp, float keep) noexcept {
  float* const buffer = c.buffer.data();
  const std::uint64_t pos = c.pos;
  const float y = buffer[pos];
  const float store = flush_denormal(y * keep + c.store * damp);
  c.store = store;
  buffer[pos] = flush_denormal(x + store * feedback);
  c.pos = pos + 1 == c.buffer.size() ? 0 : pos + 1;
  return y;
}

// The read offsets of the two moving allpasses of each side.
struct Motion {
  std::array<float, 2> left{};
  std::array<float, 2> right{};
};

// Advances a set's motion oscillator by one frame and returns its new phase.
float advance_motion(ReverbLineSet& s) noexcept {
  s.motion_phase += kMotionHz / s.sample_rate;
  if (s.motion_phase >= 1.0f) s.motion_phase -= 1.0f;
  return s.motion_phase;
}

Motion motion_offsets(float phase, const ReverbParams& p) noexcept {
  Motion m;
  if (p.motion_depth != 0.0f) {
    const float D = p.motion_depth;
    const float theta = kTwoPi * phase;
    m.left = {D * std::sin(theta), 0.7f * D * std::cos(1.31f * theta)};
    m.right = {D * std::cos(theta), 0.7f * D * std::cos(1.31f * theta + 1.0f)};
  }
  return m;
}

// One frame of a prepared set whose motion oscillator has already moved on to give `motion`.
Stereo reverb_frame(ReverbLineSet& s, float left, float right, const ReverbParams& p, const ReverbGains& g,
                    const Motion& motion) noexcept {
  left = guard_sample(left);
  right = guard_sample(right);

  // Pre-delay: both lines share their length and position, so they share the read.
  const std::size_t pn = s.predelay_left.size();
  const float target = nan_min(p.predelay_samples, static_cast<float>(pn) - 2.0f);
  glide(s.predelay_smoothed, target, kPredelayGlide);
  s.predelay_left[s.predelay_pos] = left;
  s.predelay_right[s.predelay_pos] = right;
  const LineTap tap = tap_behind(pn, s.predelay_pos, nan_max(s.predelay_smoothed, 1.0f));
  const float delayed_l = read_tap(s.predelay_left.data(), tap);
  const float delayed_r = read_tap(s.predelay_right.data(), tap);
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

  const float feedback = s.feedback_smoothed;
  const float damp = s.damp_smoothed;
  const float keep = 1.0f - damp;
  float sum_l = 0.0f;
  float sum_r = 0.0f;
  for (std::size_t i = 0; i < kReverbCombs; ++i) {
    sum_l += comb_tick(s.combs_left[i], x, feedback, damp, keep);
    sum_r += comb_tick(s.combs_right[i], x, feedback, damp, keep);
  }

  // Motion: the first two allpasses of each side move.
  for (std::size_t i = 0; i < kReverbAllpasses; ++i) {
    sum_l = allpass_tick(s.allpasses_left[i], sum_l, i < 2 ? motion.left[i] : 0.0f);
    sum_r = allpass_tick(s.allpasses_right[i], sum_r, i < 2 ? motion.right[i] : 0.0f);
  }

  // Low cut on the wet signal.
  s.lowcut_states[0] = flush_denormal(s.lowcut_states[0] + (sum_l - s.lowcut_states[0]) * p.lowcut_coef);
  s.lowcut_states[1] = flush_denormal(s.lowcut_states[1] + (sum_r - s.lowcut_states[1]) * p.lowcut_coef);
  const float h_l = sum_l - s.lowcut_states[0];
  const float h_r = sum_r - s.lowcut_states[1];

  return {left * g.dry + g.wet1 * h_l + g.wet2 * h_r, right * g.dry + g.wet1 * h_r + g.wet2 * h_l};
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
  const Motion motion = motion_offsets(advance_motion(s), p);
  return reverb_frame(s, left, right, p, reverb_gains(mix, p.width), motion);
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

  // The three instances share the mix, and their motion oscillators run in step (they start
  // together and always move together), so one frame's sines serve all of them.
  const ReverbGains gains = reverb_gains(mix_, params_.width);
  float motion_phase = -1.0f;
  Motion motion;
  process_three_instances(frame, previs_, controls_.previs, coef_, visual_out_level,
                          [&](std::size_t i, float left, float right) {
                            ReverbLineSet& s = sets_[i];
                            if (s.combs_left[0].buffer.empty()) return Stereo{left, right};
                            const float phase = advance_motion(s);
                            if (phase != motion_phase) {
                              motion_phase = phase;
                              motion = motion_offsets(phase, params_);
                            }
                            return reverb_frame(s, left, right, params_, gains, motion);
                          });
  return true;
}

}  // namespace qlr::fx
