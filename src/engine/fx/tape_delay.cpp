#include "engine/fx/tape_delay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qlr::fx {

namespace {

constexpr float kMainLineSeconds = 3.0279998779296875f;
constexpr std::array<float, kDelayDiffusers> kDiffuserLengths = {223.0f, 431.0f, 293.0f, 521.0f};
constexpr float kMaxFeedback = 1.15f;
constexpr float kStopMix = 0.0001f;
constexpr float kMoved = 0.001f;  // samples: a smaller change of a head time is no change
constexpr float kColourK = 1.414f;

void count_up(std::uint32_t& counter) noexcept {
  if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
}

float read_head(const std::vector<float>& line, std::uint64_t write_pos, float delay) noexcept {
  return read_behind(line.data(), line.size(), write_pos, delay);
}

}  // namespace

float delay_time_ms(const DelayControls& c) noexcept {
  if (!c.sync) return c.time;
  const float factor = c.note == 1 ? 2.0f / 3.0f : c.note == 2 ? 1.5f : 1.0f;
  return 240000.0f / safe_clamp(c.tempo, 20.0f, 999.0f) /
         static_cast<float>(std::max<std::uint32_t>(c.den, 1)) * factor;
}

DelayParams delay_params(const DelayControls& c, float sr) noexcept {
  DelayParams p;
  p.delay_samples = safe_clamp(delay_time_ms(c), 1.0f, 2000.0f) * 0.001f * sr;
  p.right_factor = 1.0f + safe_clamp(c.offset, -0.5f, 0.5f);
  p.wobble = safe_clamp(c.mod_depth, 0.0f, 1.0f) * 8.0f * 0.001f * sr;

  const float inertia = safe_clamp(c.inertia, 0.0f, 1.0f);
  p.glide_coef = 1.0f - std::exp(-1.0f / (std::pow(400.0f, inertia) * 0.003f * sr));
  p.hold = saturating_cast<std::uint32_t>(0.1f * sr);
  p.max_wait = saturating_cast<std::uint32_t>(0.5f * sr);
  p.crossfade_step = 1.0f / nan_max(std::pow(40.0f, inertia) * 0.01f * sr, 1.0f);
  p.wobble_step = safe_clamp(c.mod_rate, 0.0f, 12.0f) / sr;

  const float col = safe_clamp(c.color, 0.0f, 1.0f);
  const float fc =
      col < 0.5f ? 400.0f * std::pow(45.0f, 2.0f * col) : 20.0f * std::pow(100.0f, (col - 0.5f) * 2.0f);
  p.colour = svf_coefs(std::tan(kPi * safe_clamp(fc / sr, 0.0001f, 0.49f)), kColourK);
  p.colour_highpass = col >= 0.5f;

  p.feedback = c.feedback;
  p.feedback_coef = static_cast<float>(one_pole_coef(0.015, sr));
  p.freeze = c.freeze ? 1.0f : 0.0f;
  p.freeze_coef = static_cast<float>(one_pole_coef(0.02, sr));
  p.ramp_frames = 0.005f * sr;
  p.diffusion = c.diffusion;
  p.duck = safe_clamp(c.duck, 0.0f, 1.0f);
  p.duck_release = 1.0f - 2.5f / sr;
  p.width = safe_clamp(c.width, 0.0f, 1.0f);
  p.pingpong = c.pingpong;
  p.repitch = c.repitch;
  return p;
}

void delay_lines_prepare(DelayLineSet& set, float rate) {
  const float d = nan_max(rate, 8000.0f);
  set.sample_rate = d;
  const std::size_t main_size = saturating_cast<std::size_t>(kMainLineSeconds * d) + 8;
  set.main_left.assign(main_size, 0.0f);
  set.main_right.assign(main_size, 0.0f);
  const float ratio = d / 44100.0f;
  for (std::size_t i = 0; i < kDelayDiffusers; ++i) {
    const float delay = kDiffuserLengths[i] * ratio;
    set.diffusers[i] = make_allpass_line(saturating_cast<std::size_t>(delay) + 4, delay);
  }
  set.write_pos = 0;
  set.fade_count = 0;
  set.started = false;
}

void delay_lines_clear(DelayLineSet& set) noexcept {
  std::fill(set.main_left.begin(), set.main_left.end(), 0.0f);
  std::fill(set.main_right.begin(), set.main_right.end(), 0.0f);
  for (AllpassLine& ap : set.diffusers) std::fill(ap.buffer.begin(), ap.buffer.end(), 0.0f);
  set.colour_states = {};
  set.duck_env = 0.0f;
  set.started = false;
  set.fade_count = 0;
}

