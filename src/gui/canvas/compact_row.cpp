#include "gui/canvas/compact_row.hpp"

#include <algorithm>

#include "core/standalone_mode.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/icons.hpp"
#include "gui/widgets/info_dot.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "params/synth_params.hpp"

namespace qlr {

void toggle_fullscreen_window(GuiContext& gui) {
  // Only the standalone's window is the program's own; a plug-in's is embedded in the host's.
  if (core::standalone_mode()) gui.request_fullscreen_toggle();
}

void compact_mode_toggle(GuiContext& gui, GuiState& state, const PanelContext& context, ImVec2 at) {
  // The row floats over the canvas in a child area of its own: drawn after the canvas, hovered before
  // it, and taking no room in the panel's layout.
  SynthParams* p = context.params;
  const bool combo = !state.lissajous_view && p;
  // Full screen is the standalone's: a plug-in's editor is a child of the host's window, and only the
  // host can make its own window full screen.
  const bool fullscreen_pill = core::standalone_mode();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const ImVec2 pill = fullscreen_pill ? hint_label_size(gui, "\u26f6") : ImVec2(0, 0);
  constexpr float kIcon = 24, kComboGap = 4, kComboRoom = 128;  // the combo's widest (118) plus its margin
  const ImVec2 size(
      kIcon + (fullscreen_pill ? spacing + pill.x : 0.0f) + (combo ? spacing + kComboGap + kComboRoom : 0.0f),
      std::max({22.0f, pill.y, ImGui::GetFrameHeight()}));
  const ImVec2 resume = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(at);
  if (ImGui::BeginChild("compact_row", size, false,
                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings)) {
    if (icon_button(gui, IconKind::Expand, "Leave compact mode (or press Esc)").clicked)
      state.compact_mode = false;
    if (fullscreen_pill) {
      ImGui::SameLine();
      // Full screen: the pill with "⛶" in gold, never drawn as active.
      const Response fullscreen = hint_label(gui, "\u26f6", false, palette_colour(4));
      gui.report_item("compact_fullscreen", fullscreen.rect.Min.x, fullscreen.rect.Min.y,
                      fullscreen.rect.GetWidth(), fullscreen.rect.GetHeight());
      if (fullscreen.clicked) toggle_fullscreen_window(gui);
      hover_text(fullscreen, "Full screen \u2014 the projection mode: just sound and geometry");
    }
    if (combo) {
      const bool liquid = p->substance_type.index() == 1;
      ImGui::SameLine(0, spacing + kComboGap);
      shape_combo(gui, liquid ? "compact_vessel_shape" : "compact_plate_shape",
                  liquid ? p->container_shape : p->plate_shape, gestures_or_none(context.gestures));
    }
  }
  ImGui::EndChild();
  ImGui::SetCursorScreenPos(resume);
}

}  // namespace qlr
