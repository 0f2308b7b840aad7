/*
 * Builds the synthesizer's parameter set with its names, ranges, defaults and smoothing, and gives
 * each parameter its host id and group. The helpers at the top produce the repeated envelope and
 * LFO groups, which the SynthParams constructor places in their arrays. One walk,
 * for_each_top_level, pairs each top-level parameter with its id in host order; both the id table
 * and the smoother reset run through it. The id table lists the oscillator entries first and then
 * that walk, and holds references into the set, so the set has to outlive the table.
 */
#include "params/synth_params.hpp"

#include <string>
#include <utility>

#include "common/number_text.hpp"
#include "framework/params/value_text.hpp"
#include "params/param_builders.hpp"

namespace qlr {
namespace {

using framework::IntRange;
using framework::ParamIdEntry;
using namespace param_build;

// Skew factors: powers of two 2^e as 32-bit floats, except the two gains, whose factor puts the middle
// of their decibel span at mid-travel.
constexpr float kVolumeSkew = 0.1813854f;
// The factors fit a mapping where position is the share of the range raised to the factor, so a
// value wanted at mid-travel gives factor = ln 0.5 / ln share. Here 0 dB is gain 1.0, a share of
// (1 - 0.0630957) / (15.848933 - 0.0630957) = 0.05935, and ln 0.5 / ln 0.05935 = 0.2454. The
// factor depends on both ends of the range, so a change to kExciteMin or kExciteMax needs a new
// one.
constexpr float kExciteSkew = 0.24542373f;
constexpr float kEnvTimeSkew = 0.32987696f;         // 2^-1.6
// Mid-travel is 0.5^(1/0.43527526) = 0.203 of the span, so a 0.02 to 20 Hz rate reads about 4.1 Hz
// there.
constexpr float kLfoRateSkew = 0.43527526f;         // 2^-1.2
// The same power as kLfoRateSkew, but the neighbouring 32-bit value. Merging the two constants
// would shift one of the mappings in its last bit.
constexpr float kSurfaceTensionSkew = 0.43527528f;  // 2^-1.2
// Mid-travel is 0.5^4 = 1/16 of the span: for the 20 to 20000 Hz cutoff, 20 + 19980 / 16, about
// 1269 Hz.
constexpr float kSkewQuarter = 0.25f;               // 2^-2
// Mid-travel is a quarter of the span, so the 0 to 200 ms pre-delay stands at 50 ms there.
constexpr float kSkewHalf = 0.5f;                   // 2^-1
constexpr float kSkewPow15 = 0.35355339f;           // 2^-1.5
// The one factor above 1: it gives the upper part of a range more travel, where the others favour
// the lower part. On the 0 to 1 tone tilt, the neutral 0.5 sits at 0.5^1.414 = 0.375 of the
// travel, not in the middle.
constexpr float kSkewRoot2 = 1.41421356f;           // 2^0.5
constexpr float kSkewPow07 = 0.61557221f;           // 2^-0.7
// The strongest of the power-of-two skews: mid-travel is about 0.0198 of the span, so viscosity
// from 0.3 to 2000 mPa·s reads about 40 there.
constexpr float kSkewPow25 = 0.17677670f;           // 2^-2.5

// Range ends are linear gains, 10^(dB / 20): 10^(-60 / 20) = 0.001. Both gain ranges stop above
// zero, which matters because these gains use logarithmic smoothing and zero has no logarithm. The
// middle of the span, -27 dB, is gain 0.0447, which is what kVolumeSkew puts at mid-travel.
constexpr float kVolumeMin = 0.001f;      // -60 dB
constexpr float kVolumeMax = 1.9952624f;  // +6 dB
constexpr float kExciteMin = 0.0630957f;  // -24 dB
constexpr float kExciteMax = 15.848933f;  // +24 dB

// Stage times share the 15 s top and the skew; only the lower end varies. From 0.5 ms, mid-travel
// comes to about 1.8 s, which leaves half of the control for the shorter times.
FloatParam stage_time(std::string name, float min, float default_ms) {
  return decimal_float(std::move(name), default_ms, skewed(min, 15000.0f, kEnvTimeSkew), 1, " ms");
}

FloatParam curve(std::string name) { return decimal_float(std::move(name), 0.0f, linear(-1.0f, 1.0f), 2); }

// The sustain level of ENV 2 to ENV 4.
FloatParam env_sustain_param(std::string name) {
  return percent_float(std::move(name), 0.6f, linear(0.0f, 1.0f));
}

// "ENV <n> " for envelope n. A curve is named by its segment first ("A Curve"), which a host that cuts
// names short keeps.
std::string env_prefix(int n) { return "ENV " + integer_text(n) + " "; }

// The initializers follow the field order of AmpEnvParams. Its fields all have the same type, so
// two swapped lines would still compile and put a parameter under the wrong id. Decay and release
// start at 1 ms here, against 0.5 ms in mod_env. With sustain at 100 % by default, the decay has
// no level to fall through until the sustain is lowered.
AmpEnvParams amp_env() {
  const std::string p = env_prefix(1);
  return AmpEnvParams{
      stage_time(p + "Attack", 0.5f, 5.0f),
      stage_time(p + "Decay", 1.0f, 1.0f),
      percent_float(p + "Sustain", 1.0f, linear(0.0f, 1.0f)),
      stage_time(p + "Release", 1.0f, 80.0f),
      curve(p + "A Curve"),
      curve(p + "D Curve"),
      curve(p + "R Curve"),
  };
}

// `n` is the number shown in the names, 2 to 4, while the array index is n - 2. The constructor's
// order mod_env(2), mod_env(3), mod_env(4) therefore has to match the rows of kModEnvIds, or a
// parameter named "ENV 3" would carry an "env2-" id.
ModEnvParams mod_env(int n) {
  const std::string p = env_prefix(n);
  return ModEnvParams{
      BoolParam(p + "On", true),
      stage_time(p + "Attack", 0.5f, 5.0f),
      stage_time(p + "Decay", 0.5f, 300.0f),
      env_sustain_param(p + "Sustain"),
      stage_time(p + "Release", 0.5f, 200.0f),
      curve(p + "A Curve"),
      curve(p + "D Curve"),
      curve(p + "R Curve"),
  };
}

// `default_shape` is an index into lfo_shape_names(), so reordering those names changes the
// default shape of the LFOs. Of these parameters only the morph is given smoothing. The sync
// values start at 1/4 with note kind 0, but sync itself starts off, so the rate in Hz applies
// first.
LfoParams lfo(int n, std::size_t default_shape, float default_rate) {
  const std::string p = "LFO " + integer_text(n) + " ";
  return LfoParams{
      BoolParam(p + "On", true),
      EnumParam(p + "Shape", default_shape, lfo_shape_names()),
      decimal_float(p + "Rate", default_rate, skewed(0.02f, 20.0f, kLfoRateSkew), 2, " Hz"),
      BoolParam(p + "Sync", false),
      IntParam(p + "Numerator", 1, IntRange{1, 32}),
      IntParam(p + "Denominator", 4, IntRange{1, 32}),
      EnumParam(p + "Note", 0, sync_note_kind_names()),
      decimal_float(p + "Phase", 0.0f, linear(0.0f, 1.0f), 2, " cyc"),
      BoolParam(p + "Retrigger", false),
      BoolParam(p + "Invert", false),
      decimal_float(p + "Morph", 0.5f, linear(0.0f, 1.0f), 2, {}, linear_ms(50.0f)),
  };
}

// Row i belongs to mod_envs[i], so row 0 is ENV 2. for_each_top_level reads the columns by
// position, so their order must stay on, attack, decay, sustain, release and the three curves. A
// row with too few entries would still compile and leave empty ids at its end.
constexpr std::array<std::array<std::string_view, 8>, 3> kModEnvIds{{
    {"env2-on", "env2-attack", "env2-decay", "env2-sustain", "env2-release", "env2-curve-a", "env2-curve-d",
     "env2-curve-r"},
    {"env3-on", "env3-attack", "env3-decay", "env3-sustain", "env3-release", "env3-curve-a", "env3-curve-d",
     "env3-curve-r"},
    {"env4-on", "env4-attack", "env4-decay", "env4-sustain", "env4-release", "env4-curve-a", "env4-curve-d",
     "env4-curve-r"},
}};

// Columns are matched by position with the fields of LfoParams from `on` to `invert`. The morph is
// left out because it comes later in the host order and has its ids in kLfoMorphIds.
constexpr std::array<std::array<std::string_view, 10>, 3> kLfoIds{{
    {"lfo1-on", "lfo1-shape", "lfo1-rate", "lfo1-sync", "lfo1-num", "lfo1-den", "lfo1-note", "lfo1-phase",
     "lfo1-retrig", "lfo1-invert"},
    {"lfo2-on", "lfo2-shape", "lfo2-rate", "lfo2-sync", "lfo2-num", "lfo2-den", "lfo2-note", "lfo2-phase",
     "lfo2-retrig", "lfo2-invert"},
    {"lfo3-on", "lfo3-shape", "lfo3-rate", "lfo3-sync", "lfo3-num", "lfo3-den", "lfo3-note", "lfo3-phase",
     "lfo3-retrig", "lfo3-invert"},
}};
constexpr std::array<std::string_view, 3> kLfoMorphIds{"lfo1-morph", "lfo2-morph", "lfo3-morph"};

// Calls f(id, param) for each of the 135 top-level parameters in host order. Allocates nothing.
template <typename F>
void for_each_top_level(SynthParams& s, F&& f) {
  // The order of these calls is the order of the id table. A parameter left out of this walk would
  // get neither an id nor a smoother reset, and an added one also changes PARAMETER_COUNT.
  f("volume", s.volume);
  // ENV 1 ids carry no number, so they start with "env-" and cannot be confused with "env2-" when
  // top_level_group compares prefixes.
  f("env-attack", s.env1.attack);
  f("env-decay", s.env1.decay);
  f("env-sustain", s.env1.sustain);
  f("env-release", s.env1.release);
  f("env-curve-a", s.env1.curve_a);
  f("env-curve-d", s.env1.curve_d);
  f("env-curve-r", s.env1.curve_r);
  for (std::size_t i = 0; i < s.mod_envs.size(); ++i) {
    ModEnvParams& e = s.mod_envs[i];
    const auto& id = kModEnvIds[i];
    f(id[0], e.on);
    f(id[1], e.attack);
    f(id[2], e.decay);
    f(id[3], e.sustain);
    f(id[4], e.release);
    f(id[5], e.curve_a);
    f(id[6], e.curve_d);
    f(id[7], e.curve_r);
  }
  for (std::size_t i = 0; i < s.lfos.size(); ++i) {
    LfoParams& l = s.lfos[i];
    const auto& id = kLfoIds[i];
    f(id[0], l.on);
    f(id[1], l.shape);
    f(id[2], l.rate);
    f(id[3], l.sync);
    f(id[4], l.numerator);
    f(id[5], l.denominator);
    f(id[6], l.note);
    f(id[7], l.phase);
    f(id[8], l.retrigger);
    f(id[9], l.invert);
  }
  f("fx-bypass", s.fx_bypass);
  f("filter-on", s.filter_on);
  f("filter-kind", s.filter_kind);
  f("filter-cutoff", s.filter_cutoff);
  f("filter-res", s.filter_res);
  // The chorus ids use an underscore where the other groups use a hyphen. The "chorus_" prefix in
  // top_level_group relies on this spelling.
  f("chorus_on", s.chorus_on);
  f("chorus_previs", s.chorus_previs);
  f("chorus_rate", s.chorus_rate);
  f("chorus_depth", s.chorus_depth);
  f("chorus_mix", s.chorus_mix);
  f("reverb-on", s.reverb_on);
  f("reverb-size", s.reverb_size);
  f("reverb-damp", s.reverb_damp);
  f("reverb-width", s.reverb_width);
  f("reverb-mix", s.reverb_mix);
  f("reverb-predelay", s.reverb_predelay);
  f("reverb-move", s.reverb_move);
  f("reverb-lowcut", s.reverb_lowcut);
  f("reverb-previs", s.reverb_previs);
  f("delay-on", s.delay_on);
  f("delay-mix", s.delay_mix);
  f("delay-time", s.delay_time);
  f("delay-sync", s.delay_sync);
  f("delay-den", s.delay_den);
  f("delay-note", s.delay_note);
  f("delay-feedback", s.delay_feedback);
  f("delay-pingpong", s.delay_pingpong);
  f("delay-width", s.delay_width);
  f("delay-offset", s.delay_offset);
  f("delay-color", s.delay_color);
  f("delay-diffusion", s.delay_diffusion);
  f("delay-freeze", s.delay_freeze);
  f("delay-duck", s.delay_duck);
  f("delay-mod-rate", s.delay_mod_rate);
  f("delay-mod-depth", s.delay_mod_depth);
  f("delay-inertia", s.delay_inertia);
  f("delay-repitch", s.delay_repitch);
  f("delay-previs", s.delay_previs);
  f("size-scale", s.size_scale);
  f("size-liquid", s.size_liquid);
  f("plate-shape", s.plate_shape);
  f("container-shape", s.container_shape);
  f("plate-rotation", s.plate_rotation);
  f("excite-x", s.excite_x);
  f("excite-y", s.excite_y);
  f("excite-focus", s.excite_focus);
  f("substance-type", s.substance_type);
  f("liquid-engine", s.liquid_engine);
  f("liquid-rheology", s.liquid_rheology);
  f("plate-rig", s.plate_rig);
  f("membrane-density", s.membrane_density);
  f("membrane-thickness", s.membrane_thickness);
  f("membrane-tension", s.membrane_tension);
  f("membrane-elasticity", s.membrane_elasticity);
  f("liquid-density", s.liquid_density);
  f("liquid-viscosity", s.liquid_viscosity);
  f("liquid-surface-tension", s.liquid_surface_tension);
  f("liquid-refraction-index", s.liquid_refraction_index);
  f("liquid-depth", s.liquid_depth);
  f("tone-on", s.tone_on);
  f("tone", s.tone);
  f("mix", s.mix);
  f("excite", s.excite);
  f("audio-mute", s.audio_mute);
  f("out-limiter", s.out_limiter);
  f("fixed-mode", s.fixed_mode);
  f("meta-mode", s.meta_mode);
  // The morphs come after "meta-mode", away from the other LFO parameters. Their "lfo<n>-" prefix
  // still places them in the group of their LFO.
  for (std::size_t i = 0; i < s.lfos.size(); ++i) f(kLfoMorphIds[i], s.lfos[i].morph);
  f("viva-amount", s.viva_amount);
  f("viva-on", s.viva_on);
  f("viva-drift", s.viva_drift);
}

}  // namespace

// Defaults and ranges are in each parameter's own unit, not in travel positions: 2000.0f for the
// cutoff is 2000 Hz, and a percent parameter keeps a fraction, so 0.42 is shown as 42 %. Two
// fractions leave the usual 0 to 1: delay feedback reaches 1.1 (110 %) and the left/right offset
// runs from -0.5 to 0.5. Gains are linear, so the default 1.0 is 0 dB. The numbers passed to
// OscParams, mod_env and lfo must rise with the array index, since ids are assigned by index.
SynthParams::SynthParams()
    : editor_state(std::make_shared<framework::EditorWindowState>(DEFAULT_EDITOR_SIZE)),
      engine_state(quillora_state_default()),
      visual_settings(VisualSettings{}),
      oscillators{OscParams(1), OscParams(2), OscParams(3), OscParams(4)},
      volume(decibel_float("Output Volume", 1.0f, skewed(kVolumeMin, kVolumeMax, kVolumeSkew),
                           logarithmic_ms(20.0f))),
      env1(amp_env()),
      mod_envs{mod_env(2), mod_env(3), mod_env(4)},
      lfos{lfo(1, 0, 1.0f), lfo(2, 0, 0.35f), lfo(3, 1, 5.0f)},

