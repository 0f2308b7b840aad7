#include "engine/fx/tape_delay.hpp"

#include <algorithm>
#include <bit>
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

constexpr std::size_t kRun = kEffectRun;

// What the heads, the loop levels and the input gain of a set do in each frame of a run. None of it
// depends on the signal, so a run works it out before any sample moves.
struct RunControl {
  std::array<RunValues, 2> head;  // old-head delay per channel
  std::array<RunValues, 2> next;  // new-head delay per channel, where two heads are read
  RunValues g0;
  RunValues g1;
  std::array<bool, kRun> two_heads;
  RunValues dif;
  RunValues feedback;
  RunValues freeze;
  RunValues in;
  float nearest = 0.0f;  // the shortest delay any head reads in the run
};

// One frame of a set's control: targets, head movement, wobble, loop levels and input ramp.
void control_frame(DelayLineSet& s, const DelayParams& p, const DelayMods& mods, const WobbleSines& sines,
                   RunControl& c, std::size_t t) noexcept {
  const std::size_t n = s.main_left.size();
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

  // Wobble, and the delays the heads read.
  glide(s.wobble_depth, p.wobble, p.glide_coef);
  const std::array<float, 2> wobble = {sines.left * s.wobble_depth, sines.right * s.wobble_depth};
  for (std::size_t i = 0; i < 2; ++i) {
    const float pos = safe_clamp(s.current_times[i] + wobble[i], 2.0f, head_max);
    c.head[i][t] = pos;
    c.nearest = nan_min(c.nearest, pos);
    if (two_heads) {
      const float next = safe_clamp(s.next_times[i] + (pos - s.current_times[i]), 2.0f, head_max);
      c.next[i][t] = next;
      c.nearest = nan_min(c.nearest, next);
    }
  }
  c.g0[t] = g0;
  c.g1[t] = g1;
  c.two_heads[t] = two_heads;

  // Diffusion, saturating feedback and freeze.
  c.dif[t] = safe_clamp(p.diffusion + mods.diffusion, 0.0f, 1.0f);
  glide(s.feedback_level, feedback_target, p.feedback_coef);
  glide(s.freeze_level, p.freeze, p.freeze_coef);
  if (std::fabs(p.freeze - s.freeze_level) <= 0.001f) s.freeze_level = p.freeze;
  c.feedback[t] = s.feedback_level;
  c.freeze[t] = s.freeze_level;

  // The input ramps in over 5 ms after a reset and fades out under freeze.
  const float ramp = std::min(static_cast<float>(s.fade_count) / p.ramp_frames, 1.0f);
  count_up(s.fade_count);
  c.in[t] = ramp * (1.0f - s.freeze_level);
}

