// Stage 9 of one output frame: the voices, each key's oscillators in order so that FM/AM from a
// lower oscillator is this frame's output and from a higher one the previous frame's. A slot's
// frame comes first (its envelope, cross-modulation, wave and sub-voices), then the runs of
// settled slots and the lanes that read them side by side, then the keys and the chunk.

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/numeric.hpp"
#include "engine/random.hpp"
#include "engine/synth_engine.hpp"
#include "engine/voice_envelope.hpp"


namespace qlr::engine {

namespace {

constexpr float HALF_PI = 1.5707963267948966f;

inline float finite_or(float v, float fallback) noexcept { return std::isfinite(v) ? v : fallback; }

// ---- 9. voices -----------------------------------------------------------------------------------

/// FM deviation and AM gain that oscillator `osc` of a key takes from the key's other oscillators.
struct CrossMod {
  double dev_l = 0.0, dev_r = 0.0;
  float am_l = 1.0f, am_r = 1.0f;
  float am_norm = 1.0f;
};

/// The cross-modulation of each frame of a run: one record per frame, or one for all (step 0).
struct CrossMods {
  const CrossMod* at;
  std::size_t step;
  const CrossMod& operator[](std::size_t j) const noexcept { return at[j * step]; }
  CrossMods from(std::size_t j) const noexcept { return {at + j * step, step}; }
};

/// `sources[j]` is oscillator j's FM source pair: this frame's for j below `osc`, the previous
/// frame's for j above.
CrossMod gather_cross_mod(const OscModBlock& m, std::size_t osc, const OscConfig& r,
                          const std::array<std::array<float, 2>, OSCILLATORS>& sources) noexcept {
  CrossMod cm;
  if (r.osc_mod_bypass) return cm;
  for (std::size_t j = 0; j < OSCILLATORS; ++j) {
    if (j == osc) continue;
    const float a = safe_clamp(finite_or(r.osc_mod_amount[j], 0.0f) + m.am_from[j], -1.0f, 1.0f);
    if (a == 0.0f) continue;
    const std::uint8_t mode = r.osc_mod_mode[j];
    const auto& src = sources[j];
    if (mode == 0 || mode == 2) {
      cm.dev_l += static_cast<double>(a * m.fm_depth * src[0] * 3000.0f);
      cm.dev_r += static_cast<double>(a * m.fm_depth * src[1] * 3000.0f);
    }
    if (mode == 1 || mode == 2) {
      const float u = a * m.am_depth;
      cm.am_l += u * src[0];
      cm.am_r += u * src[1];
      cm.am_norm += u;
    }
  }
  return cm;
}

/// True when oscillator `osc` of a key may take FM or AM from oscillator j: a non-zero amount or a
/// live route to the amount, a mode that modulates, and no bypass.
bool may_take_mod_from(const SynthEngine& e, const OscConfig& r, std::size_t osc, std::size_t j) noexcept {
  if (r.osc_mod_bypass || r.osc_mod_mode[j] >= 3) return false;
  return finite_or(r.osc_mod_amount[j], 0.0f) != 0.0f || e.fm_route_flags[4 * osc + j];
}

/// Where one wave kind reads from this frame: noise, or a frame or a bank's morph pair.
struct WaveSource {
  const MipFrame* first = nullptr;
  const MipFrame* second = nullptr;
  float t = 0.0f;
  bool noise = false;
};

inline void set_wave_source(WaveSource& w, const SynthEngine& e, std::uint32_t kind, float wt_pos) noexcept {
  w.noise = kind == 8;
  w.second = nullptr;
  if (w.noise) return;
  if (kind >= 4 && kind <= 7) {
    if (const WavetableBank* bank = e.user_banks[kind - 4].get()) {
      const MorphPair p = morph_pair(*bank, wt_pos);
      w.first = p.first;
      w.second = p.second;
      w.t = p.t;
      return;
    }
  }
  w.first = &(*e.builtin_tables)[kind < 7 ? kind : 7];
}

inline float read_source(SynthEngine& e, const WaveSource& w, double phase, const MipChoice& choice) noexcept {
  if (w.noise) {
    e.noise_random = xorshift64(e.noise_random);
    return static_cast<float>(static_cast<double>(e.noise_random >> 40) / 8388607.5 - 1.0);
  }
  return read_pair({w.first, w.second, w.t}, cycle_pos(phase), choice);
}

/// The sounding wave of a slot for one frame, crossfaded with the wave it replaces while a change runs.
struct SlotWave {
  WaveSource now;
  WaveSource old;
  bool fading = false;
  float fade_new = 1.0f;
  float fade_old = 0.0f;

