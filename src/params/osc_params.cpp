/*
 * Builds one oscillator's parameters with their names, ranges and defaults, and lists them under
 * their ids. The constructor puts the oscillator's number into the names, while
 * osc_parameter_id_table leaves it out of the ids.
 */
#include "params/osc_params.hpp"

#include "common/number_text.hpp"
#include "params/param_builders.hpp"

namespace qlr {
namespace {

using framework::BoolParam;
using framework::IntParam;
using framework::IntRange;
using namespace param_build;

// "OSC {} <what>" for oscillator n.
std::string osc_name(int n, const char* what) { return "OSC " + integer_text(n) + " " + what; }

}  // namespace

// The number shapes only the names and the on default: for n = 2 the gain is called "OSC 2 Gain"
// and the oscillator starts off. Detune and spread have non-zero defaults, 12 ct and 0.7, although
// unison starts at one voice.
OscParams::OscParams(int n)
    : on(osc_name(n, "On"), n == 1),
      gain(percent_float(osc_name(n, "Gain"), 0.5f, linear(0.0f, 1.0f))),
      pan(pan_float(osc_name(n, "Pan"), 0.0f, linear(-1.0f, 1.0f))),
      octave(osc_name(n, "Octave"), 0, IntRange{-4, 4}),
      fine(decimal_float(osc_name(n, "Fine"), 0.0f, linear(-100.0f, 100.0f), 1, " ct")),
      offset(decimal_float(osc_name(n, "Offset"), 0.0f, linear(-2400.0f, 2400.0f), 0, " ct")),
      phase(decimal_float(osc_name(n, "Phase"), 0.0f, linear(0.0f, 1.0f), 2, " cyc")),
      wave_delay(decimal_float(osc_name(n, "Wave Delay"), 0.0f, linear(-1.0f, 1.0f), 2, " cyc")),
      morph(decimal_float(osc_name(n, "Morph"), 0.0f, linear(0.0f, 1.0f), 2)),
      // The unison trio by the word that tells them apart, which a host that cuts names short keeps.
      unison_voices(osc_name(n, "Unison"), 1, IntRange{1, 7}),
      unison_detune(decimal_float(osc_name(n, "Detune"), 12.0f, linear(0.0f, 50.0f), 1, " ct")),
      unison_spread(percent_float(osc_name(n, "Spread"), 0.7f, linear(0.0f, 1.0f))),
      freq(freq_float(osc_name(n, "Freq"), 432.0f, skewed(20.0f, 20000.0f, 0.25f))) {}

// Every oscillator yields the same ids, so tables of several groups can be joined only if the
// caller tells the groups apart.
std::vector<framework::ParamIdEntry> osc_parameter_id_table(OscParams& o) {
  return {
      {"osc-on", o.on, {}},
      {"osc-gain", o.gain, {}},
      {"osc-pan", o.pan, {}},
      {"osc-octave", o.octave, {}},
      {"osc-fine", o.fine, {}},
      {"osc-offset", o.offset, {}},
      {"osc-phase", o.phase, {}},
      {"osc-wavedelay", o.wave_delay, {}},
      {"osc-morph", o.morph, {}},
      {"osc-uni-voices", o.unison_voices, {}},
      {"osc-uni-detune", o.unison_detune, {}},
      {"osc-uni-spread", o.unison_spread, {}},
      {"osc-freq", o.freq, {}},
  };
}

}  // namespace qlr
