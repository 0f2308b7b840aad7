#pragma once
// The host's parameters and the editor's patch describe the same sound twice. These routines keep them
// in step from the editor's side, on the GUI thread:
//
//  - host changes of an oscillator group are folded into the patch's QUICK record as the same change
//    records, in the same order, that the audio thread applies to the engine (diff_engine_settings);
//    a change that only echoes the editor's own edit back is recognised within tolerances and skipped;
//  - the patch's QUICK records are pushed to the oscillator parameters, one full gesture per differing
//    parameter (push_osc_params_to_host);
//  - a loaded preset's host settings and an undo step's normalised values are written into the host
//    parameters, one full gesture each.
//
// Every write into a host parameter goes through ParamGestures as begin, set normalised, end.

#include <array>
#include <vector>

#include "framework/params/param_set.hpp"
#include "gui/state/gui_state.hpp"
#include "params/synth_params.hpp"
#include "state/host_snapshot.hpp"

namespace qlr {

/// One oscillator group's current host values (without host modulation). [thread-safe]
OscHostValues read_osc_host_values(const OscParams& group);
/// All four groups. [thread-safe]
std::array<OscHostValues, OSC_COUNT> read_all_osc_host_values(const SynthParams& params);

/// An oscillator record as host values: the frequency narrowed to 32 bits, unison voices in 1..7.
OscHostValues osc_host_values_of(const OscConfig& osc);

/// Whether two readings agree: the switch, octave and voices equal; every other value within 1e-4;
/// frequencies both absent or both present within 1e-4 x max(|a|, |b|, 1). A NaN anywhere never agrees.
bool osc_host_values_close(const OscHostValues& a, const OscHostValues& b);

/// Applies to `osc` one change record per value that differs between `now` and `before`, in the order
/// the audio thread uses (on first, frequency last), with the engine's clamps.
void diff_engine_settings(const OscHostValues& now, const OscHostValues& before, OscConfig& osc);

/// Sends one full gesture for every oscillator parameter whose host value differs from the patch's
/// QUICK record, in group order and, within a group, in parameter order. A frequency is sent only when
/// the record has one and it differs by more than 1e-4 x max(|patch|, |host|, 1).
void push_osc_params_to_host(framework::ParamGestures& gestures, SynthParams& params, const GuiState& state);

/// Writes a loaded preset's host settings into the host parameters, one gesture each, in the fixed
/// order; the view, when present, goes to the state's view fields instead.
void apply_host_snapshot(framework::ParamGestures& gestures, SynthParams& params, GuiState& state,
                         const HostSnapshot& snapshot);

/// A parameter that was given a value in this frame's hand-over, with that normalised value.
struct SentParamValue {
  const framework::Param* param;
  float normalized;
};

/// Sets the parameters of the id table, in order, to the state's pending normalised values (the shorter
/// of the two lists decides), one gesture each, then forgets the list. A parameter that `sent` lists
/// with the same value already had its gesture in this frame and gets no second one. Nothing when no
/// list is waiting.
void apply_pending_param_values(framework::ParamGestures& gestures, SynthParams& params, GuiState& state,
                                const std::vector<SentParamValue>& sent = {});

/// The loader's hand-over of the frame: the host settings waiting in the process's hand-over slot,
/// applied with the slot held until their last gesture is made, then the pending normalised values. Each
/// parameter gets one gesture: an undo leaves both lists, and a parameter that the host settings set
/// to its pending value is not set again.
void apply_host_handover(framework::ParamGestures& gestures, SynthParams& params, GuiState& state);

/// The host oscillator mirror of one frame: folds host changes of the oscillator groups into the
/// patch's QUICK records, marks unsaved edits, and copies the QUICK records into the persisted state
/// when a change came in and no newer state is waiting. The first call only records the values.
void mirror_host_osc_params(SynthParams& params, GuiState& state);

}  // namespace qlr