  float read(SynthEngine& e, double phase, const MipChoice& choice) const noexcept {
    const float v = read_source(e, now, phase, choice);
    if (!fading) return v;
    return v * fade_new + read_source(e, old, phase, choice) * fade_old;
  }
};

/// Gain of a sub-voice near Nyquist: full below 0.475 x rate, silent at 0.5 x rate.
inline float alias_fade(double nyquist, double band, double freq) noexcept {
  const double room = nyquist - freq;
  return room >= band ? 1.0f : static_cast<float>(safe_clamp(room / band, 0.0, 1.0));
}

/// What a slot's render takes from its settings record, worked out once for a run of frames.
struct SlotSettings {
  bool bwe = false;
  double bwe_half = 0.0;
  std::uint32_t voices = 1;
  std::array<float, MAX_UNISON> voice_pos{};  ///< the target position of each running sub-voice
  float delay = 0.0f, delay_r = 0.0f, phase = 0.0f, wt_pos = 0.0f;
  float gain = 0.0f, pan = 0.0f, spread = 0.0f, detune = 0.0f;
  float tl = 1.0f, tr = 0.0f;
  bool linked = true;
  std::uint32_t wave = 0;
};

/// Target position of sub-voice k of n: 2k/(n - 1) - 1, 0 for one sub-voice and for k >= n.
constexpr std::array<std::array<float, MAX_UNISON>, MAX_UNISON + 1> UNISON_POSITIONS = [] {
  std::array<std::array<float, MAX_UNISON>, MAX_UNISON + 1> table{};
  for (std::uint32_t n = 2; n <= MAX_UNISON; ++n)
    for (std::uint32_t k = 0; k < n; ++k)
      table[n][k] = 2.0f * static_cast<float>(k) / static_cast<float>(n - 1) - 1.0f;
  return table;
}();

SlotSettings slot_settings(const OscConfig& r) noexcept {
  SlotSettings ss;
  ss.bwe = r.follow.mode == FollowMode::kBwe;
  if (ss.bwe) ss.bwe_half = static_cast<double>(finite_or(r.follow.bwe_delta_hz, 0.0f)) / 2.0;
  const std::uint32_t n = r.unison_voices == 0 ? 1 : (r.unison_voices > 7 ? 7 : r.unison_voices);
  ss.voices = n;
  ss.voice_pos = UNISON_POSITIONS[n];
  ss.delay = finite_or(r.delay, 0.0f);
  ss.delay_r = finite_or(r.delay_r, 0.0f);
  ss.linked = r.delay_linked;
  ss.phase = finite_or(r.phase, 0.0f);
  ss.wt_pos = r.wt_pos;
  ss.gain = finite_or(r.gain, 0.0f);
  ss.pan = finite_or(r.pan, 0.0f);
  ss.spread = finite_or(r.unison_spread, 0.0f);
  ss.detune = finite_or(r.unison_detune, 0.0f);
  if (r.phase_target == ChannelTarget::kRight) {
    ss.tl = 0.0f;
    ss.tr = 1.0f;
  } else if (r.phase_target == ChannelTarget::kBoth) {
    ss.tr = 1.0f;
  }
  ss.wave = r.wavetable_idx;
  return ss;
}

inline const MipChoice& cached_choice(double& key, MipChoice& choice, double freq, double rate) noexcept {
  if (!(key == freq)) {
    key = freq;
    choice = mip_choice(freq, rate);
  }
  return choice;
}

/// A slot's contribution to one frame: its FM source pair and, when the oscillator is heard, its output.
struct SlotOut {
  float fm_l = 0.0f, fm_r = 0.0f;
  float out_l = 0.0f, out_r = 0.0f;
};

/// A slot's normalised sub-voice sum through its pan (cached while the position holds), its level
/// `amp` and AM.
inline void update_slot_pan(VoiceSlot& s, const OscModBlock& m, PanLawCache& law) noexcept {
  const float p = safe_clamp(s.pan + m.pan, -1.0f, 1.0f) * 0.5f + 0.5f;
  const auto pan_key = std::bit_cast<std::uint32_t>(p);
  if (pan_key != s.osc_pan_key) {
    s.osc_pan_key = pan_key;
    const std::size_t at = (pan_key * 2654435761u) >> 26;
    static_assert(PanLawCache::SIZE == 64);
    if (law.key[at] != pan_key) {
      law.key[at] = pan_key;
      law.l[at] = std::cos(p * HALF_PI);
      law.r[at] = std::cos((1.0f - p) * HALF_PI);
    }
    s.osc_pan_l = law.l[at];
    s.osc_pan_r = law.r[at];
  }
}

/// One frame's smoothing step of a slot's gain and pan toward their settings.
inline void glide_gain_pan(VoiceSlot& s, float gain, float pan, float cf) noexcept {
  s.gain += (gain - s.gain) * cf;
  s.pan += (pan - s.pan) * cf;
}

inline SlotOut slot_output(VoiceSlot& s, float v_l, float v_r, float amp, const OscModBlock& m, float slop,
                           const CrossMod& cm, PanLawCache& law) noexcept {
  update_slot_pan(s, m, law);
  SlotOut out;
  out.fm_l = v_l * s.osc_pan_l;
  out.fm_r = v_r * s.osc_pan_r;
  const float a = amp * m.level * s.gain * s.level * slop;
  out.out_l = v_l * s.osc_pan_l * a;
  out.out_r = v_r * s.osc_pan_r * a;
  if (cm.am_norm != 1.0f || cm.am_l != 1.0f || cm.am_r != 1.0f) {
    out.out_l *= cm.am_l + 1.0f - cm.am_norm;
    out.out_r *= cm.am_r + 1.0f - cm.am_norm;
  }
  return out;
}

/// Channel frequencies of a slot: the binaural split, then FM.
inline void channel_frequencies(const SlotSettings& ss, double f, const CrossMod& cm, double& f_l,
                                double& f_r) noexcept {
  f_l = f;
  f_r = f;
  if (ss.bwe) {
    f_l = f - ss.bwe_half;
    f_r = f + ss.bwe_half;
  }
  if (cm.dev_l != 0.0 || cm.dev_r != 0.0) {
    f_l = nan_max(0.0, f_l + safe_clamp(cm.dev_l, -3000.0, 3000.0));
    f_r = nan_max(0.0, f_r + safe_clamp(cm.dev_r, -3000.0, 3000.0));
  }
}

/// The sub-voices `ks` (ascending) of a slot for one frame, then the slot's pan, level and AM.
inline SlotOut sum_sub_voices(SynthEngine& e, VoiceSlot& s, const SlotSettings& ss, const SlotWave& wave,
                              double f_l, double f_r, const OscModBlock& m, const CrossMod& cm, float slop,
                              MipChoiceCache& cache, const std::uint8_t* ks, std::size_t count) noexcept {
  const double rate = e.sample_rate;
  const double c = e.level_coef;
  const bool noise = wave.now.noise || (wave.fading && wave.old.noise);
  const double offset_l = s.target_l * s.phase_offset;
  const double offset_r = s.target_r * s.phase_offset;
  const bool split = offset_l != offset_r || s.delay_l != s.delay_r;
  const float detune = safe_clamp(ss.detune + m.detune, 0.0f, 50.0f);
  const float spread = safe_clamp(s.spread + m.spread, 0.0f, 1.0f);
  const double inv_rate = 1.0 / rate;
  const double nyquist = 0.5 * rate;
  const double fade_band = 0.025 * rate;

  float acc_l = 0.0f, acc_r = 0.0f, sumsq = 0.0f;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t k = ks[i];
    const float w = s.unison_weight[k];
    const float x = s.unison_pos[k];
    double ratio = 1.0;
    if (x != 0.0f) {
      const float cents = detune * 0.5f * x;
      const auto key = std::bit_cast<std::uint32_t>(cents);
      if (key != s.detune_cents[k]) {
        s.detune_cents[k] = key;
        s.detune_ratio[k] = std::exp2(static_cast<double>(cents) / 1200.0);
      }
      ratio = s.detune_ratio[k];
    }
    const double fkl = ratio * m.pitch * f_l;
    const double fkr = ratio * m.pitch * f_r;
    const bool locked = s.phase_r[k] == s.phase_l[k];
    s.phase_l[k] = frac(s.phase_l[k] + fkl * inv_rate);
    if (ss.bwe) {
      s.phase_r[k] = frac(s.phase_r[k] + fkr * inv_rate);
    } else if (locked) {
      s.phase_r[k] = s.phase_l[k];  // the same increment from the same phase
    } else {
      const double q = frac(s.phase_r[k] + fkl * inv_rate);
      double err = s.phase_l[k] - q;
      err -= std::round(err);
      s.phase_r[k] = std::fabs(err) < 0.0001 ? s.phase_l[k] : frac(q + err * c);
    }
    const double rl = frac(s.phase_l[k] + offset_l + s.delay_l);
    const MipChoice& choice_l = cached_choice(cache.freq_l[k], cache.choice_l[k], fkl, rate);
    const float sample_l = wave.read(e, rl, choice_l);
    float sample_r = sample_l;
    if (ss.bwe || s.phase_r[k] != s.phase_l[k] || split) {
      const double rr = frac(s.phase_r[k] + offset_r + s.delay_r);
      sample_r = wave.read(e, rr,
                           fkr == fkl ? choice_l : cached_choice(cache.freq_r[k], cache.choice_r[k], fkr, rate));
    } else if (noise) {
      sample_r = wave.read(e, rl, choice_l);
    }
    const float px = x * spread;
    const auto pan_key = std::bit_cast<std::uint32_t>(px);
    if (pan_key != s.pan_pos[k]) {
      s.pan_pos[k] = pan_key;
      s.pan_gain_l[k] = std::sqrt(safe_clamp(1.0f - px, 0.0f, 2.0f));
      s.pan_gain_r[k] = std::sqrt(safe_clamp(1.0f + px, 0.0f, 2.0f));
    }
    const float alias_l = alias_fade(nyquist, fade_band, fkl);
    const float alias_r = fkr == fkl ? alias_l : alias_fade(nyquist, fade_band, fkr);
    acc_l += sample_l * alias_l * w * s.pan_gain_l[k] * 0.70710677f;
    acc_r += sample_r * alias_r * w * s.pan_gain_r[k] * 0.70710677f;
    sumsq += w * w;
  }
  const float norm = 1.4142135f / nan_max(std::sqrt(sumsq), 0.001f);
  return slot_output(s, acc_l * norm, acc_r * norm, s.amp, m, slop, cm, e.render_scratch->pan_law);
}


/// One frame of one active slot: smoothing, unison, wave reads and pan. The output carries the
/// level and AM; the caller routes it.
SlotOut render_slot(SynthEngine& e, VoiceSlot& s, const SlotSettings& ss, double f, const OscModBlock& m,
                    const CrossMod& cm, float slop, MipChoiceCache& cache) noexcept {
  const double c = e.level_coef;
  const auto cf = static_cast<float>(c);
  double f_l, f_r;
  channel_frequencies(ss, f, cm, f_l, f_r);
  const std::uint32_t n = ss.voices;
  const float delay_l_target = ss.delay + m.delay;
  const float delay_r_target = ss.linked ? delay_l_target : ss.delay_r + m.delay;
  const float phase_target = ss.phase + m.phase;
  const float wt_target = safe_clamp(ss.wt_pos + m.wave_pos, 0.0f, 1.0f);
  const float tl = ss.tl, tr = ss.tr;

  if (std::isnan(s.delay_l)) {
    s.delay_l = delay_l_target;
    s.delay_r = delay_r_target;
    s.phase_offset = phase_target;
    s.wt_pos = wt_target;
    s.gain = ss.gain;
    s.pan = ss.pan;
    s.spread = ss.spread;
    s.target_l = tl;
    s.target_r = tr;
    s.wave_kind = s.prev_wave_kind = ss.wave;
    s.wave_fade = 1.0f;
    for (std::size_t k = 0; k < MAX_UNISON; ++k) {
      s.unison_weight[k] = k < n ? 1.0f : 0.0f;
      s.unison_pos[k] = ss.voice_pos[k];
    }
  } else {
    s.delay_l += (delay_l_target - s.delay_l) * c;
    s.delay_r += (delay_r_target - s.delay_r) * c;
    if (ss.linked && std::fabs(s.delay_r - s.delay_l) < 1e-12) s.delay_r = s.delay_l;
    s.phase_offset += (phase_target - s.phase_offset) * c;
    s.wt_pos += (wt_target - s.wt_pos) * cf;
    s.gain += (ss.gain - s.gain) * cf;
    s.pan += (ss.pan - s.pan) * cf;
    s.spread += (ss.spread - s.spread) * cf;
    s.target_l += (tl - s.target_l) * cf;
    if (std::fabs(tl - s.target_l) < 0.001f) s.target_l = tl;
    s.target_r += (tr - s.target_r) * cf;
    if (std::fabs(tr - s.target_r) < 0.001f) s.target_r = tr;
    if (ss.wave != s.wave_kind) {
      s.prev_wave_kind = s.wave_kind;
      s.wave_kind = ss.wave;
      s.wave_fade = 0.0f;
    }
    for (std::size_t k = 0; k < MAX_UNISON; ++k) {
      const float target = k < n ? 1.0f : 0.0f;
      if (target == 0.0f && s.unison_weight[k] == 0.0f) continue;
      s.unison_weight[k] += (target - s.unison_weight[k]) * cf;
      if (target == 0.0f && s.unison_weight[k] < 0.001f) {
        s.unison_weight[k] = 0.0f;
        continue;
      }
      if (k < n) s.unison_pos[k] += (ss.voice_pos[k] - s.unison_pos[k]) * cf;
    }
  }
  SlotWave wave;
  if (s.wave_fade < 1.0f) {
    s.wave_fade = nan_min(1.0f, s.wave_fade + 1.0f / nan_max(0.006f * e.sample_rate, 1.0f));
  }
  if (s.wave_fade < 1.0f) {
    wave.fading = true;
    wave.fade_new = std::sin(s.wave_fade * HALF_PI);
    wave.fade_old = std::cos(s.wave_fade * HALF_PI);
    set_wave_source(wave.old, e, s.prev_wave_kind, s.wt_pos);
  }
  set_wave_source(wave.now, e, s.wave_kind, s.wt_pos);

  std::array<std::uint8_t, MAX_UNISON> ks;
  std::size_t count = 0;
  for (std::size_t k = 0; k < MAX_UNISON; ++k)
    if (s.unison_weight[k] != 0.0f) ks[count++] = static_cast<std::uint8_t>(k);
  return sum_sub_voices(e, s, ss, wave, f_l, f_r, m, cm, slop, cache, ks.data(), count);
}

/// A slot whose spread, phase multipliers and unison weights and positions rest where their smoothing
/// leaves them unchanged, and whose wave is not changing: only the delays, the phase setting and the
/// wave position still move, and the gain and pan, which act after the sub-voices are summed, so a
/// frame skips the rest.
struct SettledSlot {
  std::array<std::uint8_t, MAX_UNISON> ks{};  ///< the running sub-voices
  std::size_t count = 0;
  bool gliding = false;  ///< the gain or the pan still moves: a step toward `gain`, `pan` each frame
  float gain = 0.0f, pan = 0.0f;
};

/// True when one smoothing step toward `target` leaves `v` as it is.
inline bool rests(float v, float target, float cf) noexcept { return v + (target - v) * cf == v; }
inline bool rests_snapping(float v, float target, float cf) noexcept {
  float next = v + (target - v) * cf;
  if (std::fabs(target - next) < 0.001f) next = target;
  return next == v;
}

bool settle(const VoiceSlot& s, const SlotSettings& ss, float cf, SettledSlot& out) noexcept {
  if (std::isnan(s.delay_l) || s.wave_fade < 1.0f || ss.wave != s.wave_kind || ss.wave == 8) return false;
  if (!rests(s.spread, ss.spread, cf)) return false;
  if (!rests_snapping(s.target_l, ss.tl, cf) || !rests_snapping(s.target_r, ss.tr, cf)) return false;
  out.gliding = !rests(s.gain, ss.gain, cf) || !rests(s.pan, ss.pan, cf);
  out.gain = ss.gain;
  out.pan = ss.pan;
  out.count = 0;
  for (std::size_t k = 0; k < MAX_UNISON; ++k) {
    const float w = s.unison_weight[k];
    if (k >= ss.voices) {
      if (w != 0.0f) return false;  // still fading out
      continue;
    }
    if (!rests(w, 1.0f, cf) || !rests(s.unison_pos[k], ss.voice_pos[k], cf)) return false;
    if (w != 0.0f) out.ks[out.count++] = static_cast<std::uint8_t>(k);
  }
  return true;
}

/// Adds a heard slot's output to the frame: stereo, and the visual channels its setting names.
/// `n` frames from frame 0, each channel of the sums taking its frames in turn.
inline void route_output(std::array<std::array<float, RENDER_CHUNK>, 5>& acc, std::size_t t0, std::size_t n,
                         const float* out_l, const float* out_r, CymaticsSource source) noexcept {
  float* l = acc[0].data() + t0;
  float* r = acc[1].data() + t0;
  float* x = acc[2].data() + t0;
  float* y = acc[3].data() + t0;
  float* z = acc[4].data() + t0;
  for (std::size_t t = 0; t < n; ++t) l[t] += out_l[t];
  for (std::size_t t = 0; t < n; ++t) r[t] += out_r[t];
  switch (source) {
    case CymaticsSource::kMix:
      for (std::size_t t = 0; t < n; ++t) x[t] += out_l[t];
      for (std::size_t t = 0; t < n; ++t) y[t] += out_r[t];
      break;
    case CymaticsSource::kLeft:
      for (std::size_t t = 0; t < n; ++t) x[t] += out_l[t];
      break;
    case CymaticsSource::kRight:
      for (std::size_t t = 0; t < n; ++t) y[t] += out_r[t];
      break;
    case CymaticsSource::kZ:
      for (std::size_t t = 0; t < n; ++t) z[t] += (out_l[t] + out_r[t]) / 2.0f;
      break;
    default:
      break;
  }
}

/// One frame's step of a slot's drift generator and its slow random walk.
inline void step_drift_walk(VoiceSlot& s) noexcept {
  s.drift_state = xorshift32(s.drift_state);
  const float target = (static_cast<float>(s.drift_state >> 8) / 8388607.5f - 1.0f) * 0.5f;
  s.drift_walk += (target - s.drift_walk) * 1e-5f;
}

/// The drift ratio of a slot for this frame: its slow random walk and SLOP detune.
inline double slot_drift(VoiceSlot& s, const BlockControls& controls) noexcept {
  step_drift_walk(s);
  const float cents =
      s.rand_detune * controls.viva_amount * 10.0f + s.drift_walk * 316.0f * controls.viva_drift * 14.0f;
  return cents == 0.0f ? 1.0 : std::exp2(static_cast<double>(cents) / 1200.0);
}

/// The followed base frequency of a slot times its fine tuning, before the VIVA ratio and drift.
inline double slot_base_frequency(const SynthEngine& e, VoiceSlot& s, std::size_t key, std::size_t osc,
                                  const OscConfig& r) noexcept {
  const float fine = finite_or(r.fine_tuning, 0.0f) + finite_or(r.pitch_offset, 0.0f);
  const auto fine_key = std::bit_cast<std::uint32_t>(fine);
  if (fine_key != s.fine_cents) {
    s.fine_cents = fine_key;
    s.fine_ratio = std::exp2(static_cast<double>(fine) / 1200.0);
  }
  return resolve_follow_frequency(e, key, osc, 0) * s.fine_ratio;
}

/// What every slot of one oscillator of a key shares for a run of frames.
struct OscRun {
  const OscConfig* settings = nullptr;
  SlotSettings slot;
  const EnvelopeTiming* timing = nullptr;
  bool runs = false;
  float time_amount = 0.0f;
};

OscRun osc_run(const SynthEngine& e, std::size_t key, std::size_t osc) noexcept {
  OscRun run;
  const OscConfig& r = osc_settings(e, key, osc);
  run.settings = &r;
  run.slot = slot_settings(r);
  run.runs = r.enabled || osc_needed_as_modulator(e, key, osc);
  run.timing = &e.envelope_timings[r.env_src > 3 ? 3 : r.env_src];
  run.time_amount = e.controls.viva_amount * 0.35f;
  return run;
}

/// Far above any rate's Nyquist frequency, yet small enough that the pitch modulation and the unison
/// detune cannot carry a phase step out of the finite numbers.
constexpr double MAX_SLOT_HZ = 1.0e12;

/// A slot's frequency for one frame. One from outside (a key table, a fixed frequency, a follow
/// constant) that is not a number holds the phase instead of reaching the mix.
inline double slot_frequency(double drift, double base, double viva) noexcept {
  const double f = drift * (base * viva);
  const double held = std::min(std::max(f, -MAX_SLOT_HZ), MAX_SLOT_HZ);
  return std::isfinite(f) ? held : 0.0;
}

/// The per-frame start of a slot's level: the silent-oscillator rule, the envelope step and the
/// drift walk's step, whose ratio goes to `drift`. False when the slot ended.
inline bool step_slot_level(SynthEngine& e, VoiceSlot& s, const OscRun& run, const ScaledLengths& lengths,
                            double& drift) noexcept {
  if (!run.runs && s.release_left == 0) s.release_left = lengths.release;
  if (!step_slot_envelope(s, *run.timing, lengths, e.fast_coef)) return false;
  drift = slot_drift(s, e.controls);
  return true;
}

/// The per-frame start of a slot: its level's step and the frequency. False when the slot ended.
inline bool begin_slot_frame(SynthEngine& e, const RenderScratch& sc, VoiceSlot& s, const OscRun& run,
                             std::size_t osc, std::size_t t, double base, const ScaledLengths& lengths,
                             double& f) noexcept {
  double drift = 1.0;
  if (!step_slot_level(e, s, run, lengths, drift)) return false;
  f = slot_frequency(drift, base, sc.mods[t].viva[osc]);
  return true;
}

/// Adds a slot's frame to the frame's FM source pair and, when the oscillator is heard, to its sums.
inline void add_slot_frame(RenderScratch& sc, const OscConfig& r, std::size_t osc, std::size_t t,
                           const SlotOut& o) noexcept {
  sc.fm[osc][0][t] += o.fm_l;
  sc.fm[osc][1][t] += o.fm_r;
  if (r.enabled) route_output(sc.acc, t, 1, &o.out_l, &o.out_r, r.cymatics_source);
}

/// The FM source pair of oscillator `osc` in frame t.
inline std::array<float, 2> fm_pair(const RenderScratch& sc, std::size_t osc, std::size_t t) noexcept {
  return {sc.fm[osc][0][t], sc.fm[osc][1][t]};
}

inline void clear_fm(RenderScratch& sc, std::size_t osc, std::size_t t0, std::size_t t1) noexcept {
  for (std::size_t t = t0; t < t1; ++t) sc.fm[osc][0][t] = sc.fm[osc][1][t] = 0.0f;
}

/// Where a slot's frames go: straight into the frame sums, or held back in the batch.
inline void emit_slot_frame(RenderScratch& sc, HeldSlot* held, const OscConfig& r, std::size_t osc, std::size_t t,
                            const SlotOut& o) noexcept {
  if (held) {
    held->frames[t] = {o.fm_l, o.fm_r, o.out_l, o.out_r};
    held->count = static_cast<std::uint8_t>(t + 1);
  } else {
    add_slot_frame(sc, r, osc, t, o);
  }
}

inline bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
inline bool same_bits(float a, float b) noexcept {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

/// A frame's frequencies, pitch ratio, detune and spread, as the sub-voices of a slot take them.
struct VoiceFreq {
  double f_l, f_r, pitch;
  float detune, spread;
};

/// What a sub-voice's frame takes from its slot's frequency, detune and spread.
struct Prepared {
  double fkl, fkr;
  MipChoice choice_l, choice_r;
  float alias_l, alias_r, pan_l, pan_r;
};

/// Sub-voice k (at unison position xk) of a slot for a frame: its detune ratio and pan gains
/// (cached in the slot while their inputs hold), level choices and alias fades.
inline Prepared prepare_sub_voice(VoiceSlot& s, MipChoiceCache& cache, std::size_t k, float xk,
                                  const VoiceFreq& x, double rate) noexcept {
  const double nyquist = 0.5 * rate;
  const double fade_band = 0.025 * rate;
  Prepared p{};
  double ratio = 1.0;
  if (xk != 0.0f) {
    const float cents = x.detune * 0.5f * xk;
    const auto key = std::bit_cast<std::uint32_t>(cents);
    if (key != s.detune_cents[k]) {
      s.detune_cents[k] = key;
      s.detune_ratio[k] = std::exp2(static_cast<double>(cents) / 1200.0);
    }
    ratio = s.detune_ratio[k];
  }
  p.fkl = ratio * x.pitch * x.f_l;
  p.fkr = ratio * x.pitch * x.f_r;
  p.choice_l = cached_choice(cache.freq_l[k], cache.choice_l[k], p.fkl, rate);
  p.choice_r = p.fkr == p.fkl ? p.choice_l : cached_choice(cache.freq_r[k], cache.choice_r[k], p.fkr, rate);
  const float px = xk * x.spread;
  const auto pan_key = std::bit_cast<std::uint32_t>(px);
  if (pan_key != s.pan_pos[k]) {
    s.pan_pos[k] = pan_key;
    s.pan_gain_l[k] = std::sqrt(safe_clamp(1.0f - px, 0.0f, 2.0f));
    s.pan_gain_r[k] = std::sqrt(safe_clamp(1.0f + px, 0.0f, 2.0f));
  }
  p.pan_l = s.pan_gain_l[k];
  p.pan_r = s.pan_gain_r[k];
  p.alias_l = alias_fade(nyquist, fade_band, p.fkl);
  p.alias_r = p.fkr == p.fkl ? p.alias_l : alias_fade(nyquist, fade_band, p.fkr);
  return p;
}

/// Read phases of the lanes stay below 2^29, inside 32-bit truncation.
constexpr double LANE_RANGE = 536870912.0;

/// Where a slot's morph pair changes within a run: from frame `at[n]` of the chunk on (n below
/// `count`, the frames ascending) it reads the pair `frames + pair[n]` of its bank.
struct PairChanges {
  const MipFrame* frames = nullptr;
  std::size_t count = 0;
  std::array<std::uint8_t, LANE_SWITCHES> at{};
  std::array<std::uint16_t, LANE_SWITCHES> pair{};
};

/// Adds a slot's lanes to the batch for `frames` frames from frame `from` of the chunk: each
/// running sub-voice reading the morph pair `first`/`second` (second may be null) at the frame's
/// frequency `x`, then the pairs of `changes`; the morph weight of the run's frame j is `morph(j)`.
/// The norm's sum of the weights squared goes into `sumsq`; false when a phase step is too large
/// for the lanes.
template <typename Morph>
bool add_slot_lanes(LaneBatch& lb, VoiceSlot& s, MipChoiceCache& cache, const SettledSlot& st, const VoiceFreq& x,
                    double rate, double off, double del, const MipFrame* first, const MipFrame* second_frame,
                    const PairChanges& changes, std::size_t from, std::size_t frames, Morph morph,
                    float& sumsq) noexcept {
  const double inv_rate = 1.0 / rate;
  const MipFrame* second = second_frame ? second_frame : first;
  bool fits = true;
  for (std::size_t i = 0; i < st.count; ++i) {
    const std::size_t k = st.ks[i];
    const Prepared p = prepare_sub_voice(s, cache, k, s.unison_pos[k], x, rate);
    const std::size_t l = lb.count++;
    const float w = s.unison_weight[k];
    const bool rich = p.choice_l.blend != 0.0f;
    const std::size_t level = p.choice_l.level, richer = rich ? level - 1 : level;
    lb.phase[l] = s.phase_l[k];
    lb.inc[l] = p.fkl * inv_rate;
    lb.offset[l] = off;
    lb.delay[l] = del;
    lb.rows[0][l] = first->levels[level].data();
    lb.rows[1][l] = first->levels[richer].data();
    lb.rows[2][l] = second->levels[level].data();
    lb.rows[3][l] = second->levels[richer].data();
    lb.start[l] = static_cast<std::uint8_t>(from);
    lb.switches[l] = static_cast<std::uint8_t>(changes.count);
    if (changes.count > 0) {
      lb.pairs[l] = changes.frames;
      lb.level[l] = static_cast<std::uint8_t>(level);
      lb.richer[l] = static_cast<std::uint8_t>(richer);
      for (std::size_t n = 0; n < changes.count; ++n) {
        lb.switch_at[n][l] = changes.at[n];
        lb.switch_pair[n][l] = changes.pair[n];
      }
    }
    lb.blend[l] = rich ? p.choice_l.blend : 0.0f;
    lb.rich[l] = rich;
    lb.second[l] = second_frame != nullptr || changes.count > 0;
    lb.alias_l[l] = p.alias_l;
    lb.alias_r[l] = p.alias_r;
    lb.weight[l] = w;
    lb.pan_l[l] = p.pan_l;
    lb.pan_r[l] = p.pan_r;
    if (!(std::fabs(lb.inc[l]) < LANE_RANGE)) fits = false;
    sumsq += w * w;
  }
  // The morph weight of every frame. Lanes without a second frame read it only to scale a
  // difference of 0. Each frame's row takes a whole group of weights: the lanes past the slot's
  // are written again by the slots after it or padded.
  if (!second_frame && changes.count == 0) return fits;
  const std::size_t l0 = lb.count - st.count;
  static_assert(MAX_UNISON <= LANE_GROUP && LANE_GROUP == 8);
  for (std::size_t j = 0; j < frames; ++j) {
    float* row = &lb.morph[from + j][l0];
    const float t = morph(j);
#if defined(__SSE2__)
    const __m128 v = _mm_set1_ps(t);
    _mm_storeu_ps(row, v);
    _mm_storeu_ps(row + 4, v);
#else
    for (std::size_t i = 0; i < LANE_GROUP; ++i) row[i] = t;
#endif
  }
  return fits;
}

/// A morph pair of a frame (second may be null), without MorphPair's initialisers, which would
/// clear every frame's.
struct WavePair {
  const MipFrame* first;
  const MipFrame* second;
  float t;
};

/// The frames a slot's wave kind reads: a user bank's (morphing when it has more than one) or a
/// built-in table.
struct WaveFrames {
  const MipFrame* frames;
  std::size_t n;
  float span;  ///< n - 1
};

inline WaveFrames wave_frames(const SynthEngine& e, std::uint32_t kind) noexcept {
  if (const WavetableBank* bank = kind >= 4 && kind <= 7 ? e.user_banks[kind - 4].get() : nullptr) {
    const std::size_t n = bank->frames.size();
    return {n == 0 ? nullptr : bank->frames.data(), n, n > 1 ? static_cast<float>(n - 1) : 0.0f};
  }
  return {&(*e.builtin_tables)[kind < 7 ? kind : 7], 1, 0.0f};
}

/// morph_pair of the frames at a wave position.
inline WavePair wave_pair_at(const WaveFrames& w, float wt_pos) noexcept {
  if (w.n <= 1) return {w.frames, nullptr, 0.0f};
  // y lies in [0, span] (the clamp turns NaN into 0), so the truncation needs no saturation.
  const float y = w.span * safe_clamp(wt_pos, 0.0f, 1.0f);
  std::uint32_t i = static_cast<std::uint32_t>(y);
  if (i > w.n - 2) i = static_cast<std::uint32_t>(w.n - 2);
  return {w.frames + i, w.frames + i + 1, y - static_cast<float>(i)};
}

/// Puts a held slot that runs to the chunk's end from frame `from` with its channels locked into the
/// lane batch: its lanes reading `a` and from each change on the pair of `changes`, the morph weight
/// of the run's frame j `morph(j)` and the level of its frame j < amps `amp(j)`. False, with the
/// batch as it was, when a phase step is too large for the lanes.
template <typename Morph, typename Amp>
bool hold_in_lanes(LaneBatch& lb, HeldSlot& held, VoiceSlot& s, MipChoiceCache& cache, const SettledSlot& st,
                   const VoiceFreq& x, double rate, double off, double del, const WavePair& a,
                   const PairChanges& changes, std::size_t from, std::size_t frames, float slop, Morph morph,
                   Amp amp, std::size_t amps) noexcept {
  held.lanes = static_cast<std::uint8_t>(st.count);
  held.first_lane = static_cast<std::uint16_t>(lb.count);
  held.lanes_from = static_cast<std::uint8_t>(from);
  held.apart = lb.apart;
  held.count = static_cast<std::uint8_t>(from + frames);
  held.slop = slop;
  held.gliding = st.gliding;
  held.gain_to = st.gain;
  held.pan_to = st.pan;
  for (std::size_t j = 0; j < amps; ++j) held.amp[from + j] = amp(j);
  float sumsq = 0.0f;
  if (add_slot_lanes(lb, s, cache, st, x, rate, off, del, a.first, a.second, changes, from, frames, morph,
                     sumsq)) {
    held.norm = 1.4142135f / nan_max(std::sqrt(sumsq), 0.001f);
    return true;
  }
  // A step too large for the lanes: the slot renders one sub-voice at a time after all.
  lb.count = held.first_lane;
  held.lanes = 0;
  held.lanes_from = 0;
  held.count = static_cast<std::uint8_t>(from);
  return false;
}

/// The batch of a held slot whose run starts at frame t0 of the chunk: one that starts within the
/// chunk, or any while the batch reads apart, reads as it would one sub-voice at a time.
inline LaneBatch& batch_for(RenderScratch& sc, std::size_t t0) noexcept {
  return t0 == 0 && !sc.read_apart ? sc.lanes : sc.apart_lanes;
}

/// True when the lane batch has room for `lanes` more.
inline bool lb_room(const LaneBatch& lb, std::size_t lanes) noexcept { return lb.count + lanes <= LANE_CAP; }

/// The smoothed amplitudes of `n` slots following their envelope levels through `frames` frames,
/// side by side: the level of frame j of slot i, `levels[i][j]`, becomes its amplitude. A slot whose
/// release is over and whose amplitude has reached silence ends after the last frame.
inline void follow_levels(VoiceSlot* const* slots, float* const* levels, std::size_t n, std::size_t frames,
                          float fast_coef) noexcept {
  std::array<float, HELD_CAP> a;
  for (std::size_t i = 0; i < n; ++i) a[i] = slots[i]->amp;
  std::size_t i0 = 0, j0 = 0;
#if defined(__SSE2__)
  // Four slots at a time through four frames at a time: the frames of the four turned into a
  // register per frame, stepped in turn, and turned back; every group takes its four frames before
  // the next four, so that the groups' steps do not wait on one another.
  const __m128 c = _mm_set1_ps(fast_coef);
  const std::size_t groups = n / 4;
  __m128 amp[HELD_CAP / 4];
  for (std::size_t g = 0; g < groups; ++g) amp[g] = _mm_loadu_ps(&a[4 * g]);
  j0 = groups > 0 ? frames - frames % 4 : 0;
  for (std::size_t j = 0; j < j0; j += 4)
    for (std::size_t g = 0; g < groups; ++g) {
      float* const* l = levels + 4 * g;
      __m128 f0 = _mm_loadu_ps(l[0] + j), f1 = _mm_loadu_ps(l[1] + j);
      __m128 f2 = _mm_loadu_ps(l[2] + j), f3 = _mm_loadu_ps(l[3] + j);
      _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
      for (__m128* f : {&f0, &f1, &f2, &f3}) {
        amp[g] = _mm_add_ps(amp[g], _mm_mul_ps(_mm_sub_ps(*f, amp[g]), c));
        *f = amp[g];
      }
      _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
      _mm_storeu_ps(l[0] + j, f0);
      _mm_storeu_ps(l[1] + j, f1);
      _mm_storeu_ps(l[2] + j, f2);
      _mm_storeu_ps(l[3] + j, f3);
    }
  for (std::size_t g = 0; g < groups; ++g) _mm_storeu_ps(&a[4 * g], amp[g]);
  i0 = 4 * groups;
#endif
  // The slots left over through every frame, and the frames left over of the others.
  for (std::size_t j = 0; j < frames; ++j)
    for (std::size_t i = j < j0 ? i0 : 0; i < n; ++i) {
      float& v = levels[i][j];
      a[i] += (v - a[i]) * fast_coef;
      v = a[i];
    }
  for (std::size_t i = 0; i < n; ++i) {
    slots[i]->amp = a[i];
    if (slot_faded_out(*slots[i])) slots[i]->active = 0;
  }
}

/// Frames t0 to t1 (exclusive) of a settled slot. The frame-wise parts (envelope, frequency, the
/// delays, phase setting and wave position) run first for every frame; then each sub-voice runs
/// through all frames, adding to each frame's sum in sub-voice order as a frame at a time would;
/// then each frame's pan, level and AM.
void render_settled_frames(SynthEngine& e, RenderScratch& sc, VoiceSlot& s, const OscRun& run, std::size_t osc,
                           CrossMods cms, std::size_t t0, std::size_t t1, double base,
                           const ScaledLengths& lengths, float slop, const SettledSlot& st, MipChoiceCache& cache,
                           bool& ended, HeldSlot* held) noexcept {
  // A frame's state in three parts, each kept for the first frame alone while it holds for the run.
  struct FrameFreq {
    double f_l, f_r, pitch;
    float amp, detune, spread;
  };
  struct FramePlace {
    double offset_l, offset_r, delay_l, delay_r;
    bool split;
  };
  using FrameWave = WavePair;
  std::array<FrameFreq, RENDER_CHUNK> ff;
  std::array<FramePlace, RENDER_CHUNK> fp;
  std::array<FrameWave, RENDER_CHUNK> fw;
  const SlotSettings& ss = run.slot;
  const double c = e.level_coef;
  const auto cf = static_cast<float>(c);
  // A resting slot without drift whose oscillator's pitch, level, detune, spread and VIVA hold
  // for the chunk has the same frequency, level, detune and spread in every frame.
  const bool resting = held && held->resting;
  const bool uniform = resting && held->zero_cents && sc.osc_steady[osc];
  // When the delay and phase modulation hold for the run and one smoothing step leaves the slot's
  // delays and phase setting where they are, the offsets and delays are the first frame's in every
  // frame (`placed`); when the wave position does the same, so is the wave (`still`).
  // (A slot of a key rendered on its own may run part of the chunk; the chunk's look holds for it.)
  const OscModBlock& m0 = sc.mods[t0].osc[osc];
  bool placed = sc.osc_placed[osc];
  const bool aimed = sc.osc_aimed[osc];  // the wave position modulation holds for the run
  const float wt_target0 = safe_clamp(ss.wt_pos + m0.wave_pos, 0.0f, 1.0f);
  if (placed) {
    const float delay_l_target = ss.delay + m0.delay;
    const float delay_r_target = ss.linked ? delay_l_target : ss.delay_r + m0.delay;
    const double phase_target = ss.phase + m0.phase;
    placed = s.delay_l + (delay_l_target - s.delay_l) * c == s.delay_l &&
             s.delay_r + (delay_r_target - s.delay_r) * c == s.delay_r &&
             (!(ss.linked && std::fabs(s.delay_r - s.delay_l) < 1e-12) || s.delay_r == s.delay_l) &&
             s.phase_offset + (phase_target - s.phase_offset) * c == s.phase_offset;
  }
  const bool still = aimed && placed && rests(s.wt_pos, wt_target0, cf);
  if (uniform && still && t0 == 0 && !ss.bwe && st.count > 0 && lb_room(batch_for(sc, t0), st.count)) {
    // Every frame of the chunk is the first, whose smoothing steps leave the slot as it is: the
    // frequency, level, offsets, delays and wave of the slot as it stands go to the lanes.
    const double f = slot_frequency(1.0, base, sc.mods[0].viva[osc]);
    double f_l, f_r;
    channel_frequencies(ss, f, cms[0], f_l, f_r);
    const double off = s.target_l * s.phase_offset;
    const double del = s.delay_l;
    const WavePair pair = wave_pair_at(wave_frames(e, s.wave_kind), s.wt_pos);
    bool lanes = pair.first && off == s.target_r * s.phase_offset && s.delay_l == s.delay_r &&
                 std::fabs(off) < LANE_RANGE && std::fabs(del) < LANE_RANGE;
    for (std::size_t i = 0; i < st.count && lanes; ++i) lanes = s.phase_r[st.ks[i]] == s.phase_l[st.ks[i]];
    const VoiceFreq x{f_l, f_r, m0.pitch, safe_clamp(ss.detune + m0.detune, 0.0f, 50.0f),
                      safe_clamp(s.spread + m0.spread, 0.0f, 1.0f)};
    const std::size_t frames = t1 - t0;
    if (lanes && hold_in_lanes(batch_for(sc, t0), *held, s, cache, st, x, e.sample_rate, off, del, pair,
                               PairChanges{}, 0, frames, slop, [&pair](std::size_t) { return pair.t; },
                               [&s](std::size_t) { return s.amp; }, 1))
      return;
  }
  // A slot of the batch whose envelope moves while its oscillator's pitch, detune, spread and VIVA
  // hold and no drift reaches it (every drift ratio is 1) moves in level alone: each frame after the
  // first steps the envelope and the drift walk, and takes the rest from the first.
  const bool level_only = held && !resting && sc.osc_steady[osc] && e.controls.viva_amount == 0.0f &&
                          e.controls.viva_drift == 0.0f;
  // One that runs through the rest of the chunk (no release or fade ends in it, or its amplitude
  // stands too high to reach silence in it, and the silent-oscillator rule starts none) walks its
  // drift aside: in the batch's one pass over the quiet walks, as a resting slot does, or, for a
  // slot that started within the chunk, in a pass of its own. It keeps each frame's envelope level
  // in place of its amplitude: the amplitude follows the levels once the frames are known to reach
  // the lanes. (Its levels are never negative: the sustain is 0 to 1.)
  const auto lasts = [&s](std::uint32_t left) { return left == 0 || left > RENDER_CHUNK; };
  const auto sounds_through = [&s, &e] {
    return s.stage_level >= 0.0f && s.amp >= e.amp_through_chunk;
  };
  const bool walk_aside = level_only && (run.runs || s.release_left > 0) &&
                          ((lasts(s.release_left) && lasts(s.fade_left)) || sounds_through());
  // Each frame's level of a slot that moves in level alone (its envelope's, walking aside).
  std::array<float, RENDER_CHUNK> amps;
  if (walk_aside) {
    if (t0 == 0) {
      sc.quiet_drift[sc.quiet_drift_count++] = &s;
    } else {
      for (std::size_t t = t0; t < t1; ++t) step_drift_walk(s);
    }
    step_envelope_levels(s, *run.timing, lengths, amps.data(), t1 - t0);
  }
  // Each part in its own pass over the frames, the frequency's first since a slot may end in it;
  // the parts touch separate state. A part that holds works out the first frame alone.
  std::size_t end = t0;
  for (; end < (uniform || walk_aside ? t0 + 1 : t1); ++end) {
    const std::size_t j = end - t0;
    double drift = 1.0;  // the drift walk moves on unheard
    if (level_only && j > 0) {
      if (!step_slot_level(e, s, run, lengths, drift)) {
        ended = true;
        break;
      }
      amps[j] = s.amp;  // the rest of the frame is the first's
      continue;
    }
    const OscModBlock& m = sc.mods[end].osc[osc];
    double f = 0.0;
    if (resting) {
      // The envelope rests at its sustain level and the drift of every frame is worked out.
      const float cents = held->zero_cents ? 0.0f : held->cents[end];
      const double drift = cents == 0.0f ? 1.0 : std::exp2(static_cast<double>(cents) / 1200.0);
      f = slot_frequency(drift, base, sc.mods[end].viva[osc]);
    } else if (walk_aside) {
      f = slot_frequency(1.0, base, sc.mods[end].viva[osc]);
    } else if (!begin_slot_frame(e, sc, s, run, osc, end, base, lengths, f)) {
      ended = true;
      break;
    }
    FrameFreq& x = ff[j];
    x.amp = walk_aside ? amps[0] : s.amp;
    if (level_only) amps[0] = x.amp;
    channel_frequencies(ss, f, cms[j], x.f_l, x.f_r);
    x.detune = safe_clamp(ss.detune + m.detune, 0.0f, 50.0f);
    x.spread = safe_clamp(s.spread + m.spread, 0.0f, 1.0f);
    x.pitch = m.pitch;
  }
  if ((uniform || walk_aside) && end > t0) end = t1;  // resting or walking aside: no frame ends the slot
  for (std::size_t t = t0; t < (placed && end > t0 ? t0 + 1 : end); ++t) {
    const OscModBlock& m = sc.mods[t].osc[osc];
    const float delay_l_target = ss.delay + m.delay;
    const float delay_r_target = ss.linked ? delay_l_target : ss.delay_r + m.delay;
    s.delay_l += (delay_l_target - s.delay_l) * c;
    s.delay_r += (delay_r_target - s.delay_r) * c;
    if (ss.linked && std::fabs(s.delay_r - s.delay_l) < 1e-12) s.delay_r = s.delay_l;
    s.phase_offset += ((ss.phase + m.phase) - s.phase_offset) * c;
    FramePlace& x = fp[t - t0];
    x.offset_l = s.target_l * s.phase_offset;
    x.offset_r = s.target_r * s.phase_offset;
    x.delay_l = s.delay_l;
    x.delay_r = s.delay_r;
    x.split = x.offset_l != x.offset_r || s.delay_l != s.delay_r;
  }
  // The wave: morph_pair of the slot's bank (looked up once for the run) at each frame's position,
  // or the built-in table.
  const WaveFrames wf = wave_frames(e, s.wave_kind);
  const std::size_t wave_end = still ? (end > t0 ? t0 + 1 : t0) : end;
  // The morph pair may change from one frame to the next (a pair's second frame follows from its
  // first): `changes` keeps where, and `cuts` counts the changes.
  // The position is smoothed in a local, which no store to the frame's state can alias.
  PairChanges changes;
  changes.frames = wf.frames;
  std::size_t cuts = 0;
  float wt_pos = s.wt_pos;
  const MipFrame* before = nullptr;
  for (std::size_t t = t0; t < wave_end; ++t) {
    const float target = aimed ? wt_target0 : safe_clamp(ss.wt_pos + sc.mods[t].osc[osc].wave_pos, 0.0f, 1.0f);
    wt_pos += (target - wt_pos) * cf;
    WavePair& pair = fw[t - t0];
    pair = wave_pair_at(wf, wt_pos);
    if (t > t0 && pair.first != before) {
      if (cuts < LANE_SWITCHES) {
        changes.at[cuts] = static_cast<std::uint8_t>(t);
        changes.pair[cuts] = static_cast<std::uint16_t>(pair.first - wf.frames);
      }
      ++cuts;
    }
    before = pair.first;
  }
  changes.count = cuts < LANE_SWITCHES ? cuts : LANE_SWITCHES;
  s.wt_pos = wt_pos;
  // Frame j's parts (those that hold keep only the first).
  auto freq = [&ff, uniform, level_only](std::size_t j) -> const FrameFreq& {
    return ff[uniform || level_only ? 0 : j];
  };
  auto amp = [&amps, &freq, level_only](std::size_t j) { return level_only ? amps[j] : freq(j).amp; };
  auto place = [&fp, placed](std::size_t j) -> const FramePlace& { return fp[placed ? 0 : j]; };
  auto wave = [&fw, still](std::size_t j) -> const FrameWave& { return fw[still ? 0 : j]; };
  const std::size_t frames = end - t0;
  const double rate = e.sample_rate;
  const double inv_rate = 1.0 / rate;
  // When the frequencies, pitch ratio, detune and spread hold for the whole run, each sub-voice's
  // detune ratio, level choices, pan gains and alias fades are the same in every frame.
  bool steady = frames > 0;
  for (std::size_t j = 1; j < frames && steady && !uniform && !level_only; ++j)
    steady = ff[j].f_l == ff[0].f_l && ff[j].f_r == ff[0].f_r && ff[j].pitch == ff[0].pitch &&
             ff[j].detune == ff[0].detune && ff[j].spread == ff[0].spread;
  auto prepare = [&](std::size_t k, float xk, const FrameFreq& x) {
    return prepare_sub_voice(s, cache, k, xk, {x.f_l, x.f_r, x.pitch, x.detune, x.spread}, rate);
  };
  // A held slot that runs to the chunk's end with its channels locked together (no binaural split,
  // no split phase or delay, every right phase on its left one) and with the same wave frames,
  // offsets and delays in every frame reads in the lane batch; one that started within the chunk
  // reads in the batch read apart, as it would one sub-voice at a time.
  LaneBatch& lb = batch_for(sc, t0);
  // The wave's morph pair may change a few times in the run (the wave position smoothing across
  // frames of the bank): the slot's lanes then switch to the rows of each new pair as they go.
  bool lanes = held && end == t1 && steady && !ss.bwe && st.count > 0 && fw[0].first && lb_room(lb, st.count);
  const double off = frames > 0 ? fp[0].offset_l : 0.0, del = frames > 0 ? fp[0].delay_l : 0.0;
  lanes = lanes && std::fabs(off) < LANE_RANGE && std::fabs(del) < LANE_RANGE;
  for (std::size_t j = 0; j < (placed ? 1 : frames) && lanes; ++j)
    lanes = !fp[j].split && same_bits(fp[j].offset_l, off) && same_bits(fp[j].delay_l, del);
  lanes = lanes && cuts <= LANE_SWITCHES;
  for (std::size_t i = 0; i < st.count && lanes; ++i) lanes = s.phase_r[st.ks[i]] == s.phase_l[st.ks[i]];
  const VoiceFreq x0{ff[0].f_l, ff[0].f_r, ff[0].pitch, ff[0].detune, ff[0].spread};
  const bool in_lanes =
      lanes && hold_in_lanes(lb, *held, s, cache, st, x0, rate, off, del, fw[0], changes, t0, frames, slop,
                             [&wave](std::size_t j) { return wave(j).t; }, amp, resting ? 1 : frames);
  if (walk_aside) {
    // The amplitude follows the levels: side by side with the batch's other such slots when the
    // frames are summed, or here.
    if (in_lanes) {
      sc.following[sc.following_count++] = held;
    } else {
      VoiceSlot* const one = &s;
      float* const levels = amps.data();
      follow_levels(&one, &levels, 1, frames, e.fast_coef);
    }
  }
  if (in_lanes) return;
  std::array<float, RENDER_CHUNK> acc_l{}, acc_r{};
  float sumsq = 0.0f;
  for (std::size_t i = 0; i < st.count; ++i) {
    const std::size_t k = st.ks[i];
    const float w = s.unison_weight[k];
    const float xk = s.unison_pos[k];
    double phase_l = s.phase_l[k], phase_r = s.phase_r[k];
    // First the phase chain through every frame, keeping each frame's read positions; then the
    // reads, which no longer wait on one another.
    std::array<Prepared, RENDER_CHUNK> pre;
    std::array<CyclePos, RENDER_CHUNK> pos_l, pos_r;
    std::array<bool, RENDER_CHUNK> right;
    if (steady) pre[0] = prepare(k, xk, ff[0]);
    for (std::size_t j = 0; j < frames; ++j) {
      const FramePlace& x = place(j);
      if (!steady) pre[j] = prepare(k, xk, freq(j));
      const Prepared& p = pre[steady ? 0 : j];
      const bool locked = phase_r == phase_l;
      phase_l = frac(phase_l + p.fkl * inv_rate);
      if (ss.bwe) {
        phase_r = frac(phase_r + p.fkr * inv_rate);
      } else if (locked) {
        phase_r = phase_l;
      } else {
        const double q = frac(phase_r + p.fkl * inv_rate);
        double err = phase_l - q;
        err -= std::round(err);
        phase_r = std::fabs(err) < 0.0001 ? phase_l : frac(q + err * c);
      }
      pos_l[j] = cycle_pos(frac(phase_l + x.offset_l + x.delay_l));
      right[j] = ss.bwe || phase_r != phase_l || x.split;
      if (right[j]) pos_r[j] = cycle_pos(frac(phase_r + x.offset_r + x.delay_r));
    }
    for (std::size_t j = 0; j < frames; ++j) {
      const FrameWave& fj = wave(j);
      const MorphPair pair{fj.first, fj.second, fj.t};
      const Prepared& p = pre[steady ? 0 : j];
      const float sample_l = read_pair(pair, pos_l[j], p.choice_l);
      const float sample_r = right[j] ? read_pair(pair, pos_r[j], p.choice_r) : sample_l;
      acc_l[j] += sample_l * p.alias_l * w * p.pan_l * 0.70710677f;
      acc_r[j] += sample_r * p.alias_r * w * p.pan_r * 0.70710677f;
    }
    s.phase_l[k] = phase_l;
    s.phase_r[k] = phase_r;
    sumsq += w * w;
  }
  const float norm = 1.4142135f / nan_max(std::sqrt(sumsq), 0.001f);
  const OscConfig& r = *run.settings;
  for (std::size_t j = 0; j < frames; ++j) {
    const std::size_t t = t0 + j;
    const OscModBlock& m = sc.mods[t].osc[osc];
    const CrossMod& cm = cms[j];
    if (st.gliding) glide_gain_pan(s, st.gain, st.pan, cf);
    emit_slot_frame(sc, held, r, osc, t,
                    slot_output(s, acc_l[j] * norm, acc_r[j] * norm, amp(j), m, slop, cm, sc.pan_law));
  }
}

/// Frames t0 to t1 (exclusive) of one active slot, adding to the frames' sums and FM source pairs.
/// The frequency's followed base is the same for every frame of the run.
void render_slot_frames(SynthEngine& e, RenderScratch& sc, VoiceSlot& s, const OscRun& run, std::size_t key,
                        std::size_t osc, CrossMods cms, std::size_t t0, std::size_t t1, bool& ended,
                        HeldSlot* held = nullptr, const SettledSlot* known = nullptr) noexcept {
  ++sc.slot_runs;
  // The envelope's lengths stretched by the note's SLOP, for every frame of the run.
  const ScaledLengths lengths = scaled_lengths(*run.timing, 1.0f + s.rand_time * run.time_amount);
  const float slop = nan_max(0.0f, 1.0f + s.rand_level * e.controls.viva_amount * 0.25f);
  const double base = slot_base_frequency(e, s, key, osc, *run.settings);
  const auto cf = static_cast<float>(e.level_coef);
  MipChoiceCache& cache = s.mip_cache;
  SettledSlot settled;
  // A run of one frame renders it in full; a longer one looks once whether the slot has settled
  // (unless the caller has just found it so), and again after a slot's first frame, which takes
  // every target at once.
  bool at_rest = t1 - t0 > 1 && (known ? (settled = *known, true) : settle(s, run.slot, cf, settled));
  bool first = std::isnan(s.delay_l);
  for (std::size_t t = t0; t < t1; ++t) {
    if (at_rest) {
      render_settled_frames(e, sc, s, run, osc, cms.from(t - t0), t, t1, base, lengths, slop, settled, cache,
                            ended, held);
      break;
    }
    double f = 0.0;
    if (!begin_slot_frame(e, sc, s, run, osc, t, base, lengths, f)) {
      ended = true;
      break;
    }
    const SlotOut o = render_slot(e, s, run.slot, f, sc.mods[t].osc[osc], cms[t - t0], slop, cache);
    ++sc.slot_frames_in_full;
    emit_slot_frame(sc, held, *run.settings, osc, t, o);
    if (first && t + 1 < t1) at_rest = settle(s, run.slot, cf, settled);
    first = false;
  }
}

/// The FM source pairs oscillator `osc` of a key reads in frame t.
std::array<std::array<float, 2>, OSCILLATORS> fm_sources(const SynthEngine& e, const RenderScratch& sc,
                                                         std::size_t key, std::size_t osc,
                                                         std::size_t t) noexcept {
  std::array<std::array<float, 2>, OSCILLATORS> sources{};
  for (std::size_t j = 0; j < OSCILLATORS; ++j)
    sources[j] = j < osc ? fm_pair(sc, j, t) : (t > 0 ? fm_pair(sc, j, t - 1) : (*e.osc_outputs)[key][j]);
  return sources;
}

/// Frames t0 to t1 (exclusive) of oscillator `osc` of a key: every active slot in slot order. The
/// FM/AM sources of every frame must be in sc.fm before the call.
void render_osc_frames(SynthEngine& e, RenderScratch& sc, std::size_t key, std::size_t osc, std::size_t t0,
                       std::size_t t1, bool& ended) noexcept {
  clear_fm(sc, osc, t0, t1);
  OscVoice& ov = (*e.voices)[key][osc];
  if (!ov[0].active && !ov[1].active && !ov[2].active) return;
  const OscRun run = osc_run(e, key, osc);
  bool modulated = false;
  for (std::size_t j = 0; j < OSCILLATORS; ++j)
    modulated = modulated || (j != osc && may_take_mod_from(e, *run.settings, osc, j));
  if (!modulated) {
    static constexpr CrossMod none{};
    for (VoiceSlot& s : ov)
      if (s.active) render_slot_frames(e, sc, s, run, key, osc, {&none, 0}, t0, t1, ended);
    return;
  }
  std::array<CrossMod, RENDER_CHUNK> cms;
  for (std::size_t t = t0; t < t1; ++t)
    cms[t - t0] = gather_cross_mod(sc.mods[t].osc[osc], osc, *run.settings, fm_sources(e, sc, key, osc, t));
  for (VoiceSlot& s : ov)
    if (s.active) render_slot_frames(e, sc, s, run, key, osc, {cms.data(), 1}, t0, t1, ended);
}

/// True when some oscillator of the key may take FM or AM from a higher one, whose source is the
/// previous frame's output: then the key renders frame by frame, every oscillator in turn.
bool key_needs_frame_order(const SynthEngine& e, std::size_t key) noexcept {
  for (std::size_t o = 0; o + 1 < OSCILLATORS; ++o) {
    const OscConfig& r = osc_settings(e, key, o);
    for (std::size_t j = o + 1; j < OSCILLATORS; ++j)
      if (may_take_mod_from(e, r, o, j)) return true;
  }
  return false;
}

/// True when no oscillator of the key may take FM or AM from another: its slots then depend on
/// nothing but themselves and can render side by side with other keys' slots.
bool key_is_unmodulated(const SynthEngine& e, std::size_t key) noexcept {
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    const OscConfig& r = osc_settings(e, key, o);
    for (std::size_t j = 0; j < OSCILLATORS; ++j)
      if (j != o && may_take_mod_from(e, r, o, j)) return false;
  }
  return true;
}

/// Adds frames 0 to n of a held slot to the frame sums: its normalised sums v = sum * norm reach
/// the output as v * pan * a, as slot_output and route_output would give them frame by frame.
template <CymaticsSource Source>
[[gnu::always_inline]] inline void route_scaled_frames(float* __restrict l, float* __restrict r,
                                                       float* __restrict x, float* __restrict y,
                                                       float* __restrict z, const float* __restrict sum_l,
                                                       const float* __restrict sum_r, std::size_t n, float norm,
                                                       float pl, float pr, float a) noexcept {
  for (std::size_t t = 0; t < n; ++t) {
    const float out_l = sum_l[t] * norm * pl * a;
    const float out_r = sum_r[t] * norm * pr * a;
    l[t] += out_l;
    r[t] += out_r;
    if constexpr (Source == CymaticsSource::kMix) {
      x[t] += out_l;
      y[t] += out_r;
    } else if constexpr (Source == CymaticsSource::kLeft) {
      x[t] += out_l;
    } else if constexpr (Source == CymaticsSource::kRight) {
      y[t] += out_r;
    } else if constexpr (Source == CymaticsSource::kZ) {
      z[t] += (out_l + out_r) / 2.0f;
    }
  }
}

/// Each frame's sum of lanes l0 to l1 (at least one), frames t0 to t1, in lane order, from 0: the
/// first lane is added to 0 as it is written.
[[gnu::always_inline]] inline void sum_lane_frames(const LaneBatch& lb, std::size_t l0, std::size_t l1,
                                                   std::size_t t0, std::size_t t1, float* __restrict sum_l,
                                                   float* __restrict sum_r) noexcept {
  for (std::size_t t = t0; t < t1; ++t) {
    sum_l[t] = 0.0f + lb.out_l[l0][t];
    sum_r[t] = 0.0f + lb.out_r[l0][t];
  }
  for (std::size_t l = l0 + 1; l < l1; ++l) {
    const float* __restrict ol = lb.out_l[l].data();
    const float* __restrict orr = lb.out_r[l].data();
    for (std::size_t t = t0; t < t1; ++t) {
      sum_l[t] += ol[t];
      sum_r[t] += orr[t];
    }
  }
}

/// The sums and routing of the held slots, on SSE2 or, where the lane kernel runs on AVX2, on AVX2:
/// the same operations on each element either way, so the two agree bit for bit.
#if defined(__x86_64__) || defined(__i386__)
#define QLR_WIDE __attribute__((target("avx2")))
#else
#define QLR_WIDE
#endif

struct HeldSums {
  template <CymaticsSource Source>
  static void route(float* l, float* r, float* x, float* y, float* z, const float* sum_l, const float* sum_r,
                    std::size_t n, float norm, float pl, float pr, float a) noexcept {
    route_scaled_frames<Source>(l, r, x, y, z, sum_l, sum_r, n, norm, pl, pr, a);
  }
  static void sum(const LaneBatch& lb, std::size_t l0, std::size_t l1, std::size_t t0, std::size_t t1,
                  float* sum_l, float* sum_r) noexcept {
    sum_lane_frames(lb, l0, l1, t0, t1, sum_l, sum_r);
  }
};

struct WideHeldSums {
  template <CymaticsSource Source>
  QLR_WIDE static void route(float* l, float* r, float* x, float* y, float* z, const float* sum_l,
                             const float* sum_r, std::size_t n, float norm, float pl, float pr, float a) noexcept {
    route_scaled_frames<Source>(l, r, x, y, z, sum_l, sum_r, n, norm, pl, pr, a);
  }
  QLR_WIDE static void sum(const LaneBatch& lb, std::size_t l0, std::size_t l1, std::size_t t0, std::size_t t1,
                           float* sum_l, float* sum_r) noexcept {
    sum_lane_frames(lb, l0, l1, t0, t1, sum_l, sum_r);
  }
};

/// Adds frames 0 to n of a held slot to the frame sums: its normalised sums v = sum * norm reach
/// the output as v * pan * a, as slot_output and route_output would give them frame by frame.
template <typename Sums>
void route_scaled(RenderScratch& sc, CymaticsSource source, const float* sum_l, const float* sum_r, std::size_t n,
                  float norm, float pl, float pr, float a) noexcept {
  auto& acc = sc.acc;
  float *l = acc[0].data(), *r = acc[1].data(), *x = acc[2].data(), *y = acc[3].data(), *z = acc[4].data();
  switch (source) {
    case CymaticsSource::kMix:
      return Sums::template route<CymaticsSource::kMix>(l, r, x, y, z, sum_l, sum_r, n, norm, pl, pr, a);
    case CymaticsSource::kLeft:
      return Sums::template route<CymaticsSource::kLeft>(l, r, x, y, z, sum_l, sum_r, n, norm, pl, pr, a);
    case CymaticsSource::kRight:
      return Sums::template route<CymaticsSource::kRight>(l, r, x, y, z, sum_l, sum_r, n, norm, pl, pr, a);
    case CymaticsSource::kZ:
      return Sums::template route<CymaticsSource::kZ>(l, r, x, y, z, sum_l, sum_r, n, norm, pl, pr, a);
    default:
      return Sums::template route<CymaticsSource::kNone>(l, r, x, y, z, sum_l, sum_r, n, norm, pl, pr, a);
  }
}

/// The held keys' frames, their lanes read, into the frame sums: every key's slots in oscillator
/// and slot order, as if each had rendered straight into the sums. The FM source pairs of a held
/// key are needed for its last frame alone (the next chunk's first frame reads them).
template <typename Sums>
void sum_held(SynthEngine& e, RenderScratch& sc, std::size_t len) noexcept {
  static constexpr CrossMod none{};
  const std::size_t last = len - 1;
  std::size_t h = 0;
  for (std::size_t i = 0; i < sc.held_key_count; ++i) {
    const std::size_t key = sc.held_keys[i];
    for (std::size_t o = 0; o < OSCILLATORS; ++o) {
      float fm_last_l = 0.0f, fm_last_r = 0.0f;
      for (; h < sc.held_count && sc.held[h].key == key && sc.held[h].osc == o; ++h) {
        HeldSlot& hs = sc.held[h];
        const OscConfig& r = *hs.settings;
        const CymaticsSource source = r.enabled ? r.cymatics_source : CymaticsSource::kNone;
        const std::size_t n = hs.count;
        // The frames rendered one by one: all of them, or those before the lanes.
        const std::size_t from = hs.lanes == 0 ? n : hs.lanes_from;
        for (std::size_t t = hs.begin; t < from; ++t) {
          const auto& f = hs.frames[t];
          if (r.enabled) route_output(sc.acc, t, 1, &f[2], &f[3], r.cymatics_source);
        }
        if (hs.lanes == 0) {
          if (n == len) {
            fm_last_l += hs.frames[last][0];
            fm_last_r += hs.frames[last][1];
          }
          continue;
        }
        VoiceSlot& s = *hs.slot;
        const LaneBatch& lb = hs.apart ? sc.apart_lanes : sc.lanes;
        const std::size_t l0 = hs.first_lane, l1 = l0 + hs.lanes;
        // Each frame's sum of the slot's lanes, in sub-voice order.
        alignas(32) std::array<float, RENDER_CHUNK> sum_l, sum_r;
        // Level, pan and their modulation are the same in every frame of a resting slot of a steady
        // oscillator: slot_output's gains once. The sum of one lane is the lane itself (the sums
        // below start at +0, which only a sum of -0 alone would tell apart, and no frame sum is -0).
        const bool steady = hs.resting && sc.osc_steady[o] && !hs.gliding && from == 0;
        const bool alone = steady && hs.lanes == 1;
        const float* from_l = alone ? lb.out_l[l0].data() : sum_l.data();
        const float* from_r = alone ? lb.out_r[l0].data() : sum_r.data();
        if (!alone) {
          Sums::sum(lb, l0, l1, from, n, sum_l.data(), sum_r.data());
        }
        if (steady) {
          const OscModBlock& m = sc.mods[0].osc[o];
          update_slot_pan(s, m, sc.pan_law);
          const float pl = s.osc_pan_l, pr = s.osc_pan_r;
          const float a = hs.amp[0] * m.level * s.gain * s.level * hs.slop;
          route_scaled<Sums>(sc, source, from_l, from_r, n, hs.norm, pl, pr, a);
          if (n == len) {
            fm_last_l += from_l[last] * hs.norm * pl;
            fm_last_r += from_r[last] * hs.norm * pr;
          }
        } else if (sc.osc_steady[o] && !hs.gliding) {
          // Only the level moves (an envelope on its way): pan and the other gains once, then
          // slot_output's products frame by frame, in its order.
          const OscModBlock& m = sc.mods[0].osc[o];
          update_slot_pan(s, m, sc.pan_law);
          const float pl = s.osc_pan_l, pr = s.osc_pan_r;
          std::array<float, RENDER_CHUNK> out_l, out_r;
          for (std::size_t t = from; t < n; ++t) {
            const float a = hs.amp[t] * m.level * s.gain * s.level * hs.slop;
            out_l[t] = sum_l[t] * hs.norm * pl * a;
            out_r[t] = sum_r[t] * hs.norm * pr * a;
          }
          if (r.enabled)
            route_output(sc.acc, from, n - from, out_l.data() + from, out_r.data() + from, r.cymatics_source);
          if (n == len) {
            fm_last_l += sum_l[last] * hs.norm * pl;
            fm_last_r += sum_r[last] * hs.norm * pr;
          }
        } else {
          std::array<float, RENDER_CHUNK> out_l, out_r;
          SlotOut so;
          const auto cf = static_cast<float>(e.level_coef);
          for (std::size_t t = from; t < n; ++t) {
            if (hs.gliding) glide_gain_pan(s, hs.gain_to, hs.pan_to, cf);
            so = slot_output(s, sum_l[t] * hs.norm, sum_r[t] * hs.norm, hs.amp[hs.resting ? 0 : t],
                             sc.mods[t].osc[o], hs.slop, none, sc.pan_law);
            out_l[t] = so.out_l;
            out_r[t] = so.out_r;
          }
          if (r.enabled)
            route_output(sc.acc, from, n - from, out_l.data() + from, out_r.data() + from, r.cymatics_source);
          if (n == len) {
            fm_last_l += so.fm_l;
            fm_last_r += so.fm_r;
          }
        }
        std::size_t l = l0;
        for (std::size_t k = 0; l < l1; ++k)
          if (s.unison_weight[k] != 0.0f) s.phase_l[k] = s.phase_r[k] = lb.phase[l++];
      }
      (*e.osc_outputs)[key][o] = {fm_last_l, fm_last_r};
    }
  }
}

#if defined(__SSE2__)
/// One frame of slot_drift's generator and walk in four slots.
inline void drift_step4(__m128i& x, __m128& w) noexcept {
  x = _mm_xor_si128(x, _mm_slli_epi32(x, 13));
  x = _mm_xor_si128(x, _mm_srli_epi32(x, 17));
  x = _mm_xor_si128(x, _mm_slli_epi32(x, 5));
  const __m128 target = _mm_mul_ps(
      _mm_sub_ps(_mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(x, 8)), _mm_set1_ps(8388607.5f)), _mm_set1_ps(1.0f)),
      _mm_set1_ps(0.5f));
  w = _mm_add_ps(w, _mm_mul_ps(_mm_sub_ps(target, w), _mm_set1_ps(1e-5f)));
}
#endif