      fx_bypass("FX Bypass", false),
      filter_on("Filter On", false),
      filter_kind("Filter Type", 0, filter_type_names()),
      filter_cutoff(decimal_float("Filter Cutoff", 2000.0f, skewed(20.0f, 20000.0f, kSkewQuarter), 0, " Hz",
                                  logarithmic_ms(20.0f))),
      filter_res(decimal_float("Filter Resonance", 0.71f, skewed(0.5f, 10.0f, kSkewHalf), 2)),

      chorus_on("Chorus On", false),
      chorus_previs("Chorus Visuals", true),
      chorus_rate(decimal_float("Chorus Rate", 0.35f, skewed(0.02f, 8.0f, kSkewPow15), 2, " Hz")),
      chorus_depth(percent_float("Chorus Depth", 0.5f, linear(0.0f, 1.0f))),
      chorus_mix(percent_float("Chorus Mix", 0.5f, linear(0.0f, 1.0f))),

      reverb_on("Reverb On", false),
      reverb_size(percent_float("Reverb Room", 0.5f, linear(0.0f, 1.0f))),
      reverb_damp(percent_float("Reverb Damping", 0.3f, linear(0.0f, 1.0f))),
      reverb_width(percent_float("Reverb Width", 0.7f, linear(0.0f, 1.0f))),
      reverb_mix(percent_float("Reverb Mix", 0.25f, linear(0.0f, 1.0f))),
      reverb_predelay(decimal_float("Reverb Pre-delay", 20.0f, skewed(0.0f, 200.0f, kSkewHalf), 1, " ms")),
      reverb_move(percent_float("Reverb Motion", 0.35f, linear(0.0f, 1.0f))),
      reverb_lowcut(decimal_float("Reverb Low Cut", 80.0f, skewed(20.0f, 1000.0f, kSkewPow15), 0, " Hz")),
      reverb_previs("Reverb Visuals", true),