// Frames [t0, t1) of a set's signal path, in place: left and right come in guarded and leave as the
// outputs. Called with one frame at a time it is the frame-by-frame order; called for a whole run it
// takes each step through the run at once, which gives the same as long as no head reads a sample
// the run writes (every delay read is longer than the run).
void run_signal(DelayLineSet& s, float* left, float* right, std::size_t t0, std::size_t t1,
                const DelayParams& p, const float* mix, const RunControl& c) noexcept {
  const std::size_t n = s.main_left.size();
  const std::array<float*, 2> lines = {s.main_left.data(), s.main_right.data()};

  // Read the heads: the raw echo.
  std::array<RunValues, 2> tap;
  for (std::size_t t = t0; t < t1; ++t) {
    std::uint64_t w = s.write_pos + (t - t0);
    if (w >= n) w -= n;
    for (std::size_t i = 0; i < 2; ++i) {
      tap[i][t] = read_behind(lines[i], n, w, c.head[i][t]) * c.g0[t];
      if (c.two_heads[t]) tap[i][t] += read_behind(lines[i], n, w, c.next[i][t]) * c.g1[t];
    }
  }

  // Colour and diffusion.
  std::array<RunValues, 2> processed;
  for (std::size_t i = 0; i < 2; ++i) {
    RunValues coloured;
    RunValues diffused;
    SvfState& state = s.colour_states[i];
    for (std::size_t t = t0; t < t1; ++t) {
      const float x = tap[i][t];
      const SvfOut o = svf_tick(state, p.colour, x);
      coloured[t] = diffused[t] = p.colour_highpass ? x - p.colour.k * o.bp - o.lp : o.lp;
    }
    run_allpass(s.diffusers[2 * i], diffused.data() + t0, nullptr, t1 - t0);
    run_allpass(s.diffusers[2 * i + 1], diffused.data() + t0, nullptr, t1 - t0);
    for (std::size_t t = t0; t < t1; ++t)
      processed[i][t] = coloured[t] + (diffused[t] - coloured[t]) * c.dif[t];
  }

  for (std::size_t t = t0; t < t1; ++t) {
    // Saturating feedback and freeze, weighted so that a settled freeze re-records the raw echo
    // exactly, pass after pass.
    const float freeze = c.freeze[t];
    std::array<float, 2> record;
    for (std::size_t i = 0; i < 2; ++i) {
      const float fb = std::tanh(processed[i][t] * c.feedback[t]);
      record[i] = fb * (1.0f - freeze) + tap[i][t] * freeze;
    }
    const float l = left[t];
    const float r = right[t];
    const float in = c.in[t];
    if (p.pingpong) {
      s.main_left[s.write_pos] = flush_denormal(record[1] + (l + r) * 0.5f * in);
      s.main_right[s.write_pos] = flush_denormal(record[0]);
    } else {
      s.main_left[s.write_pos] = flush_denormal(record[0] + l * in);
      s.main_right[s.write_pos] = flush_denormal(record[1] + r * in);
    }
    s.write_pos = s.write_pos + 1 == n ? 0 : s.write_pos + 1;

    const float wet_l = processed[0][t] * (1.0f - freeze) + tap[0][t] * freeze;
    const float wet_r = processed[1][t] * (1.0f - freeze) + tap[1][t] * freeze;

    // Ducking under the dry input.
    const float peak = std::max(std::fabs(l), std::fabs(r));
    if (peak > s.duck_env) {
      s.duck_env += (peak - s.duck_env) * 0.25f;
    } else {
      s.duck_env = flush_denormal(s.duck_env * p.duck_release);
    }
    const float duck = 1.0f - p.duck * std::min(s.duck_env, 1.0f);

    const float m = safe_clamp(mix[t], 0.0f, 1.0f);
    const float mid = (wet_l + wet_r) / 2.0f;
    const float side = (wet_l - wet_r) / 2.0f;
    left[t] = l * (1.0f - m) + (mid + p.width * side) * m * duck;
    right[t] = r * (1.0f - m) + (mid - p.width * side) * m * duck;
  }
}

// The part of a set's state that the control moves: it never depends on the signal.
struct ControlState {
  std::size_t line_length;
  float sample_rate;
  bool started;
  std::array<float, 2> current_times;
  std::array<float, 2> next_times;
  bool crossfading;
  float crossfade_pos;
  float crossfade_shape;
  std::array<float, 2> last_targets;
  std::uint32_t stable_count;
  std::uint32_t since_switch;
  float wobble_depth;
  float feedback_level;
  float freeze_level;
  float wobble_phase;
  std::uint32_t fade_count;
};

ControlState control_state(const DelayLineSet& s) noexcept {
  return {s.main_left.size(), s.sample_rate,  s.started,       s.current_times,
          s.next_times,       s.crossfading,  s.crossfade_pos, s.crossfade_shape,
          s.last_targets,     s.stable_count, s.since_switch,  s.wobble_depth,
          s.feedback_level,   s.freeze_level, s.wobble_phase,  s.fade_count};
}

void take_control_state(DelayLineSet& s, const ControlState& c) noexcept {
  s.started = c.started;
  s.current_times = c.current_times;
  s.next_times = c.next_times;
  s.crossfading = c.crossfading;
  s.crossfade_pos = c.crossfade_pos;
  s.crossfade_shape = c.crossfade_shape;
  s.last_targets = c.last_targets;
  s.stable_count = c.stable_count;
  s.since_switch = c.since_switch;
  s.wobble_depth = c.wobble_depth;
  s.feedback_level = c.feedback_level;
  s.freeze_level = c.freeze_level;
  s.wobble_phase = c.wobble_phase;
  s.fade_count = c.fade_count;
}

