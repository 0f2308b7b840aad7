#include "engine/fx/reverb.hpp"

#include <emmintrin.h>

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

constexpr std::size_t kRun = kEffectRun;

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

// The motion offsets of a run, frame by frame, as the last set worked them out. The three instances'
// oscillators run in step (they start together and always move together), so a set whose phase is the
// one already seen takes the offsets without working out the sines again.
struct RunMotion {
  std::size_t frames = 0;  // how many frames have offsets
  RunValues phase;
  std::array<float, kRun> left0, left1, right0, right1;
};

// Moves a set's motion oscillator through a run of n frames and fills in the offsets.
void run_motion(ReverbLineSet& s, const ReverbParams& p, RunMotion& m, std::size_t n) noexcept {
  for (std::size_t t = 0; t < n; ++t) {
    const float phase = advance_motion(s);
    if (t >= m.frames || phase != m.phase[t]) {
      m.phase[t] = phase;
      const Motion o = motion_offsets(phase, p);
      m.left0[t] = o.left[0];
      m.left1[t] = o.left[1];
      m.right0[t] = o.right[0];
      m.right1[t] = o.right[1];
    }
  }
  m.frames = std::max(m.frames, n);
}

// One frame of a damped comb; `keep` is 1 − damp.
inline float comb_tick(CombLine& c, float x, float feedback, float damp, float keep) noexcept {
  float* const line = c.buffer.data();
  const std::uint64_t pos = c.pos;
  const float y = line[pos];
  const float store = flush_denormal(y * keep + c.store * damp);
  c.store = store;
  line[pos] = flush_denormal(x + store * feedback);
  c.pos = pos + 1 == c.buffer.size() ? 0 : pos + 1;
  return y;
}

// n frames through a side's eight damped combs, which all take x; sum[t] gathers their outputs in comb
// order. Each comb: y = line[pos]; store = y (1 − damp) + store × damp; line[pos] = x + store × feedback.
// Four combs go side by side, over stretches of frames in which none of their positions wraps.
void run_combs_wide(std::array<CombLine, kReverbCombs>& combs, const float* x, const float* feedback,
                    const float* damp, const float* keep, float* sum, std::size_t n) noexcept {
  static_assert(kReverbCombs % 4 == 0);
  for (std::size_t g = 0; g < kReverbCombs; g += 4) {
    CombLine* const c = &combs[g];
    std::array<std::size_t, 4> pos;
    std::array<std::size_t, 4> len;
    for (std::size_t k = 0; k < 4; ++k) {
      pos[k] = c[k].pos;
      len[k] = c[k].buffer.size();
    }
    __m128 store = _mm_setr_ps(c[0].store, c[1].store, c[2].store, c[3].store);
    std::size_t t = 0;
    while (t < n) {
      std::size_t stretch = n - t;
      for (std::size_t k = 0; k < 4; ++k) stretch = std::min(stretch, len[k] - pos[k]);
      float* const l0 = c[0].buffer.data() + pos[0];
      float* const l1 = c[1].buffer.data() + pos[1];
      float* const l2 = c[2].buffer.data() + pos[2];
      float* const l3 = c[3].buffer.data() + pos[3];
      for (std::size_t u = 0; u < stretch; ++u, ++t) {
        const float y0 = l0[u];
        const float y1 = l1[u];
        const float y2 = l2[u];
        const float y3 = l3[u];
        const __m128 y = _mm_setr_ps(y0, y1, y2, y3);
        store = flush_denormals(
            _mm_add_ps(_mm_mul_ps(y, _mm_set1_ps(keep[t])), _mm_mul_ps(store, _mm_set1_ps(damp[t]))));
        const __m128 written =
            flush_denormals(_mm_add_ps(_mm_set1_ps(x[t]), _mm_mul_ps(store, _mm_set1_ps(feedback[t]))));
        alignas(16) float out[4];
        _mm_store_ps(out, written);
        l0[u] = out[0];
        l1[u] = out[1];
        l2[u] = out[2];
        l3[u] = out[3];
        sum[t] = (((sum[t] + y0) + y1) + y2) + y3;
      }
      for (std::size_t k = 0; k < 4; ++k) {
        pos[k] += stretch;
        if (pos[k] == len[k]) pos[k] = 0;
      }
    }
    alignas(16) float stores[4];
    _mm_store_ps(stores, store);
    for (std::size_t k = 0; k < 4; ++k) {
      c[k].pos = pos[k];
      c[k].store = stores[k];
    }
  }
}

