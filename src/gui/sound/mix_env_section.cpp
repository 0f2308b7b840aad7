// The MIX · AMP · ENV section: gain and pan on the left, the envelope source chips on the right.

#include "gui/sound/drawer_sections.hpp"
#include "gui/sound/osc_row_calls.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/text.hpp"

namespace qlr::sound {

void env_source_chips(GuiContext& gui, const DrawerContext& c) {
  // Narrows the horizontal gap to 2 px and keeps the style's vertical one; the push is matched by
  // the pop after the loop.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
  // Limits the index to the four chips: a stored value of 7 becomes 3 and lights chip "4".
  const uint8_t shown = std::min<uint8_t>(c.osc_config().env_src, 3);
  static constexpr std::array<const char*, 4> kChips{"1", "2", "3", "4"};
  for (uint8_t i = 0; i < 4; ++i) {
    if (i > 0) ImGui::SameLine();
    ImGui::PushID(i);
    const Response chip = hint_label(gui, kChips[i], shown == i, palette_colour(4));
    ImGui::PopID();
    report_item(gui, std::string("env:") + kChips[i], chip.rect);
    hover_text(chip,
               "ADSR of this oscillator. ENV 1 is the classic amp envelope; ENV 2\u20134 lend their shape (their ON "
               "switch only concerns the mod bus \u2014 the shape always works here).");
    // A click on the chip already lit applies nothing, so it creates no edit.
    if (chip.clicked && shown != i) c.apply(engine::QuickChange::of_small(engine::QuickKind::kEnvSrc, i));
  }
  ImGui::PopStyleVar();
}

void mix_env_section(GuiContext& gui, const DrawerContext& c) {
  const float width = ImGui::GetContentRegionAvail().x;
  // When BeginTable returns false the table is not open and EndTable must not be called, hence the
  // early return. The sizing flag gives both columns the same width.
  if (!ImGui::BeginTable("##mix_env", 2, ImGuiTableFlags_SizingStretchSame, ImVec2(width, 0))) return;
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  section_caption(gui, "MIX & AMP", palette_colour(14));
  add_space(2);
  // The group makes the whole gain knob one item, so SameLine puts the pan knob beside all of it
  // and not beside its last widget.
  ImGui::BeginGroup();
  rows::gain_knob(gui, c);
  ImGui::EndGroup();
  ImGui::SameLine();
  ImGui::BeginGroup();
  rows::pan_knob(gui, c);
  ImGui::EndGroup();
  ImGui::TableSetColumnIndex(1);
  section_caption(gui, "ENV \u00b7 ADSR", palette_colour(14));
  add_space(2);
  env_source_chips(gui, c);
  add_space(4);
  ImGui::EndTable();
}

}  // namespace qlr::sound