      delay_on("Delay On", false),
      delay_mix(percent_float("Delay Mix", 0.3f, linear(0.0f, 1.0f))),
      delay_time(decimal_float("Delay Time", 350.0f, skewed(1.0f, 2000.0f, kSkewPow15), 1, " ms")),
      delay_sync("Delay Sync", true),
      delay_den("Delay Division", 4, IntRange{1, 32}),
      delay_note("Delay Note", 0, sync_note_kind_names()),
      delay_feedback(percent_float("Delay Feedback", 0.35f, linear(0.0f, 1.1f))),
      delay_pingpong("Delay Ping-Pong", false),
      delay_width(percent_float("Delay Width", 1.0f, linear(0.0f, 1.0f))),
      delay_offset(percent_float("Delay L/R Offset", 0.0f, linear(-0.5f, 0.5f))),
      delay_color(percent_float("Delay Color", 0.42f, linear(0.0f, 1.0f))),
      delay_diffusion(percent_float("Delay Diffusion", 0.0f, linear(0.0f, 1.0f))),
      delay_freeze("Delay Freeze", false),
      delay_duck(percent_float("Delay Ducking", 0.0f, linear(0.0f, 1.0f))),
      delay_mod_rate(decimal_float("Delay Rate", 0.4f, skewed(0.02f, 8.0f, kSkewPow15), 2, " Hz")),
      delay_mod_depth(percent_float("Delay Depth", 0.12f, linear(0.0f, 1.0f))),
      delay_inertia(percent_float("Delay Inertia", 0.5f, linear(0.0f, 1.0f))),
      delay_repitch("Delay Repitch", true),
      delay_previs("Delay Visuals", true),