/// The generators and walks of `n` slots (the arrays padded to a whole group of eight) moved on by
/// `frames` frames, as slot_drift moves them, on SSE2 or, where the lane kernel runs on AVX2, on
/// AVX2: the same operations on each element either way. Up to four groups are in flight at once,
/// so that a frame of one group does not wait on the frame before it.
struct HeldDrift {
  template <std::size_t K>
  static void groups(std::uint32_t* state, float* walk, std::size_t frames) noexcept {
#if defined(__SSE2__)
    __m128i x[K];
    __m128 w[K];
    for (std::size_t k = 0; k < K; ++k) {
      x[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(state + 4 * k));
      w[k] = _mm_load_ps(walk + 4 * k);
    }
    for (std::size_t j = 0; j < frames; ++j)
      for (std::size_t k = 0; k < K; ++k) drift_step4(x[k], w[k]);
    for (std::size_t k = 0; k < K; ++k) {
      _mm_store_si128(reinterpret_cast<__m128i*>(state + 4 * k), x[k]);
      _mm_store_ps(walk + 4 * k, w[k]);
    }
#else
    for (std::size_t i = 0; i < 4 * K; ++i)
      for (std::size_t j = 0; j < frames; ++j) {
        state[i] = xorshift32(state[i]);
        const float target = (static_cast<float>(state[i] >> 8) / 8388607.5f - 1.0f) * 0.5f;
        walk[i] += (target - walk[i]) * 1e-5f;
      }
#endif
  }
  static void advance(std::uint32_t* state, float* walk, std::size_t n, std::size_t frames) noexcept {
    for (std::size_t g = 0; g < n; g += 16) {
      if (n - g > 8)
        groups<4>(state + g, walk + g, frames);
      else
        groups<2>(state + g, walk + g, frames);
    }
  }
};

