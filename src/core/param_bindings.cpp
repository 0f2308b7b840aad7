/*
 * Resolves parameter ids to typed pointers in one pass. A Finder first indexes the set's id table,
 * then each lookup fills one field of the bindings, and the field's pointer type decides which
 * kind is accepted. A failed lookup doesn't stop the pass; the Finder remembers it, and the end of
 * the pass turns it into an error. The bindings hold plain pointers and own nothing, so the
 * parameters must outlive them.
 */
#include "core/param_bindings.hpp"

#include <string>
#include <string_view>
#include <unordered_map>

namespace qlr::core {

namespace {

class Finder {
 public:
  explicit Finder(framework::ParamSet& set) {
    // If an id occurs twice in the table, emplace keeps the first entry and ignores the later one.
    for (framework::ParamIdEntry& entry : set.parameter_id_table()) by_id_.emplace(entry.id, entry.param);
  }

  // P is deduced from the field passed as `out`, so changing a field's type in the header also
  // changes the kind its id must have.
  template <typename P>
  void operator()(P*& out, const std::string& id) {
    out = nullptr;
    const auto it = by_id_.find(id);
    if (it != by_id_.end()) out = cast<P>(it->second);
    // A null here means either an unknown id or another kind. Only the first failure is kept,
    // since later ones find `missing_` already filled.
    if (!out && missing_.empty()) missing_ = id;
  }

  const std::string& missing() const { return missing_; }

 private:
  template <typename P>
  static P* cast(const framework::ParamRef& ref) {
    // The kind is chosen at compile time; a further parameter type needs its own branch here.
    if constexpr (std::is_same_v<P, FloatParam>) return ref.as_float();
    if constexpr (std::is_same_v<P, IntParam>) return ref.as_int();
    if constexpr (std::is_same_v<P, BoolParam>) return ref.as_bool();
    if constexpr (std::is_same_v<P, EnumParam>) return ref.as_enum();
  }

  std::unordered_map<std::string, framework::ParamRef> by_id_;
  std::string missing_;
};

}  // namespace

Result<PluginParamBindings> bind_plugin_params(framework::ParamSet& set) {
  Finder find(set);
  PluginParamBindings b;

  for (std::size_t n = 0; n < OSC_GROUPS; ++n) {
    // One underscore, then the group number counted from 1: n = 0 gives "_1", so the first gain is
    // "osc-gain_1".
    std::string suffix(1, '_');
    suffix += std::to_string(n + 1);
    OscParamBindings& o = b.osc[n];
    find(o.on, "osc-on" + suffix);
    find(o.gain, "osc-gain" + suffix);
    find(o.pan, "osc-pan" + suffix);
    find(o.octave, "osc-octave" + suffix);
    find(o.fine, "osc-fine" + suffix);
    find(o.offset, "osc-offset" + suffix);
    find(o.phase, "osc-phase" + suffix);
    find(o.wave_delay, "osc-wavedelay" + suffix);
    find(o.morph, "osc-morph" + suffix);
    find(o.uni_voices, "osc-uni-voices" + suffix);
    find(o.uni_detune, "osc-uni-detune" + suffix);
    find(o.uni_spread, "osc-uni-spread" + suffix);
    find(o.freq, "osc-freq" + suffix);
  }

  // ENV 1's ids carry no number except on its curves; ENV 2 to 4 read "env2-" and so on.
  for (std::size_t n = 0; n < ENVELOPE_GROUPS; ++n) {
    const std::string p = n == 0 ? "env-" : "env" + std::to_string(n + 1) + "-";
    EnvelopeParamBindings& e = b.envelopes[n];
    // The first envelope is skipped because looking up a switch it doesn't have would make the
    // whole binding fail.
    if (n > 0) find(e.on, p + "on");
    find(e.attack, p + "attack");
    find(e.decay, p + "decay");
    find(e.sustain, p + "sustain");
    find(e.release, p + "release");
    find(e.curve_a, p + "curve-a");
    find(e.curve_d, p + "curve-d");
    find(e.curve_r, p + "curve-r");
  }

  for (std::size_t n = 0; n < LFO_GROUPS; ++n) {
    // Unlike the envelopes, the first LFO is numbered too: n = 0 gives "lfo1-rate".
    const std::string p = "lfo" + std::to_string(n + 1) + "-";
    LfoParamBindings& l = b.lfos[n];
    find(l.on, p + "on");
    find(l.shape, p + "shape");
    find(l.rate, p + "rate");
    find(l.sync, p + "sync");
    find(l.num, p + "num");
    find(l.den, p + "den");
    find(l.note, p + "note");
    find(l.phase, p + "phase");
    find(l.retrig, p + "retrig");
    find(l.invert, p + "invert");
    find(l.morph, p + "morph");
  }

  find(b.volume, "volume");
  find(b.mix, "mix");
  find(b.excite, "excite");
  find(b.audio_mute, "audio-mute");
  find(b.out_limiter, "out-limiter");
  find(b.fixed_mode, "fixed-mode");

  find(b.fx_bypass, "fx-bypass");
  find(b.filter_on, "filter-on");
  find(b.filter_kind, "filter-kind");
  find(b.filter_cutoff, "filter-cutoff");
  find(b.filter_res, "filter-res");

  // The chorus ids use an underscore where the other effects use a hyphen; the lookup matches
  // exactly, so the spelling must stay.
  find(b.chorus_on, "chorus_on");
  find(b.chorus_previs, "chorus_previs");
  find(b.chorus_rate, "chorus_rate");
  find(b.chorus_depth, "chorus_depth");
  find(b.chorus_mix, "chorus_mix");

  find(b.reverb_on, "reverb-on");
  find(b.reverb_size, "reverb-size");
  find(b.reverb_damp, "reverb-damp");
  find(b.reverb_width, "reverb-width");
  find(b.reverb_mix, "reverb-mix");
  find(b.reverb_predelay, "reverb-predelay");
  find(b.reverb_move, "reverb-move");
  find(b.reverb_lowcut, "reverb-lowcut");
  find(b.reverb_previs, "reverb-previs");

  find(b.delay_on, "delay-on");
  find(b.delay_mix, "delay-mix");
  find(b.delay_time, "delay-time");
  find(b.delay_sync, "delay-sync");
  find(b.delay_den, "delay-den");
  find(b.delay_note, "delay-note");
  find(b.delay_feedback, "delay-feedback");
  find(b.delay_pingpong, "delay-pingpong");
  find(b.delay_width, "delay-width");
  find(b.delay_offset, "delay-offset");
  find(b.delay_color, "delay-color");
  find(b.delay_diffusion, "delay-diffusion");
  find(b.delay_freeze, "delay-freeze");
  find(b.delay_duck, "delay-duck");
  find(b.delay_mod_rate, "delay-mod-rate");
  find(b.delay_mod_depth, "delay-mod-depth");
  find(b.delay_inertia, "delay-inertia");
  find(b.delay_repitch, "delay-repitch");
  find(b.delay_previs, "delay-previs");

  find(b.tone_on, "tone-on");
  find(b.tone, "tone");

  find(b.viva_on, "viva-on");
  find(b.viva_amount, "viva-amount");
  find(b.viva_drift, "viva-drift");

  // Checked once, after the last lookup: if "osc-pan_1" and "mix" both fail, the message names
  // "osc-pan_1", and no partly filled bindings are returned.
  if (!find.missing().empty())
    return fail("the parameter set has no parameter \"" + find.missing() + "\" of the expected kind");
  return b;
}

}  // namespace qlr::core
