#pragma once
// The host-side settings of the current sound as a preset stores them: the medium and its excitation,
// the LFOs, envelopes, filter and chorus, the reverb and the delay, read from the parameter set.

#include "params/synth_params.hpp"
#include "state/host_snapshot.hpp"

namespace qlr {

/// A snapshot of the parameters' values as the host holds them (without host modulation). Choices out
/// of the ranges a preset knows read as their first choice; the LFO ratios read at least 1. The motion,
/// reverb and delay records are always present; the view is left empty for the caller. [thread-safe]
HostSnapshot host_snapshot_from_params(const SynthParams& params);

}  // namespace qlr