#if defined(__x86_64__) || defined(__i386__)
struct WideHeldDrift {
  template <std::size_t K>
  QLR_WIDE static void groups(std::uint32_t* state, float* walk, std::size_t frames) noexcept {
    const __m256 scale = _mm256_set1_ps(8388607.5f), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 rate = _mm256_set1_ps(1e-5f);
    __m256i x[K];
    __m256 w[K];
    for (std::size_t k = 0; k < K; ++k) {
      x[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(state + 8 * k));
      w[k] = _mm256_load_ps(walk + 8 * k);
    }
    for (std::size_t j = 0; j < frames; ++j)
      for (std::size_t k = 0; k < K; ++k) {
        __m256i v = x[k];
        v = _mm256_xor_si256(v, _mm256_slli_epi32(v, 13));
        v = _mm256_xor_si256(v, _mm256_srli_epi32(v, 17));
        v = _mm256_xor_si256(v, _mm256_slli_epi32(v, 5));
        x[k] = v;
        const __m256 target =
            _mm256_mul_ps(_mm256_sub_ps(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(v, 8)), scale), one), half);
        w[k] = _mm256_add_ps(w[k], _mm256_mul_ps(_mm256_sub_ps(target, w[k]), rate));
      }
    for (std::size_t k = 0; k < K; ++k) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(state + 8 * k), x[k]);
      _mm256_store_ps(walk + 8 * k, w[k]);
    }
  }
  QLR_WIDE static void advance(std::uint32_t* state, float* walk, std::size_t n, std::size_t frames) noexcept {
    for (std::size_t g = 0; g < n; g += 32) {
      const std::size_t left = (n - g + 7) / 8;
      if (left >= 4)
        groups<4>(state + g, walk + g, frames);
      else if (left == 3)
        groups<3>(state + g, walk + g, frames);
      else if (left == 2)
        groups<2>(state + g, walk + g, frames);
      else
        groups<1>(state + g, walk + g, frames);
    }
  }
};
#else
using WideHeldDrift = HeldDrift;
#endif

