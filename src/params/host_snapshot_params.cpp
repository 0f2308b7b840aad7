/*
 * Copies the synth's parameters, read without modulation, into the plain records that a preset
 * stores. host_snapshot_from_params fills the medium and excitation fields first, then creates the
 * motion, reverb and delay records and fills each through a reference. Small helpers do the
 * reading: value_of for floats and switches, index_within for choices, at_least_one for the LFO
 * ratios. Nothing is written back to the parameters.
 */
#include "params/host_snapshot_params.hpp"

#include <cstdint>

namespace qlr {

namespace {

std::uint64_t index_of(const framework::EnumParam& p) { return p.unmodulated_index(); }

/// The index when it lies in [low, high], else 0.
std::uint64_t index_within(const framework::EnumParam& p, std::uint64_t low, std::uint64_t high) {
  // Callers pass 1 as the low bound, so 0 serves both as the first choice and as the fallback:
  // with bounds 1 and 4, index 3 stays 3, while 0 and 5 both give 0.
  const std::uint64_t i = index_of(p);
  return i >= low && i <= high ? i : 0;
}

/// The integer when it is 2 or more, else 1.
std::uint32_t at_least_one(const framework::IntParam& p) {
  // The comparison is made while the value is still signed; a cast first would turn -1 into
  // 4294967295 and let it through.
  const std::int32_t v = p.unmodulated_value();
  return v >= 2 ? static_cast<std::uint32_t>(v) : 1u;
}

// The overloads cover floats and switches only. Choices and integers have no value_of, so each of
// them needs a deliberate decision about its range.
float value_of(const framework::FloatParam& p) { return p.unmodulated_value(); }
bool value_of(const framework::BoolParam& p) { return p.unmodulated_value(); }

// The seven float parameters share one type, so the compiler does not notice swapped arguments;
// callers must keep the order attack, decay, sustain, release, then the three curves.
EnvSnapshot envelope(bool on, const framework::FloatParam& attack, const framework::FloatParam& decay,
                     const framework::FloatParam& sustain, const framework::FloatParam& release,
                     const framework::FloatParam& curve_a, const framework::FloatParam& curve_d,
                     const framework::FloatParam& curve_r) {
  return EnvSnapshot{.on = on,
                     .attack_ms = value_of(attack),
                     .decay_ms = value_of(decay),
                     .sustain = value_of(sustain),
                     .release_ms = value_of(release),
                     .curve_a = value_of(curve_a),
                     .curve_d = value_of(curve_d),
                     .curve_r = value_of(curve_r)};
}

}  // namespace

HostSnapshot host_snapshot_from_params(const SynthParams& p) {
  HostSnapshot s;
  s.fixed_mode = value_of(p.fixed_mode);
  s.meta_mode = value_of(p.meta_mode);
  // With both bounds 1, index 1 is kept and every other index becomes 0. The other two-way choices
  // below are read the same way.
  s.substance = index_within(p.substance_type, 1, 1);
  // The bounds follow PlateShape, whose five values run from 0 to 4; a shape added there would be
  // stored as 0 until this bound and the next one grow.
  s.plate_shape = index_within(p.plate_shape, 1, 4);
  s.container_shape = index_within(p.container_shape, 1, 4);
  // The sand and liquid sizes are both stored, whichever substance is selected, as are the
  // membrane and liquid properties.
  s.sand_size = value_of(p.size_scale);
  s.liquid_size = value_of(p.size_liquid);
  s.membrane_density = value_of(p.membrane_density);
  s.membrane_thickness = value_of(p.membrane_thickness);
  s.membrane_tension = value_of(p.membrane_tension);
  s.membrane_elasticity = value_of(p.membrane_elasticity);
  s.liquid_density = value_of(p.liquid_density);
  s.liquid_viscosity = value_of(p.liquid_viscosity);
  s.liquid_surface_tension = value_of(p.liquid_surface_tension);
  s.liquid_refraction_index = value_of(p.liquid_refraction_index);
  s.liquid_depth = value_of(p.liquid_depth);
  s.plate_rotation = value_of(p.plate_rotation);
  s.liquid_engine = index_within(p.liquid_engine, 1, 1);
  s.liquid_rheology = index_within(p.liquid_rheology, 1, 1);
  s.plate_rig = index_within(p.plate_rig, 1, 1);
  s.excite_x = value_of(p.excite_x);
  s.excite_y = value_of(p.excite_y);
  s.excite_focus = value_of(p.excite_focus);

  MotusSnapshot& m = s.motus.emplace();
  m.filter_on = value_of(p.filter_on);
  // FilterType has twelve values, so 11 (Formant) is the highest index kept.
  m.filter_kind = index_within(p.filter_kind, 1, 11);
  m.filter_cutoff = value_of(p.filter_cutoff);
  m.filter_res = value_of(p.filter_res);
  m.chorus_on = value_of(p.chorus_on);
  m.chorus_pre_visuals = value_of(p.chorus_previs);
  m.chorus_rate = value_of(p.chorus_rate);
  m.chorus_depth = value_of(p.chorus_depth);
  m.chorus_mix = value_of(p.chorus_mix);
  // Shape is bounded by the five LfoShape values and note by the three SyncNoteKind values. The
  // ratio and note are stored even when sync is off.
  for (std::size_t i = 0; i < LFO_COUNT; ++i) {
    const LfoParams& l = p.lfos[i];
    m.lfo[i] = LfoSnapshot{.on = value_of(l.on),
                           .shape = index_within(l.shape, 1, 4),
                           .rate_hz = value_of(l.rate),
                           .sync = value_of(l.sync),
                           .num = at_least_one(l.numerator),
                           .den = at_least_one(l.denominator),
                           .note = index_within(l.note, 1, 2),
                           .phase = value_of(l.phase),
                           .retrig = value_of(l.retrigger),
                           .invert = value_of(l.invert)};
  }
  // Envelope 0 is the amplitude envelope; it is stored as on without reading a switch.
  const AmpEnvParams& e1 = p.env1;
  m.env[0] = envelope(true, e1.attack, e1.decay, e1.sustain, e1.release, e1.curve_a, e1.curve_d, e1.curve_r);
  // Modulation envelopes sit one place later in the snapshot than in the parameters: mod_envs[0]
  // fills env[1], because env[0] is taken.
  for (std::size_t i = 1; i < ENV_COUNT; ++i) {
    const ModEnvParams& e = p.mod_envs[i - 1];
    m.env[i] = envelope(value_of(e.on), e.attack, e.decay, e.sustain, e.release, e.curve_a, e.curve_d, e.curve_r);
  }

  ReverbSnapshot& r = s.reverb.emplace();
  r.on = value_of(p.reverb_on);
  r.size = value_of(p.reverb_size);
  r.damp = value_of(p.reverb_damp);
  r.width = value_of(p.reverb_width);
  r.mix = value_of(p.reverb_mix);
  r.predelay_ms = value_of(p.reverb_predelay);
  r.movement = value_of(p.reverb_move);
  r.lowcut_hz = value_of(p.reverb_lowcut);
  r.pre_visuals = value_of(p.reverb_previs);

  DelaySnapshot& d = s.delay.emplace();
  d.on = value_of(p.delay_on);
  d.mix = value_of(p.delay_mix);
  d.time_ms = value_of(p.delay_time);
  d.sync = value_of(p.delay_sync);
  // Stored as the parameter holds it; the floor of 1 is applied to the LFO ratios only.
  d.den = p.delay_den.unmodulated_value();
  d.note = index_within(p.delay_note, 1, 2);
  d.feedback = value_of(p.delay_feedback);
  d.pingpong = value_of(p.delay_pingpong);
  d.width = value_of(p.delay_width);
  d.offset = value_of(p.delay_offset);
  d.color = value_of(p.delay_color);
  d.diffusion = value_of(p.delay_diffusion);
  d.freeze = value_of(p.delay_freeze);
  d.duck = value_of(p.delay_duck);
  d.mod_rate = value_of(p.delay_mod_rate);
  d.mod_depth = value_of(p.delay_mod_depth);
  d.inertia = value_of(p.delay_inertia);
  d.repitch = value_of(p.delay_repitch);
  d.pre_visuals = value_of(p.delay_previs);
  return s;
}

}  // namespace qlr