      size_scale(centimetre_float("Plate Size", 24.0f, skewed(5.0f, 100.0f, kSkewPow07), linear_ms(50.0f))),
      size_liquid(centimetre_float("Vessel Size", 5.0f, skewed(5.0f, 50.0f, kSkewPow07), linear_ms(50.0f))),
      plate_shape("Plate Shape", 0, plate_shape_names()),
      container_shape("Vessel Shape", 0, plate_shape_names()),
      plate_rotation(
          decimal_float("Plate Rotation", 0.0f, linear(0.0f, 360.0f), 0, " \u00B0", linear_ms(80.0f))),
      excite_x(decimal_float("Exciter X", 0.0f, linear(-1.0f, 1.0f), 2, {}, linear_ms(50.0f))),
      excite_y(decimal_float("Exciter Y", 0.0f, linear(-1.0f, 1.0f), 2, {}, linear_ms(50.0f))),
      excite_focus(percent_float("Exciter Focus", 0.0f, linear(0.0f, 1.0f), linear_ms(50.0f))),
      substance_type("Substance", 0, substance_names()),
      liquid_engine("Liquid Engine", 0, liquid_engine_names()),
      liquid_rheology("Liquid Rheology", 0, rheology_names()),
      plate_rig("Plate Rig", 1, plate_rig_names()),
      membrane_density(decimal_float("Plate Density", 645.0f, skewed(400.0f, 12000.0f, kSkewHalf), 0,
                                     " kg/m\u00B3", linear_ms(50.0f))),
      membrane_thickness(
          millimetre_float("Plate Thickness", 1.48f, skewed(0.05f, 3.0f, kSkewHalf), linear_ms(50.0f))),
      membrane_tension(decimal_float("Plate Tension", 2974.0f, skewed(50.0f, 10000.0f, kSkewHalf), 0, " N/m",
                                     linear_ms(50.0f))),
      membrane_elasticity(decimal_float("Plate Elasticity", 0.0f, skewed(0.0f, 400.0f, kSkewPow07), 0, " GPa",
                                        linear_ms(50.0f))),
      liquid_density(decimal_float("Liquid Density", 1.0f, skewed(0.6f, 13.6f, kSkewPow15), 2, " g/cm\u00B3",
                                   linear_ms(50.0f))),
      liquid_viscosity(decimal_float("Liquid Viscosity", 2.0f, skewed(0.3f, 2000.0f, kSkewPow25), 1,
                                     " mPa\u00B7s", linear_ms(50.0f))),
      liquid_surface_tension(decimal_float("Liquid Surface Tension", 72.0f,
                                           skewed(15.0f, 500.0f, kSurfaceTensionSkew), 1, " mN/m",
                                           linear_ms(50.0f))),
      liquid_refraction_index(
          decimal_float("Liquid Refraction Index", 1.333f, linear(1.2f, 1.8f), 3, {}, linear_ms(50.0f))),
      liquid_depth(millimetre_float("Liquid Depth", 15.6f, skewed(1.0f, 50.0f, kSkewHalf), linear_ms(50.0f))),