/// The drift of the held slots whose every cent is 0 this chunk (SLOP and drift off): their
/// generators and walks, which no frame of the chunk reads, move on together by `frames` frames.
template <typename Drift>
void advance_quiet_drift(RenderScratch& sc, std::size_t frames) noexcept {
  const std::size_t n = sc.quiet_drift_count;
  if (n == 0) return;
  alignas(32) std::array<std::uint32_t, HELD_CAP> state{};
  alignas(32) std::array<float, HELD_CAP> walk{};
  for (std::size_t i = 0; i < n; ++i) {
    state[i] = sc.quiet_drift[i]->drift_state;
    walk[i] = sc.quiet_drift[i]->drift_walk;
  }
  Drift::advance(state.data(), walk.data(), n, frames);
  for (std::size_t i = 0; i < n; ++i) {
    sc.quiet_drift[i]->drift_state = state[i];
    sc.quiet_drift[i]->drift_walk = walk[i];
  }
  sc.quiet_drift_count = 0;
}

/// The amplitudes of the held slots whose frames keep their envelope levels through the first
/// `frames` frames of the chunk, side by side: those whose lanes start on the same frame together
/// (most start on the chunk's first frame, or on the next for voices that start on the first).
void follow_held_levels(const SynthEngine& e, RenderScratch& sc, std::size_t frames) noexcept {
  const std::size_t n = sc.following_count;
  std::array<bool, HELD_CAP> done{};
  std::array<VoiceSlot*, HELD_CAP> slots;
  std::array<float*, HELD_CAP> levels;
  for (std::size_t i = 0; i < n; ++i) {
    if (done[i]) continue;
    const std::size_t from = sc.following[i]->lanes_from;
    std::size_t count = 0;
    for (std::size_t k = i; k < n; ++k)
      if (!done[k] && sc.following[k]->lanes_from == from) {
        done[k] = true;
        slots[count] = sc.following[k]->slot;
        levels[count++] = sc.following[k]->amp.data() + from;
      }
    follow_levels(slots.data(), levels.data(), count, frames - from, e.fast_coef);
  }
  sc.following_count = 0;
}

