/*
 * Carries sound settings between the editor's patch and the host's parameters, in both directions.
 * Towards the host, a patch or a loaded snapshot becomes parameter gestures, and the pending
 * normalized values follow, leaving out those the snapshot has just sent. From the host, each call
 * of the mirror compares the current oscillator values with those kept in state.host_osc_snapshot
 * and writes the differences into state.patch.quick, then into the engine state. Both directions
 * compare through OscHostValues, the common form of an oscillator, which is how an edit returning
 * from the host is told from a new one.
 */
#include "gui/shell/host_sync.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/numeric.hpp"
#include "engine/quick_change.hpp"
#include "workers/load_handover.hpp"

namespace qlr {

namespace {

using framework::BoolParam;
using framework::EnumParam;
using framework::FloatParam;
using framework::IntParam;
using framework::ParamGestures;

// A NaN on either side makes the comparison false, so it counts as out of tolerance.
bool within(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

/// The relative tolerance of frequencies: 1e-4 x max(|a|, |b|, 1).
bool frequencies_close(double a, double b) {
  // The floor of 1 keeps the tolerance from shrinking to nothing near zero: at 440 the allowed
  // difference is 0.044, at 0.5 it is 0.0001.
  const double scale = std::fmax(std::fmax(std::fabs(a), std::fabs(b)), 1.0);
  return std::fabs(a - b) <= 1e-4 * scale;
}

/// A float pair differs when unequal or when either is not a number.
bool floats_differ(float a, float b) { return !(a == b); }

// The send overloads take plain values and let the parameter itself convert them to its normalized
// form, so callers need not know its range. Each call is one complete gesture.
void send(ParamGestures& g, FloatParam& p, float plain) { g.set_in_one_gesture(p, p.preview_normalized(plain)); }
void send(ParamGestures& g, BoolParam& p, bool on) { g.set_in_one_gesture(p, on ? 1.0f : 0.0f); }
// Clamped to the 32-bit range before the cast, so a large stored number ends at the limit instead
// of wrapping to another sign.
void send(ParamGestures& g, IntParam& p, std::int64_t plain) {
  g.set_in_one_gesture(p, p.preview_normalized(static_cast<std::int32_t>(safe_clamp<std::int64_t>(
                              plain, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()))));
}
// The upper limit of 2^30 fits a signed 32-bit integer; without it a huge unsigned index could
// turn negative in the cast.
void send(ParamGestures& g, EnumParam& p, std::uint64_t index) {
  g.set_in_one_gesture(p, p.preview_normalized(static_cast<std::int32_t>(safe_clamp<std::uint64_t>(index, 0, 1u << 30))));
}

/// The choice index when it is below `count`, else 0.
std::uint64_t below_or_zero(std::uint64_t value, std::uint64_t count) { return value < count ? value : 0; }
/// 1 when the value is 1, else 0.
std::uint64_t one_or_zero(std::uint64_t value) { return value == 1 ? 1 : 0; }
/// The sync note kinds: 2 and 1 stay, anything else is 0.
std::uint64_t note_kind(std::uint64_t value) { return value == 1 || value == 2 ? value : 0; }

}  // namespace

// Reads the unmodulated values, so a host's modulation is not taken for an edit and written into
// the patch. Here freq is filled every time, which push_osc_params_to_host relies on when it
// dereferences it.
OscHostValues read_osc_host_values(const OscParams& g) {
  OscHostValues v;
  v.on = g.on.unmodulated_value();
  v.gain = g.gain.unmodulated_value();
  v.pan = g.pan.unmodulated_value();
  v.octave = g.octave.unmodulated_value();
  v.fine = g.fine.unmodulated_value();
  v.offset = g.offset.unmodulated_value();
  v.phase = g.phase.unmodulated_value();
  v.wave_delay = g.wave_delay.unmodulated_value();
  v.morph = g.morph.unmodulated_value();
  v.uni_voices = g.unison_voices.unmodulated_value();
  v.uni_detune = g.unison_detune.unmodulated_value();
  v.uni_spread = g.unison_spread.unmodulated_value();
  v.freq = g.freq.unmodulated_value();
  return v;
}

std::array<OscHostValues, OSC_COUNT> read_all_osc_host_values(const SynthParams& params) {
  std::array<OscHostValues, OSC_COUNT> values;
  for (std::size_t k = 0; k < OSC_COUNT; ++k) values[k] = read_osc_host_values(params.oscillators[k]);
  return values;
}

// The patch's side of the comparison: the same form as a host reading, but freq stays empty when
// the oscillator has no frequency override.
OscHostValues osc_host_values_of(const OscConfig& o) {
  OscHostValues v;
  v.on = o.enabled;
  v.gain = o.gain;
  v.pan = o.pan;
  v.octave = o.octave;
  v.fine = o.fine_tuning;
  v.offset = o.pitch_offset;
  v.phase = o.phase;
  v.wave_delay = o.delay;
  v.morph = o.wt_pos;
  // Limited to 1 to 7 voices: a stored 0 is compared and sent as 1, a stored 12 as 7.
  v.uni_voices = static_cast<std::int32_t>(safe_clamp<std::uint32_t>(o.unison_voices, 1, 7));
  v.uni_detune = o.unison_detune;
  v.uni_spread = o.unison_spread;
  if (o.frequency_override) v.freq = nearest_f32(*o.frequency_override);
  else v.freq.reset();
  return v;
}

// Switch, octave and voice count must match exactly; the float fields may differ by a small
// absolute amount, since a value that went through a parameter's normalized form may come back
// with slightly different last bits.
bool osc_host_values_close(const OscHostValues& a, const OscHostValues& b) {
  if (a.on != b.on || a.octave != b.octave || a.uni_voices != b.uni_voices) return false;
  constexpr float kTolerance = 1e-4f;
  // With the tolerance of 0.0001, a gain of 0.5 matches 0.50005 but not 0.5003.
  for (const auto field : {&OscHostValues::gain, &OscHostValues::pan, &OscHostValues::fine,
                           &OscHostValues::offset, &OscHostValues::phase, &OscHostValues::wave_delay,
                           &OscHostValues::morph, &OscHostValues::uni_detune, &OscHostValues::uni_spread}) {
    if (!within(a.*field, b.*field, kTolerance)) return false;
  }
  // An absent frequency matches only another absent one; the values are compared only when both
  // are there.
  if (a.freq.has_value() != b.freq.has_value()) return false;
  return !a.freq || frequencies_close(*a.freq, *b.freq);
}

// Compares two host readings with each other, not the host with the patch, so a setting the host
// did not move keeps its patch value even where the two disagree.
void diff_engine_settings(const OscHostValues& now, const OscHostValues& before, OscConfig& osc) {
  core::for_each_osc_change(now, before,
                            [&osc](const engine::QuickChange& change) { engine::apply_quick_change(change, osc); });
}

// Sends only the fields that differ from the host's present values, so an unchanged parameter gets
// no gesture. It leaves state.host_osc_snapshot alone; mirror_host_osc_params later sees the sent
// values as a host change and recognises them by their closeness to the patch. Without a frequency
// override nothing is sent for freq, and the host keeps its value.
void push_osc_params_to_host(ParamGestures& g, SynthParams& params, const GuiState& state) {
  for (std::size_t k = 0; k < OSC_COUNT; ++k) {
    OscParams& p = params.oscillators[k];
    const OscConfig& osc = state.patch.quick[k];
    const OscHostValues want = osc_host_values_of(osc);
    const OscHostValues have = read_osc_host_values(p);
    if (want.on != have.on) send(g, p.on, want.on);
    if (floats_differ(want.gain, have.gain)) send(g, p.gain, want.gain);
    if (floats_differ(want.pan, have.pan)) send(g, p.pan, want.pan);
    if (want.octave != have.octave) send(g, p.octave, want.octave);
    if (floats_differ(want.fine, have.fine)) send(g, p.fine, want.fine);
    if (floats_differ(want.offset, have.offset)) send(g, p.offset, want.offset);
    if (floats_differ(want.phase, have.phase)) send(g, p.phase, want.phase);
    if (floats_differ(want.wave_delay, have.wave_delay)) send(g, p.wave_delay, want.wave_delay);
    if (floats_differ(want.morph, have.morph)) send(g, p.morph, want.morph);
    if (want.uni_voices != have.uni_voices) send(g, p.unison_voices, want.uni_voices);
    if (floats_differ(want.uni_detune, have.uni_detune)) send(g, p.unison_detune, want.uni_detune);
    if (floats_differ(want.uni_spread, have.uni_spread)) send(g, p.unison_spread, want.uni_spread);
    // The patch keeps 64 bits, the parameter 32: only a real difference is sent.
    if (osc.frequency_override && !frequencies_close(*osc.frequency_override, *have.freq))
      send(g, p.freq, nearest_f32(*osc.frequency_override));
  }
}

// Sends every value of the snapshot without comparing it with the host's first. The view, reverb,
// delay and motus groups are optional: an absent one leaves its present settings untouched. Choice
// indices outside their range fall back to 0 before they are sent.
void apply_host_snapshot(ParamGestures& g, SynthParams& p, GuiState& state, const HostSnapshot& s) {
  send(g, p.fixed_mode, s.fixed_mode);
  send(g, p.meta_mode, s.meta_mode);
  send(g, p.plate_rotation, s.plate_rotation);
  send(g, p.excite_x, s.excite_x);
  send(g, p.excite_y, s.excite_y);
  send(g, p.excite_focus, s.excite_focus);
  send(g, p.liquid_engine, one_or_zero(s.liquid_engine));
  send(g, p.liquid_rheology, one_or_zero(s.liquid_rheology));
  send(g, p.plate_rig, one_or_zero(s.plate_rig));
  // The view has no host parameters here, so it goes straight into the editor state.
  if (s.view) {
    state.lissajous_view = s.view->lissajous_mode;
    state.conus_view = s.view->conus;
    state.view_camera = {s.view->yaw, s.view->pitch, s.view->zoom, s.view->roll};
  }
  send(g, p.substance_type, one_or_zero(s.substance));
  // Five choices, 0 to 4: a stored 5 or more becomes 0.
  send(g, p.plate_shape, below_or_zero(s.plate_shape, 5));
  send(g, p.container_shape, below_or_zero(s.container_shape, 5));
  send(g, p.size_scale, s.sand_size);
  send(g, p.size_liquid, s.liquid_size);
  send(g, p.membrane_density, s.membrane_density);
  send(g, p.membrane_thickness, s.membrane_thickness);
  send(g, p.membrane_tension, s.membrane_tension);
  send(g, p.membrane_elasticity, s.membrane_elasticity);
  send(g, p.liquid_density, s.liquid_density);
  send(g, p.liquid_viscosity, s.liquid_viscosity);
  // Written so that a NaN falls to the floor too.
  send(g, p.liquid_surface_tension, s.liquid_surface_tension > 15.0f ? s.liquid_surface_tension : 15.0f);
  send(g, p.liquid_refraction_index, s.liquid_refraction_index > 1.2f ? s.liquid_refraction_index : 1.2f);
  send(g, p.liquid_depth, s.liquid_depth);

  if (const auto& r = s.reverb) {
    send(g, p.reverb_on, r->on);
    send(g, p.reverb_size, r->size);
    send(g, p.reverb_damp, r->damp);
    send(g, p.reverb_width, r->width);
    send(g, p.reverb_mix, r->mix);
    send(g, p.reverb_predelay, r->predelay_ms);
    send(g, p.reverb_move, r->movement);
    send(g, p.reverb_lowcut, r->lowcut_hz);
    send(g, p.reverb_previs, r->pre_visuals);
  }
  if (const auto& d = s.delay) {
    send(g, p.delay_on, d->on);
    send(g, p.delay_mix, d->mix);
    send(g, p.delay_time, d->time_ms);
    send(g, p.delay_sync, d->sync);
    send(g, p.delay_den, d->den);
    send(g, p.delay_note, note_kind(d->note));
    send(g, p.delay_feedback, d->feedback);
    send(g, p.delay_pingpong, d->pingpong);
    send(g, p.delay_width, d->width);
    send(g, p.delay_offset, d->offset);
    send(g, p.delay_color, d->color);
    send(g, p.delay_diffusion, d->diffusion);
    send(g, p.delay_freeze, d->freeze);
    send(g, p.delay_duck, d->duck);
    send(g, p.delay_mod_rate, d->mod_rate);
    send(g, p.delay_mod_depth, d->mod_depth);
    send(g, p.delay_inertia, d->inertia);
    send(g, p.delay_repitch, d->repitch);
    send(g, p.delay_previs, d->pre_visuals);
  }
  if (const auto& m = s.motus) {
    for (std::size_t i = 0; i < LFO_COUNT; ++i) {
      LfoParams& l = p.lfos[i];
      const LfoSnapshot& v = m->lfo[i];
      send(g, l.on, v.on);
      send(g, l.shape, below_or_zero(v.shape, 5));
      send(g, l.rate, v.rate_hz);
      send(g, l.sync, v.sync);
      // A zero in either half of the ratio is sent as 1, so 0/4 becomes 1/4.
      send(g, l.numerator, v.num == 0 ? 1 : v.num);
      send(g, l.denominator, v.den == 0 ? 1 : v.den);
      send(g, l.note, note_kind(v.note));
      send(g, l.phase, v.phase);
      send(g, l.retrigger, v.retrig);
      send(g, l.invert, v.invert);
    }
    // Envelope 0 is the amplitude envelope, kept apart in p.env1, and its on flag is not sent. The
    // others sit one place lower in mod_envs: env[1] goes to mod_envs[0].
    for (std::size_t i = 1; i < ENV_COUNT; ++i) send(g, p.mod_envs[i - 1].on, m->env[i].on);
    // Takes the seven parameters one by one because the amplitude and modulation envelopes are
    // different types with the same fields.
    const auto envelope = [&](FloatParam& attack, FloatParam& decay, FloatParam& sustain, FloatParam& release,
                              FloatParam& curve_a, FloatParam& curve_d, FloatParam& curve_r,
                              const EnvSnapshot& e) {
      send(g, attack, e.attack_ms);
      send(g, decay, e.decay_ms);
      send(g, sustain, e.sustain);
      send(g, release, e.release_ms);
      send(g, curve_a, e.curve_a);
      send(g, curve_d, e.curve_d);
      send(g, curve_r, e.curve_r);
    };
    AmpEnvParams& e1 = p.env1;
    envelope(e1.attack, e1.decay, e1.sustain, e1.release, e1.curve_a, e1.curve_d, e1.curve_r, m->env[0]);
    for (std::size_t i = 1; i < ENV_COUNT; ++i) {
      ModEnvParams& e = p.mod_envs[i - 1];
      envelope(e.attack, e.decay, e.sustain, e.release, e.curve_a, e.curve_d, e.curve_r, m->env[i]);
    }
    send(g, p.filter_on, m->filter_on);
    // Kinds 1 to 11 pass unchanged; anything else, such as 12, becomes 0.
    send(g, p.filter_kind, m->filter_kind >= 1 && m->filter_kind <= 11 ? m->filter_kind : 0);
    send(g, p.filter_cutoff, m->filter_cutoff);
    send(g, p.filter_res, m->filter_res);
    send(g, p.chorus_on, m->chorus_on);
    send(g, p.chorus_previs, m->chorus_pre_visuals);
    send(g, p.chorus_rate, m->chorus_rate);
    send(g, p.chorus_depth, m->chorus_depth);
    send(g, p.chorus_mix, m->chorus_mix);
  }
}

// Sends a waiting list of normalized values, matched to the parameters by position in
// parameter_id_table, so the list must be in that table's order. The list is used once.
void apply_pending_param_values(ParamGestures& g, SynthParams& params, GuiState& state,
                                const std::vector<SentParamValue>& sent) {
  if (!state.pending_param_values) return;
  // Moving the vector out leaves the optional engaged, so the reset below is needed to keep the
  // next call from finding a list again.
  const std::vector<float> values = std::move(*state.pending_param_values);
  state.pending_param_values.reset();
  const std::vector<framework::ParamIdEntry> table = params.parameter_id_table();
  // The shorter length wins: extra values are ignored, and parameters beyond the end of the list
  // keep their value.
  const std::size_t n = table.size() < values.size() ? table.size() : values.size();
  for (std::size_t i = 0; i < n; ++i) {
    framework::Param& param = table[i].param.param();
    // The host settings of this frame gave it this value with a gesture of its own already; a second
    // one would be a second automation touch and undo step in the host for one change. The value
    // came there through the parameter's plain form, so the last bits may differ.
    const bool had_it = std::any_of(sent.begin(), sent.end(), [&](const SentParamValue& s) {
      return s.param == &param && std::fabs(s.normalized - values[i]) <= 1e-6f;
    });
    if (had_it) continue;
    g.set_in_one_gesture(param, values[i]);
  }
}

namespace {

/// Passes every call on and notes the last value set on each parameter.
class NotingGestures final : public ParamGestures {
 public:
  // Keeps references only, so the host gestures and the list must outlive this object.
  NotingGestures(ParamGestures& host, std::vector<SentParamValue>& sent) : host_(host), sent_(sent) {}
  void begin_set_parameter(framework::Param& p) override { host_.begin_set_parameter(p); }
  void set_parameter_normalized(framework::Param& p, float normalized) override {
    host_.set_parameter_normalized(p, normalized);
    sent_.push_back({&p, normalized});
  }
  void end_set_parameter(framework::Param& p) override { host_.end_set_parameter(p); }