      tone_on("Tone On", true),
      tone(percent_float("Tone Tilt", 0.5f, skewed(0.0f, 1.0f, kSkewRoot2), linear_ms(50.0f))),

      mix(percent_float("Output Mix", 1.0f, linear(0.0f, 1.0f), linear_ms(20.0f))),
      excite(decibel_float("Output Excite", 1.0f, skewed(kExciteMin, kExciteMax, kExciteSkew),
                           logarithmic_ms(20.0f))),
      audio_mute("Output Mute", false),
      out_limiter("Output Limiter", true),
      fixed_mode("Fixed Mode", false),
      meta_mode("Meta Mode", false),

      viva_amount(percent_float("Viva Amount", 0.0f, linear(0.0f, 1.0f), linear_ms(50.0f))),
      viva_on("Viva On", true),
      viva_drift(percent_float("Viva Drift", 0.0f, linear(0.0f, 1.0f), linear_ms(50.0f))) {}

// The set is constructed directly in shared storage and cannot be copied, so references taken from
// it stay valid while an owner remains.
std::shared_ptr<SynthParams> params_default() { return std::make_shared<SynthParams>(); }

// Each oscillator's own table has the same ids, so the number is added to make them unique across
// the set. An entry "x" in group "Y" of oscillators[1] becomes "x_2" in "Oscillator 2/Y". Entries
// are appended, and what `out` already holds is kept.
void collect_osc_parameter_ids(SynthParams& params, std::vector<ParamIdEntry>& out) {
  for (std::size_t i = 0; i < params.oscillators.size(); ++i) {
    const std::string n = integer_text(i + 1);
    for (ParamIdEntry& e : osc_parameter_id_table(params.oscillators[i])) {
      std::string group = "Oscillator " + n;
      // An entry without a group of its own goes directly under "Oscillator <n>", with no trailing
      // slash.
      if (!e.group.empty()) group += "/" + e.group;
      out.push_back(ParamIdEntry{e.id + "_" + n, e.param, std::move(group)});
    }
  }
}

// The returned view points at a string literal, so it stays valid after `id` is gone.
std::string_view top_level_group(std::string_view id) {
  // Whole ids first, then id prefixes; the medium of the picture takes what is left.
  static constexpr std::pair<std::string_view, std::string_view> kWhole[] = {
      {"volume", "Output"},      {"mix", "Output"},       {"excite", "Output"},   {"audio-mute", "Output"},
      {"out-limiter", "Output"}, {"fixed-mode", "Modes"}, {"meta-mode", "Modes"}, {"fx-bypass", "Effects"},
      {"tone-on", "Tone"},       {"tone", "Tone"},
  };
  // Each prefix includes its separator, so no prefix here is the start of another and their order
  // does not affect the result.
  static constexpr std::pair<std::string_view, std::string_view> kPrefix[] = {
      {"env-", "ENV 1"},     {"env2-", "ENV 2"},    {"env3-", "ENV 3"},  {"env4-", "ENV 4"},
      {"lfo1-", "LFO 1"},    {"lfo2-", "LFO 2"},    {"lfo3-", "LFO 3"},  {"filter-", "Filter"},
      {"chorus_", "Chorus"}, {"reverb-", "Reverb"}, {"delay-", "Delay"}, {"viva-", "VIVA"},
  };
  // Exact comparison keeps "excite" in Output while "excite-x", "excite-y" and "excite-focus" fall
  // through to Medium; as a prefix, "excite" would pull all of them into Output.
  for (const auto& [whole, group] : kWhole)
    if (id == whole) return group;
  for (const auto& [prefix, group] : kPrefix)
    if (id.starts_with(prefix)) return group;
  // Plate, vessel, liquid and exciter position ids end here, such as "plate-shape" or
  // "size-scale". A new id that fits neither table also lands here without any error, so a new
  // group needs its own entry above.
  return "Medium";
}

std::vector<ParamIdEntry> parameter_id_table(SynthParams& params) {
  std::vector<ParamIdEntry> table;
  // Reserves for all 52 + 135 entries at once. The number only saves reallocation; the table's
  // real length comes from the entries pushed.
  table.reserve(PARAMETER_COUNT);
  collect_osc_parameter_ids(params, table);
  for_each_top_level(params, [&](std::string_view id, framework::Param& p) {
    table.push_back(ParamIdEntry{std::string(id), p, std::string(top_level_group(id))});
  });
  return table;
}

// The qlr:: qualifier is needed: inside the class the plain name finds this member, which takes no
// argument, and the call would not compile.
std::vector<ParamIdEntry> SynthParams::parameter_id_table() { return qlr::parameter_id_table(*this); }

// Walks the parameters directly instead of through parameter_id_table, which builds strings and a
// vector and so would allocate on the audio thread.
void SynthParams::reset_smoothers(float sample_rate) noexcept {
  for_each_top_level(*this, [&](std::string_view, framework::Param& p) {
    // The kind is checked first because the static_cast has no check of its own and is valid only
    // when the object really is a FloatParam; switches, integers and choices are passed over.
    if (p.kind() == framework::ParamKind::Float) static_cast<FloatParam&>(p).reset_smoother(sample_rate);
  });
}

}  // namespace qlr