/// The held keys' frames into the frame sums: the lanes read first, then every key's slots in
/// oscillator and slot order, as if each had rendered straight into the sums.
void flush_held(SynthEngine& e, RenderScratch& sc, std::size_t len) noexcept {
  if (sc.held_key_count == 0) return;
  LaneBatch& lb = sc.lanes;
  lb.frames = len;
  sc.lane_kernel(lb);
  sc.apart_lanes.frames = len;
  sc.lane_kernel(sc.apart_lanes);
  follow_held_levels(e, sc, len);
  if (sc.lane_kernel == baseline_lane_kernel()) {
    sum_held<HeldSums>(e, sc, len);
    advance_quiet_drift<HeldDrift>(sc, len);
  } else {
    sum_held<WideHeldSums>(e, sc, len);
    advance_quiet_drift<WideHeldDrift>(sc, len);
  }
  sc.held_count = 0;
  sc.held_key_count = 0;
  lb.count = 0;
  sc.apart_lanes.count = 0;
}

/// slot_drift of `n` slots side by side through `frames` frames: the cents of every frame and slot
/// into the slots' held records, and each slot's generator state and walk left where the frames end.
void drift_side_by_side(RenderScratch& sc, const std::array<std::size_t, HELD_KEY_SLOTS>& which, std::size_t n,
                        std::size_t frames, const BlockControls& controls) noexcept {
  alignas(16) std::array<std::uint32_t, HELD_KEY_SLOTS> state{};
  alignas(16) std::array<float, HELD_KEY_SLOTS> walk{}, rand{};
  alignas(16) std::array<std::array<float, HELD_KEY_SLOTS>, RENDER_CHUNK> cents;
  std::array<bool, HELD_KEY_SLOTS> zero{};  ///< every frame's cents are 0
  for (std::size_t i = 0; i < n; ++i) {
    const VoiceSlot& s = *sc.held[which[i]].slot;
    state[i] = s.drift_state;
    walk[i] = s.drift_walk;
    rand[i] = s.rand_detune;
  }
#if defined(__SSE2__)
  const __m128 amount = _mm_set1_ps(controls.viva_amount), drift = _mm_set1_ps(controls.viva_drift);
  for (std::size_t g = 0; g < n; g += 4) {
    __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(&state[g]));
    __m128 w = _mm_load_ps(&walk[g]);
    __m128 moved = _mm_setzero_ps();  // lanes whose cents are not 0 in some frame
    const __m128 slop = _mm_mul_ps(_mm_mul_ps(_mm_load_ps(&rand[g]), amount), _mm_set1_ps(10.0f));
    for (std::size_t j = 0; j < frames; ++j) {
      drift_step4(x, w);
      const __m128 c =
          _mm_add_ps(slop, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(w, _mm_set1_ps(316.0f)), drift), _mm_set1_ps(14.0f)));
      _mm_store_ps(&cents[j][g], c);
      moved = _mm_or_ps(moved, _mm_cmpneq_ps(c, _mm_setzero_ps()));
    }
    const int mask = _mm_movemask_ps(moved);
    for (std::size_t i = 0; i < 4; ++i) zero[g + i] = (mask >> i & 1) == 0;
    _mm_store_si128(reinterpret_cast<__m128i*>(&state[g]), x);
    _mm_store_ps(&walk[g], w);
  }