inline void run_combs(std::array<CombLine, kReverbCombs>& combs, const float* x, const float* feedback,
                      const float* damp, const float* keep, float* sum, std::size_t n) noexcept {
  if (n >= 4) {
    run_combs_wide(combs, x, feedback, damp, keep, sum, n);
    return;
  }
  // Too few frames to pay for setting up the lanes: comb after comb, frame by frame.
  for (std::size_t t = 0; t < n; ++t) {
    float s = sum[t];
    for (CombLine& c : combs) s += comb_tick(c, x[t], feedback[t], damp[t], keep[t]);
    sum[t] = s;
  }
}

// A run of n ≤ kRun frames of a prepared set in place: left and right come in as the inputs and leave
// as the outputs. `gains` gives each frame's mix.
void run_set(ReverbLineSet& s, float* left, float* right, std::size_t n, const ReverbParams& p,
             const ReverbGains* gains, RunMotion& motion) noexcept {
  run_motion(s, p, motion, n);

  // Pre-delay, frame by frame: a short pre-delay reads what the same run wrote. Both lines share their
  // length and position, so they share the read.
  RunValues x;
  const std::size_t pn = s.predelay_left.size();
  const float target = nan_min(p.predelay_samples, static_cast<float>(pn) - 2.0f);
  for (std::size_t t = 0; t < n; ++t) {
    const float l = guard_sample(left[t]);
    const float r = guard_sample(right[t]);
    left[t] = l;
    right[t] = r;
    glide(s.predelay_smoothed, target, kPredelayGlide);
    s.predelay_left[s.predelay_pos] = l;
    s.predelay_right[s.predelay_pos] = r;
    const LineTap tap = tap_behind(pn, s.predelay_pos, nan_max(s.predelay_smoothed, 1.0f));
    const float delayed_l = read_tap(s.predelay_left.data(), tap);
    const float delayed_r = read_tap(s.predelay_right.data(), tap);
    s.predelay_pos = s.predelay_pos + 1 == pn ? 0 : s.predelay_pos + 1;
    x[t] = (delayed_l + delayed_r) * kInputGain;
  }
  for (AllpassLine& d : s.diffusers) run_allpass(d, x.data(), nullptr, n);

  // Room size and damping.
  RunValues feedback;
  RunValues damp;
  RunValues keep;
  for (std::size_t t = 0; t < n; ++t) {
    if (s.feedback_smoothed < 0.0f) {
      s.feedback_smoothed = p.feedback;
      s.damp_smoothed = p.damp;
    }
    glide(s.feedback_smoothed, p.feedback, p.smooth_coef);
    glide(s.damp_smoothed, p.damp, p.smooth_coef);
    feedback[t] = s.feedback_smoothed;
    damp[t] = s.damp_smoothed;
    keep[t] = 1.0f - s.damp_smoothed;
  }

  RunValues sum_l;
  RunValues sum_r;
  std::fill_n(sum_l.begin(), n, 0.0f);
  std::fill_n(sum_r.begin(), n, 0.0f);
  run_combs(s.combs_left, x.data(), feedback.data(), damp.data(), keep.data(), sum_l.data(), n);
  run_combs(s.combs_right, x.data(), feedback.data(), damp.data(), keep.data(), sum_r.data(), n);

  // Motion: the first two allpasses of each side move.
  const bool moving = p.motion_depth != 0.0f;
  const std::array<const float*, kReverbAllpasses> offsets_l = {moving ? motion.left0.data() : nullptr,
                                                                moving ? motion.left1.data() : nullptr};
  const std::array<const float*, kReverbAllpasses> offsets_r = {moving ? motion.right0.data() : nullptr,
                                                                moving ? motion.right1.data() : nullptr};
  for (std::size_t i = 0; i < kReverbAllpasses; ++i) {
    run_allpass(s.allpasses_left[i], sum_l.data(), offsets_l[i], n);
    run_allpass(s.allpasses_right[i], sum_r.data(), offsets_r[i], n);
  }

  // Low cut on the wet signal, and the mix.
  for (std::size_t t = 0; t < n; ++t) {
    s.lowcut_states[0] = flush_denormal(s.lowcut_states[0] + (sum_l[t] - s.lowcut_states[0]) * p.lowcut_coef);
    s.lowcut_states[1] = flush_denormal(s.lowcut_states[1] + (sum_r[t] - s.lowcut_states[1]) * p.lowcut_coef);
    const float h_l = sum_l[t] - s.lowcut_states[0];
    const float h_r = sum_r[t] - s.lowcut_states[1];
    const ReverbGains& g = gains[t];
    const float l = left[t];
    const float r = right[t];
    left[t] = l * g.dry + g.wet1 * h_l + g.wet2 * h_r;
    right[t] = r * g.dry + g.wet1 * h_r + g.wet2 * h_l;
  }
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
  const ReverbGains gains = reverb_gains(mix, p.width);
  RunMotion motion;
  run_set(s, &left, &right, 1, p, &gains, motion);
  return {left, right};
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
  return process_run(&frame, &mix_mod, nullptr, 1, visual_out_level) == 1;
}

