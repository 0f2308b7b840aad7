#pragma once
// The editor's entry in both deliverables. create_editor gathers shares of everything the editor reads
// or drives, builds the GuiState and hands both to the framework's editor factory. The editor object
// lives as long as the plug-in instance; every window it opens gets a fresh GUI context, in which the
// open step registers the fonts again and drops the previous window's textures, so that the first frame
// decodes the images again.

#include <atomic>
#include <memory>

#include "framework/editor/editor.hpp"
#include "gui/shell/central_layout.hpp"
#include "gui/shell/gui_state.hpp"

namespace qlr {

class SynthParams;
class GpuRendererSlot;
class EngineShared;
class EngineMessageRing;
class RetiredBankQueue;

/// Shares of the objects the editor reads or drives; none can go away under an open window.
struct EditorHandles {
  std::shared_ptr<SynthParams> params;
  std::shared_ptr<std::atomic<float>> peak_left;
  std::shared_ptr<std::atomic<float>> peak_right;
  std::shared_ptr<std::atomic<float>> peak_max;
  std::shared_ptr<std::atomic<bool>> input_present;
  std::shared_ptr<GpuRendererSlot> renderer_slot;
  std::shared_ptr<EngineShared> engine_shared;
  std::shared_ptr<EngineMessageRing> message_ring;
  std::shared_ptr<RetiredBankQueue> retired_banks;
  std::shared_ptr<framework::EditorWindowState> editor_state;
  std::shared_ptr<LiveMidiInput> live_midi;
  /// Set by the standalone's entry; never in the plug-in. Null reads as unset.
  const std::atomic<bool>* standalone_flag = nullptr;
  /// The engine's FIXED and META modes as the parameter set holds them; read at the start of a frame.
  std::function<bool()> fixed_mode;
  std::function<bool()> meta_mode;
  /// What fills the panels.
  ShellPanels panels;
};

/// The editor hook: always returns an editor object. [main-thread]
std::unique_ptr<Editor> create_editor(EditorHandles handles, GuiState state = {});

/// The framework's factory for this editor.
std::unique_ptr<Editor> spawn_editor_window(std::shared_ptr<framework::EditorWindowState> editor_state,
                                            GuiState state, OpenStep<GuiState> open_step,
                                            FrameStep<GuiState> frame_step);

/// Run each time a window is made, before its first frame.
void editor_open_step(GuiContext& gui, GuiState& state);
/// Run every frame of an open window.
void editor_frame_closure(GuiContext& gui, framework::ParamGestures& gestures, GuiState& state,
                          const EditorHandles& handles);
/// The per-frame editor body: style, layout and the options shortcut.
void editor_update(GuiContext& gui, framework::ParamGestures& gestures, GuiState& state,
                   const EditorHandles& handles);

}  // namespace qlr
