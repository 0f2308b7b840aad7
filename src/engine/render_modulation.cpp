// Stages 1 to 8 of one output frame, in the order of the render:
//   1. the glide of the QUICK fixed frequencies
//   2. LFOs (sources 1-3), with the rate and depth sums of the previous frame
//   3. the global envelopes ENV 2, 3, 4, 1 (sources 4-7)
//   4. note values and smoothed controllers (sources 8-13)
//   5. the modulation matrix: 103 sums; the LFO and envelope sums are kept for the next frame
//   6. VIVA drift and 7. pitch bend ratios
//   8. per-oscillator modulation blocks

#include <algorithm>
#include <cmath>

#include "common/numeric.hpp"
#include "engine/random.hpp"
#include "engine/render_stages.hpp"
#include "engine/synth_engine.hpp"

namespace qlr::engine {

namespace {

// ---- 1. fixed-frequency glide -------------------------------------------------------------------

void step_fixed_pitch(SynthEngine& e) noexcept {
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    FixedPitch& fp = e.fixed_pitch[o];
    const OscConfig& r = e.quick_set[o];
    const bool allowed = e.fixed_mode || r.fixed;
    if (r.frequency_override) {
      const double v = *r.frequency_override;
      if (std::isnan(fp.last_target) || v != fp.last_target) {
        fp.last_target = v;
        fp.log2_target = std::log2(nan_max(v, 0.001));
        fp.settled = false;
      }
      if (!fp.settled) {
        if (allowed && fp.was_allowed && !std::isnan(fp.log2_now) &&
            std::fabs(fp.log2_target - fp.log2_now) >= 1e-6) {
          fp.log2_now += (fp.log2_target - fp.log2_now) * e.smoothing_coef;
          fp.hz_now = std::exp2(fp.log2_now);
        } else {
          fp.log2_now = fp.log2_target;
          fp.hz_now = v;
          fp.settled = true;
        }
      }
    } else if (!std::isnan(fp.last_target)) {
      fp.last_target = std::numeric_limits<double>::quiet_NaN();
      fp.log2_now = std::numeric_limits<double>::quiet_NaN();
      fp.settled = true;
    }
    fp.was_allowed = allowed;
  }
}

// ---- 2. LFOs --------------------------------------------------------------------------------------

/// The LFO rate knob's skewed scale, 0.02 to 20 Hz: position = ((rate - 0.02) / 19.98)^(2^-1.2).
constexpr float LFO_RATE_MIN = 0.02f;
constexpr float LFO_RATE_SPAN = 19.98f;
constexpr float LFO_SKEW = 0.43527526f;
constexpr float LFO_UNSKEW = 2.2973969f;
constexpr float LFO_WAVETABLE_HZ = 30.0f;

float lfo_shape(std::uint8_t shape, float p, float held) noexcept {
  switch (shape) {
    case 1:
      return 1.0f - 4.0f * std::fabs(p - 0.5f);
    case 2:
      return 2.0f * p - 1.0f;
    case 3:
      return p < 0.5f ? 1.0f : -1.0f;
    case 4:
      return held;
    default:
      return std::sin(6.2831855f * p);
  }
}

void step_lfos(SynthEngine& e) noexcept {
  const double rate_div = nan_max(static_cast<double>(e.sample_rate), 1.0);
  for (std::size_t l = 0; l < LFO_COUNT; ++l) {
    const LfoControls& c = e.controls.lfos[l];
    if (!c.on) {
      e.mod_source_values[l] = 0.0f;
      continue;
    }
    float rate = c.rate;
    if (c.sync) {
      const float beats = nan_max(e.controls.tempo, 1.0f) / 60.0f * c.note_factor;
      rate = static_cast<float>(c.den) * beats / (4.0f * static_cast<float>(c.num < 1 ? 1 : c.num));
    }
    const float m = e.kept_mod_sums[l];
    if (m != 0.0f) {
      float n = std::pow((safe_clamp(rate, LFO_RATE_MIN, 20.0f) - LFO_RATE_MIN) / LFO_RATE_SPAN, LFO_SKEW);
      n = safe_clamp(n + m, 0.0f, 1.0f);
      rate = std::pow(n, LFO_UNSKEW) * LFO_RATE_SPAN + LFO_RATE_MIN;
    }
    const double old_phase = e.lfo_phases[l];
    double phase = old_phase + static_cast<double>(rate) / rate_div;
    if (phase >= 1.0) {
      phase -= 1.0;
      e.lfo_held[l] = lcg_bipolar(e.mod_random);
    }
    // A rate that is not a number must not freeze the LFO at NaN forever.
    if (!std::isfinite(phase)) phase = 0.0;
    e.lfo_phases[l] = phase;
    const bool wrapped = old_phase > phase;

    const double x = static_cast<double>(c.phase) + old_phase;
    const auto p = static_cast<float>(x - std::trunc(x));
    float v = lfo_shape(c.shape, p, e.lfo_held[l]);
    const std::uint8_t mode = e.lfo_modes[l];
    if (mode == 4) {
      if (const WavetableBank* bank = e.lfo_banks[l].get()) {
        const std::size_t frames = bank->frames.size();
        const MipChoice choice = mip_choice(LFO_WAVETABLE_HZ, e.sample_rate);
        if (frames == 1) {
          v = read_mip(bank->frames[0], p, choice);
        } else if (frames >= 2) {
          const double pos =
              static_cast<double>(frames - 1) * static_cast<double>(safe_clamp(c.morph, 0.0f, 1.0f));
          std::size_t i = saturating_cast<std::uint32_t>(pos);
          if (i > frames - 2) i = frames - 2;
          const float a = read_mip(bank->frames[i], p, choice);
          const float b = read_mip(bank->frames[i + 1], p, choice);
          v = a + (b - a) * static_cast<float>(pos - static_cast<double>(i));
        }
      }
    } else if (mode != 0) {
      v = lfo_chaos_value(e, l, rate, wrapped, e.sample_rate);
    }
    if (c.invert) v = -v;
    e.mod_source_values[l] = v * safe_clamp(1.0f + e.kept_mod_sums[3 + l], 0.0f, 2.0f);
  }
}

// ---- 3./4. envelopes, note values, controllers -------------------------------------------------

void step_global_envelopes(SynthEngine& e) noexcept {
  for (std::size_t n = 1; n < ENVELOPE_COUNT; ++n) {
    const float level = envelope_step(e.global_envelopes[n], e.envelope_timings[n]);
    const float depth = safe_clamp(1.0f + e.kept_mod_sums[6 + n - 1], 0.0f, 2.0f);
    e.mod_source_values[3 + n - 1] = e.controls.envelopes[n].on ? level * depth : 0.0f;
  }
  e.mod_source_values[6] = envelope_step(e.global_envelopes[0], e.envelope_timings[0]);
}

void smooth_controller(float& value, float target, float coef) noexcept {
  if (value == target) return;
  const float next = value + (target - value) * coef;
  value = (next == value || std::fabs(target - next) < 0.0001f) ? target : next;
}

void step_note_sources(SynthEngine& e) noexcept {
  e.mod_source_values[7] = e.note_values.velocity;
  e.mod_source_values[8] = e.note_values.keytrack;
  e.mod_source_values[9] = e.note_values.random;
  auto& c = e.controllers;
  smooth_controller(c.mod_wheel_smoothed, c.mod_wheel, e.controller_coef);
  smooth_controller(c.aftertouch_smoothed, c.aftertouch, e.controller_coef);
  smooth_controller(c.expression_smoothed, c.expression, e.controller_coef);
  e.mod_source_values[10] = c.mod_wheel_smoothed;
  e.mod_source_values[11] = c.aftertouch_smoothed;
  e.mod_source_values[12] = c.expression_smoothed;
}

// ---- 5.-8. modulation ----------------------------------------------------------------------------

/// How far each destination's sum may reach: where its use saturates anyway (a factor of
/// clamp(1 + s, 0, 2), a rate offset on a 0..1 scale, the delay time's own clamp), a pitch span of
/// 64 octaves either way that keeps every phase step finite, powers of two that stay inside a float,
/// and for the rest a bound far beyond any setting's range that keeps their arithmetic finite.
constexpr float PITCH_OCTAVES = 64.0f;
constexpr float WIDE_HOLD = 1.0e6f;
constexpr std::array<float, MOD_DESTINATIONS> SUM_HOLD = [] {
  std::array<float, MOD_DESTINATIONS> h{};
  h.fill(WIDE_HOLD);
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    const std::size_t base = dest::PER_OSC * o;
    h[base + dest::GAIN] = h[base + dest::FM_DEPTH] = h[base + dest::AM_DEPTH] = 1.0f;
    h[base + dest::PITCH] = PITCH_OCTAVES * 12.0f;
    h[base + dest::OFFSET] = PITCH_OCTAVES;
  }
  h[dest::FILTER_CUTOFF] = 16.0f;  // a factor of 2^64
  h[dest::MASTER_VOLUME] = 1.0f;
  h[dest::DELAY_TIME] = 2.0f;
  h[dest::CHORUS_RATE] = 16.0f;  // a factor of 2^32
  for (std::size_t i = 0; i < 9; ++i) h[dest::LFO_RATE + i] = 1.0f;
  return h;
}();

