#pragma once
// The editor window's frame: two decorative margins, the top bar, the key panel at the bottom, the side
// strip on the left, the Codex panel on the right and the visual core in the centre, with raised plates
// under the side strip and the Codex, and the resize corner. In compact mode the whole window goes to
// the visual core.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <span>
#include <string_view>

#include "framework/editor/gui_context.hpp"
#include "framework/params/editor_window_state.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/state/panel_context.hpp"

namespace qlr::core {
class EngineMessageSender;
}

namespace qlr {

/// A panel's contents: drawn inside the given region (screen rectangle, points) of the current window.
using PanelContents = std::function<void(GuiContext&, GuiState&, const PanelContext&, ImRect)>;

/// The PNG bytes of an editor image by its name ("knob_strip", "screw_0", ...).
using ImageBytes = std::function<std::span<const uint8_t>(std::string_view name)>;

/// What fills the panels. Each is empty until the panel's own code is hooked in; an empty panel shows
/// its frame only.
struct ShellPanels {
  PanelContents top_bar;            // inside editor_root_frame's row
  PanelContents key_list_frame;     // the bottom key panel
  PanelContents side_strip;         // the left side strip, over its plate
  PanelContents codex_panel;        // the right Codex panel, over its plate
  std::function<void(GuiContext&, GuiState&, const PanelContext&, ImRect, bool compact)> visual_core_panel;
  /// The visual core panel above is a stand-in that draws no canvas: the plug-in editor puts the
  /// temporary GPU canvas under it (editor_hook.cpp). The real panel draws the canvas itself.
  bool visual_core_stand_in = false;
  std::function<void(ImDrawList&, ImRect margin, int ornament)> corner_ornament;
  ImageBytes image_bytes;           // where the editor's images come from; empty: compiled in
  /// The contents of the STVDIVM window (the tuning room), drawn while it is open.
  std::function<void(GuiContext&, GuiState&, core::EngineMessageSender*)> tuning_room;
};

/// The sizes of the frame (points).
struct LayoutMetrics {
  static constexpr float kMargin = 22;
  static constexpr float kTopBar = 40;
  static constexpr float kKeyPanel = 88;
  static constexpr float kKeyPanelMeta = 148;
  static constexpr float kKeyPanelSeconds = 0.22f;
  static constexpr float kSideStrip = 260;
  static constexpr float kCodex = 300;
  static constexpr float kMinWidth = 1080, kMinHeight = 700;
  static constexpr float kMaxWidth = 2400, kMaxHeight = 1600;
  static constexpr float kResizeCorner = 12;
};

/// Where the panels sit in a window of the given size (points) with the given key panel height.
struct PanelRects {
  ImRect left_margin, right_margin, top_bar, key_panel, side_strip, codex, centre;
};
PanelRects panel_rects(ImVec2 window_size, float key_panel_height);

/// What the layout is given each frame.
struct LayoutInput {
  PanelContext context;
  framework::EditorWindowState* editor_state = nullptr;
};

/// Lays out and paints the whole window for one frame.
void central_layout(GuiContext& gui, GuiState& state, const ShellPanels& panels, const LayoutInput& input);

/// Paints the raised plate on r (a panel's content rectangle grown by 2).
void paint_panel_plate(GuiContext& gui, ImDrawList& painter, ImRect r);

/// The size the resize corner asks for with the pointer at p in a window whose top-left is origin.
ImVec2 requested_window_size(ImVec2 p, ImVec2 origin);

}  // namespace qlr
