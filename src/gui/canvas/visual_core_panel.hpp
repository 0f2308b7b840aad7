#pragma once
// The visual core panel, the centre of the editor: title, world switch and drawers, the canvas with
// its gestures, the frame pipeline (engine partials and history → field → GPU frame → texture
// "cymatic_view"), the decorations, and the overlays (puck, navigator, tool buttons, readout). In
// compact mode the title and strip give way to the floating groups near the window's edges.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "gui/state/panel_context.hpp"
#include "visual/core/field_synthesis.hpp"
#include "gui/canvas/canvas_pace.hpp"
#include "visual/gpu/renderer_slot.hpp"

namespace qlr::canvas {

/// What the panel keeps from one frame to the next for one editor.
struct VisualCoreState {
  /// A copy of the newest history snapshot; every popped buffer goes straight back to the pool.
  visual::ScopePoints history{};
  bool has_history = false;
  std::optional<visual::FieldUniforms> live_field;
  float trail_samples = 1024.0f;
  /// The last packed 512 × 512 picture (empty until the first rendered frame).
  std::vector<std::uint8_t> image;
  visual::FieldSynthesisScratch scratch;
  /// This frame's field, as the renderer got it.
  visual::FieldUniforms field{};
  /// This frame's other render inputs, as the renderer got them (for snapshots and takes).
  visual::ViewProjection view_projection{};
  std::uint32_t trace_length = 0;
  VisualSettings look{};
  /// A saved preset whose thumbnail waits for the next picture.
  std::optional<std::filesystem::path> thumbnail_pending;
  /// What the last canvas frame was rendered from, and the frames still to render after a change
  /// (the renderer's picture comes a frame or two after its inputs).
  std::optional<CanvasFrameInputs> rendered_inputs;
  int settle_frames = 0;
  CanvasPace pace;
  /// The canvas's own thread, made when the canvas first costs more than its budget. It stays, waiting,
  /// while the editor is closed and ends with the plug-in instance: a thread made again for every window
  /// would leave the allocator and the GL driver holding more memory after each one.
  std::unique_ptr<CanvasWorker> worker;
};

/// The panel's contents for ShellPanels::visual_core_panel, each with its own state.
std::function<void(GuiContext&, GuiState&, const PanelContext&, ImRect, bool)> visual_core_panel_contents();

/// One frame of the panel. [main-thread]
void visual_core_panel(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect region, bool compact,
                       VisualCoreState& core);

/// Pops every waiting history snapshot, keeps a copy of the newest in `out` and hands every buffer
/// back to the free pool. True when one arrived. [main-thread]
bool take_newest_history(engine::EngineShared& shared, visual::ScopePoints& out);

/// RECORD and STOP (capture/recording.hpp): start a recording unless one runs; stop it, leaving the
/// bounce offer in the state and "RECORD fallito: <message>" on the status line when the encoder failed.
/// Stop without a recording only switches the engine's capture off.
void start_recording(GuiState& state, GuiContext& gui, engine::EngineShared* shared);
void stop_recording(GuiState& state, engine::EngineShared* shared);

}  // namespace qlr::canvas
