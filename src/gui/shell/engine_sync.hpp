#pragma once
// Three copies of the sound must agree: the editor's working patch, the persisted state inside the
// parameter set (what the host saves and what workers write), and the engine's state on the audio
// thread. Workers replace the persisted state and raise its generation; panels edit the patch and set
// `patch_changed`. Once per frame the newer side moves into the others:
//
//  - a new generation is pulled into the patch and sent to the engine whole, with the banks of its new
//    wavetables (built by the worker that loaded the sound, or here for a sound the editor made itself,
//    only for a table that changed), and the QUICK settings are pushed to the host (engine_resync); a
//    sound the plug-in sends itself (a host restore, an activation) is only pulled into the patch;
//  - otherwise a flagged edit is copied into the persisted state, without raising the generation: the
//    engine already has each edit as its own message;
//  - the oscillator block on show is refilled (refill_working_osc);
//  - the shared engine block's values are exchanged (exchange_engine_shared).

#include "core/engine_messages.hpp"
#include "engine/engine_shared.hpp"
#include "framework/params/param_set.hpp"
#include "gui/shell/gui_state.hpp"
#include "params/synth_params.hpp"

namespace qlr {

/// The two facts of a frame that many steps read: FIXED, and META editing (META on and FIXED off).
struct FrameSwitches {
  bool fixed_mode = false;
  bool meta_editing = false;
};

/// Whether a sample list forms one or more whole 2048-sample frames.
bool holds_whole_frames(const std::optional<SampleList>& samples);

/// The reload, the edit push and the host resync request of one frame. `messages` may be null (then
/// nothing reaches the engine). [main-thread]
void engine_resync(framework::ParamGestures& gestures, SynthParams& params, core::EngineMessageSender* messages,
                   GuiState& state, FrameSwitches switches);

/// Pushes the QUICK settings to the host's oscillator parameters and re-seeds the oscillator mirror.
void resync_host_oscillators(framework::ParamGestures& gestures, SynthParams& params, GuiState& state);

/// Loads `working_osc`: in META editing the selected key's override (QUICK where it has none),
/// otherwise the QUICK block.
void refill_working_osc(GuiState& state, bool meta_editing);

/// Telemetry in, preference values out, sounding keys, and KEY DETECT by the last MIDI note-on.
void exchange_engine_shared(engine::EngineShared& shared, GuiState& state, bool meta_editing);

}  // namespace qlr