namespace {

// The two sines of the wobbling read head, left and right a quarter period apart.
struct WobbleSines {
  float left;
  float right;
};

// Advances a set's wobble oscillator by one frame and returns its new phase.
float advance_wobble(DelayLineSet& s, const DelayParams& p) noexcept {
  s.wobble_phase += p.wobble_step;
  if (s.wobble_phase >= 1.0f) s.wobble_phase -= 1.0f;
  return s.wobble_phase;
}

WobbleSines wobble_sines(float phase) noexcept {
  const float angle = kTwoPi * phase;
  return {std::sin(angle), std::sin(angle + kHalfPi)};
}

// One frame of a prepared set whose wobble oscillator has already moved on to give `sines`.
Stereo delay_frame(DelayLineSet& s, float left, float right, const DelayParams& p, float mix,
                   const DelayMods& mods, const WobbleSines& sines) noexcept {
  const std::size_t n = s.main_left.size();
  left = guard_sample(left);
  right = guard_sample(right);
  const float sr = s.sample_rate;
  const float head_max = static_cast<float>(n) - 4.0f;

  // Targets.
  float d = p.delay_samples;
  if (mods.time != 0.0f) d *= std::exp2(safe_clamp(mods.time, -2.0f, 2.0f));
  const float avail = static_cast<float>(n - 6) - p.wobble;
  const std::array<float, 2> target = {safe_clamp(d, 2.0f, avail),
                                       safe_clamp(d * p.right_factor, 2.0f, avail)};
  const float feedback_target = safe_clamp(p.feedback + mods.feedback, 0.0f, kMaxFeedback);

  if (!s.started) {
    s.current_times = target;
    s.last_targets = target;
    s.crossfading = false;
    s.stable_count = 0;
    s.since_switch = std::numeric_limits<std::uint32_t>::max();
    s.wobble_depth = p.wobble;
    s.feedback_level = feedback_target;
    s.freeze_level = p.freeze;
    s.started = true;
  }

  auto moved = [](const std::array<float, 2>& a, const std::array<float, 2>& b) {
    return std::fabs(a[0] - b[0]) > kMoved || std::fabs(a[1] - b[1]) > kMoved;
  };
  if (moved(target, s.last_targets)) {
    s.last_targets = target;
    s.stable_count = 0;
  } else {
    count_up(s.stable_count);
  }

  // Head movement: the gains of the old and the new head, and whether the new head is read.
  float g0 = 1.0f;
  float g1 = 0.0f;
  bool two_heads = false;
  bool just_switched = false;
  if (s.crossfading) {
    s.crossfade_pos += p.crossfade_step;
    if (s.crossfade_pos >= 1.0f) {
      s.current_times = s.next_times;
      s.crossfading = false;
      s.since_switch = 0;
      just_switched = true;
    } else {
      const float r = 0.5f - 0.5f * std::cos(kPi * s.crossfade_pos);
      const float theta = kHalfPi * r;
      g0 = (1.0f - r) + (std::cos(theta) - (1.0f - r)) * s.crossfade_shape;
      g1 = r + (std::sin(theta) - r) * s.crossfade_shape;
      two_heads = true;
    }
  }
  if (!s.crossfading) {
    if (!just_switched) count_up(s.since_switch);
    if (p.repitch) {
      for (std::size_t i = 0; i < 2; ++i) {
        s.current_times[i] += (target[i] - s.current_times[i]) * p.glide_coef;
      }
    } else if (moved(target, s.current_times) && (s.stable_count >= p.hold || s.since_switch >= p.max_wait)) {
      const float jump =
          std::max(std::fabs(target[0] - s.current_times[0]), std::fabs(target[1] - s.current_times[1]));
      s.next_times = target;
      s.crossfade_pos = 0.0f;
      s.crossfading = true;
      s.crossfade_shape = safe_clamp((jump / sr * 1000.0f - 0.5f) * 0.25f, 0.0f, 1.0f);
      two_heads = true;
    }
  }

  // Wobble.
  glide(s.wobble_depth, p.wobble, p.glide_coef);
  const std::array<float, 2> wobble = {sines.left * s.wobble_depth, sines.right * s.wobble_depth};

  // Read the heads: the raw echo.
  const std::array<const std::vector<float>*, 2> lines = {&s.main_left, &s.main_right};
  std::array<float, 2> tap;
  for (std::size_t i = 0; i < 2; ++i) {
    const float pos = safe_clamp(s.current_times[i] + wobble[i], 2.0f, head_max);
    tap[i] = read_head(*lines[i], s.write_pos, pos) * g0;
    if (two_heads) {
      const float next = safe_clamp(s.next_times[i] + (pos - s.current_times[i]), 2.0f, head_max);
      tap[i] += read_head(*lines[i], s.write_pos, next) * g1;
    }
  }

  // Colour, diffusion, saturating feedback and freeze.
  const float dif = safe_clamp(p.diffusion + mods.diffusion, 0.0f, 1.0f);
  glide(s.feedback_level, feedback_target, p.feedback_coef);
  glide(s.freeze_level, p.freeze, p.freeze_coef);
  if (std::fabs(p.freeze - s.freeze_level) <= 0.001f) s.freeze_level = p.freeze;
  std::array<float, 2> processed;
  std::array<float, 2> record;
  for (std::size_t i = 0; i < 2; ++i) {
    const float x = tap[i];
    const SvfOut o = svf_tick(s.colour_states[i], p.colour, x);
    const float coloured = p.colour_highpass ? x - p.colour.k * o.bp - o.lp : o.lp;
    const float diffused = allpass_tick(s.diffusers[2 * i + 1], allpass_tick(s.diffusers[2 * i], coloured));
    processed[i] = coloured + (diffused - coloured) * dif;
    const float fb = std::tanh(processed[i] * s.feedback_level);
    // Weighted so that a settled freeze re-records the raw echo exactly, pass after pass.
    record[i] = fb * (1.0f - s.freeze_level) + tap[i] * s.freeze_level;
  }

  // Write: the input ramps in over 5 ms after a reset and fades out under freeze.
  const float ramp = std::min(static_cast<float>(s.fade_count) / p.ramp_frames, 1.0f);
  count_up(s.fade_count);
  const float in = ramp * (1.0f - s.freeze_level);
  if (p.pingpong) {
    s.main_left[s.write_pos] = flush_denormal(record[1] + (left + right) * 0.5f * in);
    s.main_right[s.write_pos] = flush_denormal(record[0]);
  } else {
    s.main_left[s.write_pos] = flush_denormal(record[0] + left * in);
    s.main_right[s.write_pos] = flush_denormal(record[1] + right * in);
  }
  s.write_pos = s.write_pos + 1 == n ? 0 : s.write_pos + 1;

  const float wet_l = processed[0] * (1.0f - s.freeze_level) + tap[0] * s.freeze_level;
  const float wet_r = processed[1] * (1.0f - s.freeze_level) + tap[1] * s.freeze_level;

  // Ducking under the dry input.
  const float peak = std::max(std::fabs(left), std::fabs(right));
  if (peak > s.duck_env) {
    s.duck_env += (peak - s.duck_env) * 0.25f;
  } else {
    s.duck_env = flush_denormal(s.duck_env * p.duck_release);
  }
  const float duck = 1.0f - p.duck * std::min(s.duck_env, 1.0f);

  const float m = safe_clamp(mix, 0.0f, 1.0f);
  const float mid = (wet_l + wet_r) / 2.0f;
  const float side = (wet_l - wet_r) / 2.0f;
  return {left * (1.0f - m) + (mid + p.width * side) * m * duck,
          right * (1.0f - m) + (mid - p.width * side) * m * duck};
}

}  // namespace

