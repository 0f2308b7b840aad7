// The PHASE & DELAY section: phase, its target channels with their META gem, and the delays.

#include "gui/sound/drawer_sections.hpp"
#include "gui/sound/osc_row_calls.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/meta_gems.hpp"

namespace qlr::sound {

void phase_delay_section(GuiContext& gui, const DrawerContext& c) {
  ImGui::BeginGroup();
  rows::phase_knob(gui, c);
  ImGui::EndGroup();
  ImGui::SameLine(0, 4);
  ImGui::BeginGroup();
  rows::phase_target_chips(gui, c);
  ImGui::EndGroup();
  // The rectangle is that of the group just closed, so the gem call must directly follow EndGroup;
  // an item in between would move the gem.
  meta_group_gem(gui, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), "pt_meta", c.osc,
                 OverrideField::PhaseTarget, c.state, c.messages, c.fixed_mode, c.meta_editing);
  ImGui::SameLine(0, 8);
  ImGui::BeginGroup();
  // Decided before the link toggle at the end of the row runs, so a click there swaps one knob for
  // two, or back, on the next frame.
  if (c.osc_config().delay_linked) {
    rows::delay_knob(gui, c);
  } else {
    rows::delay_left_knob(gui, c);
    ImGui::SameLine(0, 0);
    rows::delay_right_knob(gui, c);
  }
  ImGui::EndGroup();
  ImGui::SameLine();
  ImGui::BeginGroup();
  rows::delay_link_toggle(gui, c);
  ImGui::EndGroup();
}

}  // namespace qlr::sound