#else
  for (std::size_t i = 0; i < n; ++i) {
    VoiceSlot probe;
    probe.drift_state = state[i];
    probe.drift_walk = walk[i];
    probe.rand_detune = rand[i];
    for (std::size_t j = 0; j < frames; ++j) {
      probe.drift_state = xorshift32(probe.drift_state);
      const float target = (static_cast<float>(probe.drift_state >> 8) / 8388607.5f - 1.0f) * 0.5f;
      probe.drift_walk += (target - probe.drift_walk) * 1e-5f;
      cents[j][i] = probe.rand_detune * controls.viva_amount * 10.0f +
                    probe.drift_walk * 316.0f * controls.viva_drift * 14.0f;
    }
    zero[i] = true;
    for (std::size_t j = 0; j < frames && zero[i]; ++j) zero[i] = cents[j][i] == 0.0f;
    state[i] = probe.drift_state;
    walk[i] = probe.drift_walk;
  }
#endif
  for (std::size_t i = 0; i < n; ++i) {
    HeldSlot& hs = sc.held[which[i]];
    hs.slot->drift_state = state[i];
    hs.slot->drift_walk = walk[i];
    hs.zero_cents = zero[i];
    if (!zero[i])
      for (std::size_t j = 0; j < frames; ++j) hs.cents[j] = cents[j][i];
  }
}