// Bit for bit the same state (so that the same control steps give the same values).
bool same_control_state(const ControlState& a, const ControlState& b) noexcept {
  auto same = [](float x, float y) {
    return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
  };
  auto same2 = [&](const std::array<float, 2>& x, const std::array<float, 2>& y) {
    return same(x[0], y[0]) && same(x[1], y[1]);
  };
  return a.line_length == b.line_length && same(a.sample_rate, b.sample_rate) && a.started == b.started &&
         same2(a.current_times, b.current_times) && same2(a.next_times, b.next_times) &&
         a.crossfading == b.crossfading && same(a.crossfade_pos, b.crossfade_pos) &&
         same(a.crossfade_shape, b.crossfade_shape) && same2(a.last_targets, b.last_targets) &&
         a.stable_count == b.stable_count && a.since_switch == b.since_switch &&
         same(a.wobble_depth, b.wobble_depth) && same(a.feedback_level, b.feedback_level) &&
         same(a.freeze_level, b.freeze_level) && same(a.wobble_phase, b.wobble_phase) &&
         a.fade_count == b.fade_count;
}

// A run's control as one set worked it out, with the state it started from and the state it left.
// The three instances take the same parameters and modulation, start together and always move
// together, so another set that starts from the same state takes the same control.
struct SharedControl {
  bool valid = false;
  ControlState before;
  ControlState after;
  RunControl control;
};

// A run of n ≤ kRun frames of a prepared set in place, frame t with mods[t] and the smoothed mix
// mix[t].
void run_set(DelayLineSet& s, float* left, float* right, std::size_t n, const DelayParams& p,
             const float* mix, const DelayMods* mods, SharedControl& shared) noexcept {
  const ControlState before = control_state(s);
  if (shared.valid && same_control_state(before, shared.before)) {
    take_control_state(s, shared.after);
  } else {
    RunControl& c = shared.control;
    c.nearest = std::numeric_limits<float>::infinity();
    for (std::size_t t = 0; t < n; ++t) {
      const WobbleSines sines = wobble_sines(advance_wobble(s, p));
      control_frame(s, p, mods[t], sines, c, t);
    }
    shared.valid = true;
    shared.before = before;
    shared.after = control_state(s);
  }
  const RunControl& c = shared.control;
  for (std::size_t t = 0; t < n; ++t) {
    left[t] = guard_sample(left[t]);
    right[t] = guard_sample(right[t]);
  }
  if (c.nearest > static_cast<float>(n + 2)) {
    run_signal(s, left, right, 0, n, p, mix, c);
  } else {
    for (std::size_t t = 0; t < n; ++t) run_signal(s, left, right, t, t + 1, p, mix, c);
  }
}

}  // namespace

Stereo delay_process(DelayLineSet& s, float left, float right, const DelayParams& p, float mix,
                     const DelayMods& mods) noexcept {
  if (s.main_left.size() < 16) return {left, right};
  SharedControl shared;
  run_set(s, &left, &right, 1, p, &mix, &mods, shared);
  return {left, right};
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
  float step;
  process_run(&frame, &mods, 1, &step);
  apply_visual_step(visual_out_level, step);
}

void TapeDelayStage::process_frames(Frame* frames, const DelayMods* mods, std::size_t n,
                                    float* visual_steps) noexcept {
  for (std::size_t start = 0; start < n; start += kRun) {
    process_run(frames + start, mods + start, std::min(kRun, n - start), visual_steps + start);
  }
}

void TapeDelayStage::process_run(Frame* frames, const DelayMods* mods, std::size_t n,
                                 float* visual_steps) noexcept {
  RunValues mix;
  const std::size_t running = run_stage_mix(
      controls_.on, controls_.mix, kStopMix, coef_, active_, mix_, n,
      [&](std::size_t t) { return mods[t].mix; },
      [&] {
        for (DelayLineSet& set : sets_) delay_lines_clear(set);
      },
      mix.data());

  ThreeInstanceRun run;
  run.take(frames, running, previs_, controls_.previs, coef_);
  SharedControl shared;
  for (std::size_t i = 0; i < sets_.size(); ++i) {
    // A set that was never prepared passes its inputs unchanged.
    if (running == 0 || sets_[i].main_left.size() < 16) continue;
    const std::array<float*, 2> sides = run.sides(i);
    run_set(sets_[i], sides[0], sides[1], running, params_, mix.data(), mods, shared);
  }
  for (std::size_t t = 0; t < n; ++t) {
    if (t >= running) {
      visual_steps[t] = kVisualDecay;
      continue;
    }
    run.give(frames[t], t);
    visual_steps[t] = visual_peak(frames[t]);
  }
}

}  // namespace qlr::fx