/// A sum that is not a number modulates nothing; an infinite one goes as far as its hold. Without a
/// branch, so that the pass over every destination runs in vector lanes.
inline float held_sum(float v, float hold) noexcept {
  const float held = std::min(std::max(v, -hold), hold);
  return v == v ? held : 0.0f;
}

void sum_routes(SynthEngine& e) noexcept {
  // Without a live route every sum stays 0; the table is cleared only when routes exist.
  if (!e.any_live_route && e.mod_sums_clear) return;
  e.mod_sums.fill(0.0f);
  e.mod_sums_clear = !e.any_live_route;
  for (const ModRouting& r : e.mod_slots) {
    if (!mod_routing_is_live(r)) continue;
    const float v = r.source <= MOD_SOURCES ? e.mod_source_values[r.source - 1] : 0.0f;
    const float p = mod_polarity_apply(r.pol, mod_source_is_bipolar(r.source), v);
    if (r.dest < MOD_DESTINATIONS) e.mod_sums[r.dest] += r.depth * p;
  }
  for (std::size_t d = 0; d < MOD_DESTINATIONS; ++d) e.mod_sums[d] = held_sum(e.mod_sums[d], SUM_HOLD[d]);
  for (std::size_t i = 0; i < e.kept_mod_sums.size(); ++i)
    e.kept_mod_sums[i] = e.mod_sums[dest::LFO_RATE + i];
}