void ReverbStage::process_frames(Frame* frames, const float* mix_mods, const float* visual_steps,
                                 std::size_t n, float& visual_out_level) noexcept {
  for (std::size_t start = 0; start < n; start += kRun) {
    const std::size_t len = std::min(kRun, n - start);
    process_run(frames + start, mix_mods + start, visual_steps ? visual_steps + start : nullptr, len,
                visual_out_level);
  }
}

std::size_t ReverbStage::process_run(Frame* frames, const float* mix_mods, const float* visual_steps,
                                     std::size_t n, float& visual_out_level) noexcept {
  RunValues mix;
  const std::size_t running = run_stage_mix(
      controls_.on, controls_.mix, kStopMix, coef_, active_, mix_, n,
      [&](std::size_t t) { return mix_mods[t]; },
      [&] {
        for (ReverbLineSet& set : sets_) reverb_lines_clear(set);
        sets_[0].predelay_smoothed = predelay_target_samples(controls_.predelay, sets_[0].sample_rate);
      },
      mix.data());

  ThreeInstanceRun run;
  run.take(frames, running, previs_, controls_.previs, coef_);
  std::array<ReverbGains, kRun> gains;
  for (std::size_t t = 0; t < running; ++t) gains[t] = reverb_gains(mix[t], params_.width);
  RunMotion motion;
  for (std::size_t i = 0; i < sets_.size(); ++i) {
    // A set that was never prepared passes its inputs unchanged.
    if (running == 0 || sets_[i].combs_left[0].buffer.empty()) continue;
    const std::array<float*, 2> sides = run.sides(i);
    run_set(sets_[i], sides[0], sides[1], running, params_, gains.data(), motion);
  }

  // Every frame in order: the channels leave, and the visual peak follower takes the delay's step,
  // then the reverb's.
  for (std::size_t t = 0; t < n; ++t) {
    if (visual_steps) apply_visual_step(visual_out_level, visual_steps[t]);
    if (t >= running) continue;
    run.give(frames[t], t);
    follow_visual_level(visual_out_level, frames[t]);
  }
  return running;
}

}  // namespace qlr::fx
