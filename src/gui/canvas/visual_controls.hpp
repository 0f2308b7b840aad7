#pragma once
// What the visual core panel offers around and over its canvas: the world switch row with the capture
// bar, the MATERIA and LVMEN drawers, compact mode's floating groups, and the overlays on the canvas
// (modal ruler, excitation puck, Lissajous navigator and roll strip, canvas tool buttons, readout),
// and the captures the frame's picture feeds.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <optional>

#include "engine/engine_shared.hpp"
#include "framework/editor/response.hpp"
#include "gui/canvas/canvas_geometry.hpp"
#include "gui/canvas/frame_pipeline.hpp"
#include "gui/state/panel_context.hpp"
#include "visual/gpu/renderer_slot.hpp"

namespace qlr::canvas {

struct VisualCoreState;

/// Title strip contents: the world switch row and the two drawers.
void world_strip(GuiContext& gui, GuiState& s, const PanelContext& c, float width, bool liquid);
/// SNAPSHOT, record and COMPACT, left to right, at the current cursor.
void capture_bar(GuiContext& gui, GuiState& s, const PanelContext& c);
/// Compact mode's floating groups (mode switch, look, material, capture bar or its handle).
void compact_overlays(GuiContext& gui, GuiState& s, const PanelContext& c, ImRect window);

/// Compact mode's LOOK column (right), material column (left) and world bar (bottom).
void look_drawer(GuiContext& gui, SynthParams& p, bool lissajous, float& zoom, float& roll);
void material_sliders(GuiContext& gui, SynthParams& p, framework::ParamGestures& g);
void world_bar(GuiContext& gui, GuiState& s, const PanelContext& c);
/// The CONUS chip beside LISSAJOUS: selected while the cone view shows; a click shows it (in the
/// Lissajous world), or, while it shows, goes back to the plain Lissajous view.
Response conus_chip(GuiContext& gui, GuiState& s);
void compact_look_area(GuiContext& gui, GuiState& s, const PanelContext& c, ImRect window);
void compact_material_area(GuiContext& gui, GuiState& s, const PanelContext& c, ImRect window);
void compact_world_bar(GuiContext& gui, GuiState& s, const PanelContext& c, ImRect window);

/// Where the overlays over the canvas take the pointer this frame.
struct OverlayLayout {
  std::optional<ImRect> puck;
  std::optional<ImRect> ruler;
  std::optional<ImRect> roll_strip;
  std::array<std::optional<ImRect>, 5> nav_buttons{};
  std::array<std::optional<ImRect>, 4> tool_buttons{};  // scatter, geometry, rec, snapshot
  float nav_alpha = 0.0f, sand_alpha = 0.0f, capture_alpha = 0.0f;
  Vec2 puck_centre;
  bool contains(ImVec2 p) const;
};
OverlayLayout overlay_layout(GuiContext& gui, GuiState& s, const ImRect& canvas, const Square& stage,
                             const Square& plate, const visual::FieldMedium& medium, unsigned shape, bool liquid,
                             bool show_geometry, bool compact);

/// The canvas widget: senses clicks and drags except where an overlay takes the pointer.
Response sense_canvas(ImGuiID id, const ImRect& canvas, const OverlayLayout& overlays);

/// What the overlays read of this frame.
struct OverlayFrame {
  ImRect canvas;
  Square stage, plate;
  visual::FieldMedium medium;
  VisualSums sums;
  unsigned shape = 0;
  bool liquid = false;
  VisualSettings look;
  std::array<visual::Partial, engine::PARTIAL_COUNT> partials{};
  bool compact = false;
  const visual::FieldUniforms* field = nullptr;
};
void canvas_overlays(GuiContext& gui, GuiState& s, const PanelContext& c, const OverlayFrame& f,
                     const OverlayLayout& layout, visual::GpuRendererSlot* slot);

/// The captures of a frame with a picture: automatic snapshot, snapshot, recording, then the save
/// follow-ups.
void run_captures(GuiContext& gui, GuiState& s, const PanelContext& c, VisualCoreState& core, double now,
                  visual::GpuRendererSlot* slot);
/// The follow-ups of a preset save, every frame: the cached listing dropped, the saved file shown as
/// current and unmodified; its thumbnail only when there is a picture.
void run_saved_followups(GuiState& s, const PanelContext& c, VisualCoreState& core, bool has_image);

}  // namespace qlr::canvas