void step_viva(SynthEngine& e) noexcept {
  const float d = e.controls.viva_drift;
  if (!(d > 0.0f)) {
    e.viva_ratios.fill(1.0);
    return;
  }
  std::array<float, OSCILLATORS> draws{};
  for (float& r : draws) r = lcg_bipolar(e.viva_random) * 0.5f;
  for (std::size_t i = 0; i < OSCILLATORS; ++i) {
    e.viva_walks[i] += (draws[i] - e.viva_walks[i]) * 0.00001f;
    e.viva_ratios[i] = std::exp2(static_cast<double>(e.viva_walks[i] * 316.0f * d * 20.0f / 1200.0f));
  }
}

void step_bend(SynthEngine& e) noexcept {
  const float stored = e.shared->bend_semitones.load(std::memory_order_relaxed);
  const float range = std::isfinite(stored) ? safe_clamp(stored, 0.0f, 24.0f) : 2.0f;
  SynthEngine::Bend& b = e.bend;
  if (b.smoothed == b.target && range == b.last_range) return;
  const float next = b.smoothed + (b.target - b.smoothed) * e.bend_coef;
  b.smoothed = (next == b.smoothed || std::fabs(b.target - next) < 0.0001f) ? b.target : next;
  b.last_range = range;
  e.bend_ratio = b.smoothed == 0.0f ? 1.0 : std::exp2(static_cast<double>(range) * b.smoothed / 12.0);
}

void build_osc_mod_blocks(SynthEngine& e) noexcept {
  const auto& s = e.mod_sums;
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    const std::size_t base = dest::PER_OSC * o;
    OscModBlock& m = e.osc_mod[o];
    for (std::size_t j = 0; j < OSCILLATORS; ++j) m.am_from[j] = s[dest::FM_AM + 4 * o + j];
    // The held sums are numbers, so a plain clamp does.
    const float cents = std::clamp(s[base + dest::OFFSET] * 1200.0f + s[base + dest::PITCH] * 100.0f,
                                   -PITCH_OCTAVES * 1200.0f, PITCH_OCTAVES * 1200.0f);
    e.osc_pitch_ratios[o] =
        cents != 0.0f ? e.bend_ratio * std::exp2(static_cast<double>(cents) / 1200.0) : e.bend_ratio;
    m.pitch = e.osc_pitch_ratios[o];
    m.level = safe_clamp(1.0f + s[base + dest::GAIN], 0.0f, 2.0f);
    e.osc_mod_levels[o] = m.level;
    m.wave_pos = 0.5f * s[base + dest::WT_POS];
    m.delay = 0.5f * s[base + dest::DELAY];
    m.phase = 0.5f * s[base + dest::PHASE];
    m.pan = s[base + dest::PAN];
    m.detune = 25.0f * s[base + dest::DETUNE];
    m.spread = 0.5f * s[base + dest::SPREAD];
    m.fm_depth = safe_clamp(1.0f + s[base + dest::FM_DEPTH], 0.0f, 2.0f);
    m.am_depth = safe_clamp(1.0f + s[base + dest::AM_DEPTH], 0.0f, 2.0f);
  }
}

}  // namespace

