// The MOD OSC · FM / AM section: BYPASS and CLEAR, the AM and FM target chips, and the amount rows of
// the other three oscillators.

#include <cmath>

#include "gui/sound/drawer_sections.hpp"
#include "gui/sound/osc_row_calls.hpp"
#include "gui/sound/sound_draw.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/text.hpp"

namespace qlr::sound {

bool fm_am_clear_enabled(const OscConfig& o) {
  for (float a : o.osc_mod_amount) {
    // Written as a negated equality so that a NaN enables CLEAR too. The test is exact, unlike the
    // section summary's: an amount of 0.00005 reads "off" there but can still be cleared.
    if (!(a == 0.0f)) return true;
  }
  return false;
}

void fm_am_bypass_row(GuiContext& gui, const DrawerContext& c) {
  const OscConfig& o = c.osc_config();
  const Response bypass = hint_label(gui, "BYPASS", o.osc_mod_bypass, palette_colour(8));
  hover_text(bypass, "Instantly mutes FM/AM while keeping the amounts intact");
  if (bypass.clicked) c.apply(engine::QuickChange::of_small(engine::QuickKind::kModBypass, o.osc_mod_bypass ? 0 : 1));
  ImGui::SameLine();
  const bool enabled = fm_am_clear_enabled(o);
  ImGui::BeginDisabled(!enabled);
  push_font(gui, kProportional, 9.5f);
  const bool clear = ImGui::Button("CLEAR");
  ImGui::PopFont();
  ImGui::EndDisabled();
  report_item(gui, "CLEAR", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  // ImGui reports no hover on a disabled item by default; the flag keeps the tooltip available
  // while CLEAR is greyed out.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) show_tooltip(gui, "Resets every FM/AM amount to zero");
  if (clear && enabled) {
    // One change per source index, the oscillator's own included. Only amounts are sent, so the
    // FM/AM modes and the bypass flag are left as they are.
    for (uint64_t i = 0; i < 4; ++i) c.apply(engine::QuickChange::of_float(engine::QuickKind::kModAmount, 0.0f, i));
  }
}

void fm_am_target_chips(GuiContext& gui, const DrawerContext& c) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  float x = at.x;
  for (const auto& [text, index] : {std::pair{"AM", 10u}, std::pair{"FM", 9u}}) {
    const ImRect r(ImVec2(x, at.y + 1), ImVec2(x + 30, at.y + 17));
    ImGui::PushID(text);
    const Response chip = sense_rect(ImGui::GetID("target_chip"), r);
    ImGui::PopID();
    report_item(gui, std::string("target:") + text, r);
    dl.AddRectFilled(r.Min, r.Max, slot_u32(2), 3.0f);
    stroke_rect(dl, r, slot_u32(15), 3.0f, 1.0f, StrokeKind::Inside);
    draw_text_centred(gui, dl, kProportional, 8.5f, r.GetCenter(), palette_colour(14), text);
    hover_text(chip, std::string(text) + " depth of this oscillator \u2014 drop a MOD handle here");
    // Targets are numbered in blocks of 12 per oscillator: for oscillator 2, AM is 2 * 12 + 10 =
    // 34 and FM is 33.
    rows::modulation_target(gui, c, chip, static_cast<uint32_t>(c.osc) * 12 + index);
    x += 30 + ImGui::GetStyle().ItemSpacing.x;
  }
  ImGui::SetCursorScreenPos(ImVec2(x, at.y));
  rows::matrix_depth_caption(gui, c);
  // The chips and the caption are placed by hand, so the cursor returns to the row's start and one
  // Dummy claims the full width and 18 pixels. The next row then starts below, wherever the
  // caption left the cursor.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(width, 18));
}

void fm_am_section(GuiContext& gui, const DrawerContext& c) {
  fm_am_bypass_row(gui, c);
  fm_am_target_chips(gui, c);
  add_space(2);
  // Read once, so the disabled state, its matching end and the flag given to the rows agree even
  // if a row changes the setting.
  const bool bypassed = c.osc_config().osc_mod_bypass;
  ImGui::BeginDisabled(bypassed);
  rows::fm_am_source_rows(gui, c, !bypassed);
  ImGui::EndDisabled();
}

}  // namespace qlr::sound