/// The runs of the oscillator settings every key without its own settings plays, for one chunk.
struct QuickRuns {
  std::array<OscRun, OSCILLATORS> runs;
  std::array<OscRun, OSCILLATORS> own;  ///< the runs of the key being held, when it has its own settings
  std::array<bool, OSCILLATORS> ready{};
};

/// Frames `from` to `len` of the slots of one unmodulated key, held back in the batch. Slots that
/// rest through the whole chunk (settled, the envelope at its sustain level, nothing ending) take
/// their drift from one pass over them all. `quick` keeps the chunk's runs of the shared
/// oscillator settings, worked out for the first key that plays them.
void hold_key(SynthEngine& e, RenderScratch& sc, std::size_t key, std::size_t from, std::size_t len,
              bool& ended, QuickRuns& quick) noexcept {
  // A key holds at most twelve slots and seven lanes each; a batch without room is summed first.
  if (sc.held_count + HELD_KEY_SLOTS > HELD_CAP || sc.held_key_count == HELD_CAP ||
      sc.lanes.count + HELD_KEY_SLOTS * MAX_UNISON > LANE_CAP ||
      sc.apart_lanes.count + HELD_KEY_SLOTS * MAX_UNISON > LANE_CAP)
    flush_held(e, sc, len);
  sc.held_keys[sc.held_key_count++] = static_cast<std::uint8_t>(key);
  static constexpr CrossMod none{};
  std::array<const OscRun*, OSCILLATORS> runs{};
  const bool shared = e.fixed_mode || !e.meta_flags[key];
  const std::size_t first = sc.held_count;
  std::array<std::size_t, HELD_KEY_SLOTS> resting{};
  std::array<SettledSlot, HELD_KEY_SLOTS> settled;
  std::size_t rest_count = 0;
  const auto cf = static_cast<float>(e.level_coef);
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    OscVoice& ov = (*e.voices)[key][o];
    if (!ov[0].active && !ov[1].active && !ov[2].active) continue;
    if (!shared) {
      quick.own[o] = osc_run(e, key, o);
      runs[o] = &quick.own[o];
    } else {
      if (!quick.ready[o]) {
        quick.runs[o] = osc_run(e, key, o);
        quick.ready[o] = true;
      }
      runs[o] = &quick.runs[o];
    }
    const OscRun& run = *runs[o];
    for (VoiceSlot& s : ov) {
      if (!s.active) continue;
      HeldSlot& hs = sc.held[sc.held_count];
      hs.slot = &s;
      hs.settings = run.settings;
      hs.key = static_cast<std::uint8_t>(key);
      hs.osc = static_cast<std::uint8_t>(o);
      hs.begin = hs.count = hs.lanes_from = static_cast<std::uint8_t>(from);
      hs.lanes = 0;
      hs.zero_cents = false;
      hs.gliding = false;
      const float sustain = run.timing->sustain;
      hs.resting = from == 0 && len > 1 && run.runs && s.release_left == 0 && s.fade_left == 0 && s.stage == 2 &&
                   s.stage_level == sustain && s.amp + (sustain - s.amp) * e.fast_coef == s.amp &&
                   settle(s, run.slot, cf, settled[sc.held_count - first]);
      if (hs.resting) resting[rest_count++] = sc.held_count;
      ++sc.held_count;
    }
  }
  // Without SLOP and drift every cent is 0 (the walk and the SLOP draw are finite); the generators
  // and walks still move, as the frame-by-frame render moves them, with those of the whole batch.
  if (e.controls.viva_amount == 0.0f && e.controls.viva_drift == 0.0f) {
    for (std::size_t i = 0; i < rest_count; ++i) {
      HeldSlot& hs = sc.held[resting[i]];
      hs.zero_cents = true;
      sc.quiet_drift[sc.quiet_drift_count++] = hs.slot;
    }
  } else if (rest_count > 0) {
    drift_side_by_side(sc, resting, rest_count, len, e.controls);
  }
  for (std::size_t h = first; h < sc.held_count; ++h) {
    HeldSlot& hs = sc.held[h];
    render_slot_frames(e, sc, *hs.slot, *runs[hs.osc], key, hs.osc, {&none, 0}, from, len, ended, &hs,
                       hs.resting ? &settled[h - first] : nullptr);
  }
}

}  // namespace

namespace {

/// Which oscillators' modulation holds, bit for bit, over frames t0 to t1 (exclusive) of the chunk.
void look_at_mods(RenderScratch& sc, std::size_t t0, std::size_t t1, bool any) noexcept {
  for (std::size_t o = 0; o < OSCILLATORS; ++o) {
    const OscModBlock& m0 = sc.mods[t0].osc[o];
    bool steady = any, placed = steady, aimed = steady;
    for (std::size_t t = t0 + 1; t < t1 && (steady || placed || aimed); ++t) {
      const OscModBlock& m = sc.mods[t].osc[o];
      steady = steady && same_bits(m.pitch, m0.pitch) && same_bits(m.level, m0.level) &&
               same_bits(m.pan, m0.pan) && same_bits(m.detune, m0.detune) && same_bits(m.spread, m0.spread) &&
               same_bits(sc.mods[t].viva[o], sc.mods[t0].viva[o]);
      placed = placed && same_bits(m.delay, m0.delay) && same_bits(m.phase, m0.phase);
      aimed = aimed && same_bits(m.wave_pos, m0.wave_pos);
    }
    sc.osc_steady[o] = steady;
    sc.osc_placed[o] = placed;
    sc.osc_aimed[o] = aimed;
  }
}

/// Frames t0 to t1 (exclusive) of one key on its own, every oscillator in turn or, when a lower one
/// listens to a higher one, frame by frame. A run that starts inside the chunk picks up the FM/AM
/// sources where the key's run before it left them.
void render_key_run(SynthEngine& e, RenderScratch& sc, std::size_t key, std::size_t t0, std::size_t t1,
                    bool& ended) noexcept {
  if (t0 > 0)
    for (std::size_t j = 0; j < OSCILLATORS; ++j) {
      sc.fm[j][0][t0 - 1] = (*e.osc_outputs)[key][j][0];
      sc.fm[j][1][t0 - 1] = (*e.osc_outputs)[key][j][1];
    }
  if (t1 - t0 > 1 && key_needs_frame_order(e, key)) {
    for (std::size_t t = t0; t < t1; ++t)
      for (std::size_t o = 0; o < OSCILLATORS; ++o) render_osc_frames(e, sc, key, o, t, t + 1, ended);
  } else {
    for (std::size_t o = 0; o < OSCILLATORS; ++o) render_osc_frames(e, sc, key, o, t0, t1, ended);
  }
  for (std::size_t o = 0; o < OSCILLATORS; ++o) (*e.osc_outputs)[key][o] = fm_pair(sc, o, t1 - 1);
}

}  // namespace

void render_key_frames(SynthEngine& e, RenderScratch& sc, std::size_t key, std::size_t t0, std::size_t t1,
                       bool& ended) noexcept {
  look_at_mods(sc, t0, t1, true);
  if (t1 - t0 > 1 && key_is_unmodulated(e, key)) {
    // The key's slots side by side, read apart as on their own, and summed at once: the chunk's
    // batch is empty while its inputs are applied.
    QuickRuns quick;
    sc.read_apart = true;
    hold_key(e, sc, key, t0, t1, ended, quick);
    flush_held(e, sc, t1);
    sc.read_apart = false;
    return;
  }
  render_key_run(e, sc, key, t0, t1, ended);
}

/// The voices of `len` frames into sc.acc. Each key renders either one oscillator across all frames
/// after the other or, when a lower oscillator listens to a higher one, frame by frame; every
/// frame's sum receives its slots in the same order either way. Runs of keys whose oscillators
/// listen to none are held back and read side by side before they are summed in that order. A key
/// whose first frames were rendered already (before an input that reached its voices) renders the
/// rest from there: held back as well when its oscillators listen to none, else on its own.
void render_voice_chunk(SynthEngine& e, RenderScratch& sc, std::size_t len) noexcept {
  look_at_mods(sc, 0, len, e.sounding_count > 0);
  bool ended = false;
  QuickRuns quick;
  for (std::uint32_t i = 0; i < e.sounding_count; ++i) {
    const std::size_t key = e.sounding_keys[i];
    const std::size_t from = sc.key_start[key];
    if (from < len && len > 1 && key_is_unmodulated(e, key)) {
      hold_key(e, sc, key, from, len, ended, quick);
      continue;
    }
    flush_held(e, sc, len);
    if (from < len) render_key_run(e, sc, key, from, len, ended);
  }
  flush_held(e, sc, len);
  if (ended) e.voice_activity = true;
}

}  // namespace qlr::engine