/// Stages 1 to 8 of one frame, keeping what the voices and effects take from them.
void step_frame_globals(SynthEngine& e, FrameMods& out) noexcept {
  // Boxes that found the return queues full move on as soon as there is room.
  if (e.bank_overflow.waiting() != 0) e.bank_overflow.flush(*e.bank_returns);
  if (e.state_overflow.waiting() != 0) e.state_overflow.flush(*e.state_returns);
  step_fixed_pitch(e);
  step_lfos(e);
  step_global_envelopes(e);
  step_note_sources(e);
  sum_routes(e);
  step_viva(e);
  step_bend(e);
  build_osc_mod_blocks(e);
  out.osc = e.osc_mod;
  out.viva = e.viva_ratios;
  const auto& s = e.mod_sums;
  out.fx = {s[dest::FILTER_CUTOFF], s[dest::FILTER_RESONANCE], s[dest::MASTER_VOLUME], s[dest::MIX],
            s[dest::REVERB_MIX],    s[dest::DELAY_TIME],       s[dest::DELAY_FEEDBACK], s[dest::DELAY_MIX],
            s[dest::DELAY_DIFFUSION], s[dest::CHORUS_RATE],    s[dest::CHORUS_DEPTH],   s[dest::CHORUS_MIX]};
}

float lfo_chaos_value(SynthEngine& e, std::size_t lfo, float rate, bool wrapped, float sample_rate) noexcept {
  SynthEngine::LfoChaos& c = e.lfo_chaos[lfo];
  const float m = safe_clamp(e.controls.lfos[lfo].morph, 0.0f, 1.0f);
  switch (e.lfo_modes[lfo]) {
    case 1: {  // DRUNK: random steps with a slew that morph stretches into a walk
      if (wrapped) c.drunk_target = lcg_bipolar(e.mod_random);
      const float slew = nan_min(rate / (sample_rate * (0.04f + 0.96f * m * m) * 0.35f), 1.0f);
      c.drunk_value += (c.drunk_target - c.drunk_value) * slew;
      return c.drunk_value;
    }
    case 2: {  // PERLIN: two octaves of smooth value noise, morph adding the finer one
      const auto phi = static_cast<float>(e.lfo_phases[lfo]);
      if (wrapped) {
        c.a0 = c.a1;
        c.a1 = lcg_bipolar(e.mod_random);
      }
      const float u = 4.0f * phi - std::trunc(4.0f * phi);
      if (c.last_u > u) {
        c.b0 = c.b1;
        c.b1 = lcg_bipolar(e.mod_random);
      }
      c.last_u = u;
      auto smooth = [](float t) { return t * t * (3.0f - 2.0f * t); };
      const float base = c.a0 + (c.a1 - c.a0) * smooth(phi);
      const float detail = c.b0 + (c.b1 - c.b0) * smooth(u);
      return safe_clamp((base + detail * m * 0.5f) / (1.0f + m * 0.5f), -1.0f, 1.0f);
    }
    default: {  // LORENZ: two Euler steps of the attractor, morph setting the time scale
      auto& st = e.lorenz_states[lfo];
      const double h = nan_min(static_cast<double>(rate) * (0.5 + 12.0 * static_cast<double>(m * m)) /
                                   static_cast<double>(sample_rate),
                               0.02);
      constexpr double beta = 2.6666666666666665;
      for (int step = 0; step < 2; ++step) {
        const double x = st[0], y = st[1], z = st[2];
        st = {x + h * 10.0 * (y - x), y + h * ((28.0 - z) * x - y), z + h * (x * y - beta * z)};
      }
      if (!std::isfinite(st[0] + st[1] + st[2])) st = {1.0, 1.0, 20.0};
      return safe_clamp(static_cast<float>(st[0] / 20.0), -1.0f, 1.0f);
    }
  }
}

}  // namespace qlr::engine
