#pragma once
// The editor's entry in both deliverables. create_editor gathers shares of everything the editor reads
// or drives, builds the GuiState and hands both to the framework's editor factory. The editor object
// lives as long as the plug-in instance; every window it opens gets a fresh GUI context, in which the
// open step registers the fonts again and drops the previous window's textures, so that the first frame
// decodes the images again.

#include <functional>
#include <memory>
#include <optional>

#include "core/engine_messages.hpp"
#include "core/live_midi_input.hpp"
#include "core/synth_plugin.hpp"
#include "engine/engine_shared.hpp"
#include "framework/editor/editor.hpp"
#include "gui/shell/central_layout.hpp"
#include "gui/shell/engine_sync.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr {

class SynthParams;
namespace visual {
struct SharedRendererSlot;
}

/// Shares of the objects the editor reads or drives; none can go away under an open window.
struct EditorHandles {
  std::shared_ptr<SynthParams> params;
  core::SharedCell<float> peak_left;
  core::SharedCell<float> peak_right;
  core::SharedCell<float> peak_max;
  core::SharedCell<bool> input_present;
  /// The plug-in object's GPU renderer slot behind its mutex.
  std::shared_ptr<visual::SharedRendererSlot> renderer_slot;
  std::shared_ptr<engine::EngineShared> engine_shared;
  /// The engine's message ring, reached only through the sender that every producer shares; its
  /// free_returned() also empties the engine's return queues once per frame.
  std::shared_ptr<core::EngineMessageSender> messages;
  std::shared_ptr<framework::EditorWindowState> editor_state;
  /// The standalone's live MIDI input; null in the plug-in.
  std::shared_ptr<core::SharedLiveMidiInput> live_midi;
  /// Whether the process is the standalone program (its entry sets this once); null reads as not.
  bool (*standalone_flag)() noexcept = nullptr;
  /// The engine's FIXED and META modes as the parameter set holds them; read at the start of a frame.
  std::function<bool()> fixed_mode;
  std::function<bool()> meta_mode;
  /// What fills the panels.
  ShellPanels panels;
};

/// The plug-in object's editor: shares of everything the plug-in object holds for it (its parameter
/// set, meters, input flag, engine block, message sender, live MIDI input, renderer slot and window
/// state), with
/// FIXED and META read from the set. Always returns an editor object. [main-thread]
std::unique_ptr<Editor> plugin_editor(const core::SynthPlugin& plugin, ShellPanels panels = {},
                                     std::optional<GuiState> state = std::nullopt);

/// The editor hook: always returns an editor object, over `state` or, when none is given, over a new
/// state from gui_state_new. [main-thread]
std::unique_ptr<Editor> create_editor(EditorHandles handles, std::optional<GuiState> state = std::nullopt);

/// The framework's factory for this editor.
std::unique_ptr<Editor> spawn_editor_window(std::shared_ptr<framework::EditorWindowState> editor_state,
                                            GuiState state, OpenStep<GuiState> open_step,
                                            FrameStep<GuiState> frame_step,
                                            CloseStep<GuiState> close_step = {},
                                            ExchangeStep<GuiState> exchange_step = {});

/// Run each time a window is made, before its first frame.
void editor_open_step(GuiContext& gui, GuiState& state);
/// Run every frame of an open window.
void editor_frame_closure(GuiContext& gui, framework::ParamGestures& gestures, GuiState& state,
                          const EditorHandles& handles);
/// The frame's FIXED and META switches, read from the handles.
FrameSwitches frame_switches(const EditorHandles& handles);
/// The frame's own steps that sit between the synchronisation steps: after the engine's returns are
/// freed (dropped files), and after the loaded host settings (the rest of the loader's hand-over).
struct SyncInterludes {
  std::function<void()> after_returns;
  std::function<void()> after_host_settings;
};
/// The frame's steps before any panel draws: frees what the engine handed back, applies the loader's
/// hand-over, resynchronises the engine and the host, folds host automation into the patch and refills
/// the oscillator block on show.
void editor_sync_steps(framework::ParamGestures& gestures, GuiState& state, const EditorHandles& handles,
                       FrameSwitches switches, const SyncInterludes& interludes = {});
/// What a frame hands over while the window cannot be seen, in the frame's order: the synchronisation
/// steps with the loader's hand-over, the shared engine block exchange and the saved state's changes
/// for the host; nothing is drawn and no input is read.
void editor_exchange(GuiContext& gui, framework::ParamGestures& gestures, GuiState& state,
                     const EditorHandles& handles);
/// The per-frame editor body, in its fixed order: the synchronisation steps, the shortcuts, the style,
/// the shared engine block exchange, then the layout.
void editor_update(GuiContext& gui, framework::ParamGestures& gestures, GuiState& state,
                   const EditorHandles& handles);

}  // namespace qlr
