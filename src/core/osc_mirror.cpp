/*
 * Copies the parameter values of each oscillator group into plain snapshots, compares two
 * snapshots, and passes the differences on to the engine's voices as quick changes.
 */
#include "core/osc_mirror.hpp"

namespace qlr::core {

OscParamsSnapshot read_osc_params(const OscParamBindings& g) noexcept {
  OscParamsSnapshot s;
  s.on = g.on->value();
  s.gain = g.gain->value();
  s.pan = g.pan->value();
  s.octave = g.octave->value();
  s.fine = g.fine->value();
  s.offset = g.offset->value();
  s.phase = g.phase->value();
  s.wave_delay = g.wave_delay->value();
  s.morph = g.morph->value();
  s.uni_voices = g.uni_voices->value();
  s.uni_detune = g.uni_detune->value();
  s.uni_spread = g.uni_spread->value();
  s.freq = g.freq->value();
  return s;
}

// `freq` may be empty, so presence is compared first: empty against 440 differs, two empty ones
// are equal, and the values are read only when both exist. A snapshot holding a NaN differs even
// from its own copy.
bool osc_snapshots_differ(const OscParamsSnapshot& a, const OscParamsSnapshot& b) noexcept {
  // Written with != on purpose: a NaN is unequal to everything, itself included.
  return a.on != b.on || a.gain != b.gain || a.pan != b.pan || a.octave != b.octave || a.fine != b.fine ||
         a.offset != b.offset || a.phase != b.phase || a.wave_delay != b.wave_delay || a.morph != b.morph ||
         a.uni_voices != b.uni_voices || a.uni_detune != b.uni_detune || a.uni_spread != b.uni_spread ||
         a.freq.has_value() != b.freq.has_value() || (a.freq && *a.freq != *b.freq);
}

std::array<OscParamsSnapshot, OSC_GROUPS> read_osc_groups(const PluginParamBindings& bindings) noexcept {
  std::array<OscParamsSnapshot, OSC_GROUPS> now;
  for (std::size_t i = 0; i < OSC_GROUPS; ++i) now[i] = read_osc_params(bindings.osc[i]);
  return now;
}

// The order of the snapshots matters: `now` is the newer one. Each change found is applied to the
// voices at once, under the index `osc`.
void diff_osc_params(const OscParamsSnapshot& now, const OscParamsSnapshot& before, engine::SynthEngine& e,
                     std::size_t osc) noexcept {
  for_each_osc_change(now, before,
                      [&](const engine::QuickChange& c) { engine::apply_quick_change_to_voices(e, osc, c); });
}

}  // namespace qlr::core
