#pragma once
// Three copies of the sound must agree: the editor's working patch, the persisted state inside the
// parameter set (what the host saves and what workers write), and the engine's state on the audio
// thread. Workers replace the persisted state and raise its generation; panels edit the patch and set
// `patch_changed`. Once per frame the newer side moves into the others:
//
//  - a new generation is pulled into the patch and sent to the engine whole, with the banks of its new
//    wavetables, and the QUICK settings are pushed to the host (engine_resync); a sound the plug-in
//    sends itself (a host restore, an activation) is only pulled into the patch. The worker that loaded
//    the sound built its banks; for a sound the editor made itself (an undo step, a forge roll, a
//    reset) the tables that changed go to a bank builder of the editor's own, and the sound goes to the
//    engine from the frame that finds their banks built (with the edits made meanwhile), unless a newer
//    generation came first: one sound, one whole-state message, never an older one after a newer one;
//  - otherwise a flagged edit is copied into the persisted state, without raising the generation: the
//    engine already has each edit as its own message;
//  - the oscillator block on show is refilled (refill_working_osc);
//  - the shared engine block's values are exchanged (exchange_engine_shared).

#include "core/engine_messages.hpp"
#include "engine/engine_shared.hpp"
#include "framework/params/param_set.hpp"
#include "gui/state/gui_state.hpp"
#include "params/synth_params.hpp"
#include "workers/bank_builder.hpp"

namespace qlr {

/// The two facts of a frame that many steps read: FIXED, and META editing (META on and FIXED off).
struct FrameSwitches {
  bool fixed_mode = false;
  bool meta_editing = false;
};

/// The editor's bank builder, with the sound that waits for its banks.
struct SoundBankWait {
  struct Waiting {
    std::uint64_t generation = 0;
    std::unique_ptr<QuilloraState> sound;  ///< what goes to the engine
    bool edited = false;                   ///< the editor's edits went to the persisted state meanwhile
  };
  SoundBankBuilder builder;
  std::optional<Waiting> waiting;
  /// While a sound waits: the tables of the last sound that went to the engine, the ones it has banks of.
  BankTables engine_tables;
};

/// Whether a sample list forms one or more whole 2048-sample frames.
bool holds_whole_frames(const std::optional<SampleList>& samples);

/// The reload, the edit push and the host resync request of one frame. `messages` may be null (then
/// nothing reaches the engine). [main-thread]
void engine_resync(framework::ParamGestures& gestures, SynthParams& params, core::EngineMessageSender* messages,
                   GuiState& state, FrameSwitches switches);

/// Leaves the sound that waits for its banks to the bank builder, which sends it once they are built:
/// the window closes and no later frame would send it, and the close does not wait for them.
/// [main-thread]
void send_waiting_sound(const std::shared_ptr<SynthParams>& params,
                        const std::shared_ptr<core::EngineMessageSender>& messages, GuiState& state);

/// Pushes the QUICK settings to the host's oscillator parameters and re-seeds the oscillator mirror.
void resync_host_oscillators(framework::ParamGestures& gestures, SynthParams& params, GuiState& state);

/// Tells the host once that its saved copy is stale when this frame changed what it saves beside the
/// parameters (an edit of the sound, a new sound, the look, the editor size) and the frame before did
/// not: a drag over many frames is one change. A frame that took in the plug-in's own restore tells
/// nothing. Run once at the end of every frame. [main-thread]
void report_saved_state_changes(framework::ParamGestures& gestures, const SynthParams* params,
                                const framework::EditorWindowState* window, GuiState& state);

/// Loads `working_osc`: in META editing the selected key's override (QUICK where it has none),
/// otherwise the QUICK block.
void refill_working_osc(GuiState& state, bool meta_editing);

/// Telemetry in, preference values out, sounding keys, and KEY DETECT by the last MIDI note-on.
void exchange_engine_shared(engine::EngineShared& shared, GuiState& state, bool meta_editing);

}  // namespace qlr
