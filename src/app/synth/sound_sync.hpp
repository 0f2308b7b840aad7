#pragma once
// The oscillator groups are host parameters and also the QUICK set of the persisted sound. Whatever
// moved the host parameters (the editor, automation, a host's own dialog, with or without the
// editor), the sound that is saved, restored or sent to the engine takes their values, so that the
// host's controls and what plays never disagree.

#include "params/synth_params.hpp"
#include "state/osc_config.hpp"

namespace qlr::app {

/// Writes the four groups' host values (without modulation) into `quick`, value by value through the
/// same change records the audio thread applies to the engine. A record without a frequency of its own
/// gets one only when the host's frequency is not the parameter's default. [main-thread]
void write_host_osc_values(const SynthParams& params, OscSet& quick);

}  // namespace qlr::app
