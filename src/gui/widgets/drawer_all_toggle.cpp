/*
 * Draws a minus box and a plus box side by side and applies a click on either one to the
 * open-drawer flags within the same frame. One loop serves both boxes: its index gives the
 * horizontal offset, the ID and the direction passed to drawer_all_after.
 */
#include "gui/widgets/drawer_all_toggle.hpp"

#include <string>

#include "common/number_text.hpp"
#include "files/prefs.hpp"
#include "gui/state/panel_rules.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/painter.hpp"

namespace qlr {

void drawer_all_toggle(GuiContext& gui, GuiState& state, uint32_t mask) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The position is read first because ItemSize moves the layout cursor past the pair.
  const ImVec2 at = window->DC.CursorPos;
  ImGui::ItemSize(ImVec2(kDrawerToggleWidth, 16));
  ImDrawList& dl = *window->DrawList;
  for (int expand = 0; expand < 2; ++expand) {
    const float x = at.x + 16.0f * static_cast<float>(expand);
    // The mask is part of the ID, so pairs for different groups can share a window without
    // clashing.
    ImGui::PushID("drawer_all");
    ImGui::PushID(static_cast<int>(mask));
    const Response r = sense_rect(ImGui::GetCurrentWindow()->GetID(expand), ImRect(ImVec2(x, at.y), ImVec2(x + 16, at.y + 16)));
    ImGui::PopID();
    ImGui::PopID();
    const ImU32 c = palette_colour(r.hovered ? 5 : 6).packed();
    // The drawn box is 12 px inside a 16 px hit square, which leaves a 4 px gap that still takes
    // clicks.
    const ImRect box(ImVec2(x, at.y + 2), ImVec2(x + 12, at.y + 14));
    stroke_rect(dl, box, c, 2.0f, 1.0f, StrokeKind::Inside);
    const ImVec2 m = box.GetCenter();
    stroke_line(dl, ImVec2(m.x - 2.5f, m.y + 0.5f), ImVec2(m.x + 2.5f, m.y + 0.5f), c, 1.0f);
    if (expand) stroke_line(dl, ImVec2(m.x + 0.5f, m.y - 2.5f), ImVec2(m.x + 0.5f, m.y + 2.5f), c, 1.0f);
    report_item(gui, std::string(expand ? "drawer_all_expand:" : "drawer_all_collapse:") + integer_text(mask),
                r.rect);
    hover_text(r, expand ? "Expand every panel" : "Collapse every panel");
    if (r.clicked) {
      const DrawerFlags after = drawer_all_after(mask, state.start_drawers, state.prefs.drawers_open, expand != 0);
      if (after != state.prefs.drawers_open) {
        state.prefs.drawers_open = after;
        save_editor_prefs(state);
      }
    }
  }
}

}  // namespace qlr
