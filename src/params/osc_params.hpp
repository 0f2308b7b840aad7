#pragma once
// One oscillator's group of 13 host parameters. Once per block the process compares each group with the
// previous block and turns every changed value into a change record for the engine.

#include <cstdint>
#include <vector>

#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"

namespace qlr {

/// The oscillators' count and the group order of the host's list.
inline constexpr std::size_t OSC_PARAM_GROUPS = 4;

/// The group of oscillator n (1 to 4); members in host order. No smoothing, no flags.
struct OscParams {
  /// Builds the group of oscillator `number` (1 to 4) with its defaults: only oscillator 1 starts on.
  explicit OscParams(int number);
  OscParams(const OscParams&) = delete;
  OscParams& operator=(const OscParams&) = delete;

  framework::BoolParam on;              ///< "osc-on": the oscillator sounds
  framework::FloatParam gain;           ///< "osc-gain": level 0..1
  framework::FloatParam pan;            ///< "osc-pan": -1 left .. +1 right
  framework::IntParam octave;           ///< "osc-octave": whole octaves -4..4
  framework::FloatParam fine;           ///< "osc-fine": cents -100..100
  framework::FloatParam offset;         ///< "osc-offset": cents -2400..2400
  framework::FloatParam phase;          ///< "osc-phase": start phase, fraction of a cycle
  framework::FloatParam wave_delay;     ///< "osc-wavedelay": cycles -1..1
  framework::FloatParam morph;          ///< "osc-morph": position in the wavetable
  framework::IntParam unison_voices;    ///< "osc-uni-voices": 1..7, 1 = unison off
  framework::FloatParam unison_detune;  ///< "osc-uni-detune": cents 0..50
  framework::FloatParam unison_spread;  ///< "osc-uni-spread": stereo width 0..1
  framework::FloatParam freq;           ///< "osc-freq": the oscillator's own frequency, Hz
};

/// [main-thread] The group's 13 entries with the group's own ids ("osc-gain") and empty group paths.
std::vector<framework::ParamIdEntry> osc_parameter_id_table(OscParams& osc);

}  // namespace qlr