Stereo delay_process(DelayLineSet& s, float left, float right, const DelayParams& p, float mix,
                     const DelayMods& mods) noexcept {
  if (s.main_left.size() < 16) return {left, right};
  const WobbleSines sines = wobble_sines(advance_wobble(s, p));
  return delay_frame(s, left, right, p, mix, mods, sines);
}

void TapeDelayStage::prepare(float sample_rate) {
  for (DelayLineSet& set : sets_) delay_lines_prepare(set, sample_rate);
  coef_ = level_coef_for(sample_rate);
  params_ = delay_params(controls_, sets_[0].sample_rate);
}

void TapeDelayStage::set_controls(const DelayControls& controls) noexcept {
  controls_ = controls;
  params_ = delay_params(controls_, sets_[0].sample_rate);
}

void TapeDelayStage::process(Frame& frame, const DelayMods& mods, float& visual_out_level) noexcept {
  float target = 0.0f;
  if (controls_.on) {
    if (!active_) {
      for (DelayLineSet& set : sets_) delay_lines_clear(set);
      mix_ = 0.0f;
      active_ = true;
    }
    target = safe_clamp(controls_.mix + mods.mix, 0.0f, 1.0f);
  } else {
    active_ = false;
    if (!(mix_ > kStopMix)) {
      visual_out_level *= 0.999f;
      return;
    }
  }
  glide(mix_, target, coef_);

  // The wobble oscillators of the three instances run in step (they start together and always move
  // together), so one frame's sines serve all of them.
  float wobble_phase = -1.0f;
  WobbleSines sines{};
  process_three_instances(frame, previs_, controls_.previs, coef_, visual_out_level,
                          [&](std::size_t i, float left, float right) {
                            DelayLineSet& s = sets_[i];
                            if (s.main_left.size() < 16) return Stereo{left, right};
                            const float phase = advance_wobble(s, params_);
                            if (phase != wobble_phase) {
                              wobble_phase = phase;
                              sines = wobble_sines(phase);
                            }
                            return delay_frame(s, left, right, params_, mix_, mods, sines);
                          });
}

}  // namespace qlr::fx