 private:
  ParamGestures& host_;
  std::vector<SentParamValue>& sent_;
};

}  // namespace

// The order matters: the snapshot goes first and fills the sent list, which the pending values are
// then checked against. When no snapshot is applied the list stays empty, and every pending value
// that has a parameter is sent.
void apply_host_handover(ParamGestures& g, SynthParams& params, GuiState& state) {
  std::vector<SentParamValue> sent;
  load_handover().loaded_host.take_and_use([&](const HostSnapshot& snapshot) {
    NotingGestures noting(g, sent);
    apply_host_snapshot(noting, params, state, snapshot);
  });
  apply_pending_param_values(g, params, state, sent);
}

// Brings oscillator changes made in the host, such as automation, into the patch and the engine
// state.
void mirror_host_osc_params(SynthParams& params, GuiState& state) {
  const std::array<OscHostValues, OSC_COUNT> now = read_all_osc_host_values(params);
  if (!state.host_osc_snapshot) {
    // The first call has nothing to compare with, so it only records the starting point and the
    // patch stays as it is.
    state.host_osc_snapshot = now;
    return;
  }
  // A reference into the state, so the stored snapshot may be replaced only after the loop.
  const std::array<OscHostValues, OSC_COUNT>& before = *state.host_osc_snapshot;
  bool changed = false;
  for (std::size_t k = 0; k < OSC_COUNT; ++k) {
    if (!core::osc_snapshots_differ(now[k], before[k])) continue;
    // For example, the editor sets gain from 0.5 to 0.7 and sends it: the host reading now differs
    // from the last one, but the patch already holds 0.7, so with the other fields close too the
    // oscillator is skipped and not marked as edited.
    OscConfig& quick = state.patch.quick[k];
    // The editor's own edit, come back from the host.
    if (osc_host_values_close(osc_host_values_of(quick), now[k])) continue;
    diff_engine_settings(now[k], before[k], quick);
    state.unsaved_edits = true;
    changed = true;
  }
  // A newer persisted state waits to be installed: it wins, so nothing is written over it.
  if (changed && params.state_generation.load() == state.seen_state_generation) {
    // Writes all oscillators at once, after the loop. When the generations differ this is skipped,
    // though the editor's patch keeps the change.
    params.engine_state.write()->quick = state.patch.quick;
  }
  // Advanced even when changes were skipped as the editor's own, so each host change is looked at
  // once.
  state.host_osc_snapshot = now;
}

}  // namespace qlr
