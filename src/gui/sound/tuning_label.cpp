/*
 * Builds and draws the label group that opens a tuning row, and the small edit button beside it.
 * The label is made in two steps: one function decides texts, sizes and palette slots without
 * drawing, and the other draws that list left to right and returns the area covered. The two share
 * an ordering rule, because the drawing side treats the first piece as the name cell and the last
 * as the fixed frequency.
 */
#include "gui/sound/tuning_label.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "common/number_text.hpp"
#include "gui/sound/sound_text.hpp"
#include "gui/widgets/draw.hpp"

namespace qlr {

// Without the first flag the name takes slot 14, whatever the second flag says. Oscillator 0 with
// 2 meta keys, fixed at 440 Hz, gives "OSC 1", the label, "· 2 meta" and "· fixed 440 Hz"; a zero
// count or an empty frequency drops its piece.
std::vector<TuningLabelPart> tuning_osc_label_parts(bool first_flag, bool second_flag, uint64_t osc,
                                                    std::string_view label, uint32_t meta_count,
                                                    std::optional<double> fixed_hz) {
  std::vector<TuningLabelPart> parts;
  parts.push_back({"OSC " + integer_text(osc + 1), 9.5f, !first_flag ? 14 : (second_flag ? 5 : 4)});
  parts.push_back({std::string(label), 9.0f, 13});
  if (meta_count != 0) parts.push_back({"\u00b7 " + integer_text(meta_count) + " meta", 8.0f, 7});
  if (fixed_hz) parts.push_back({"\u00b7 fixed " + fixed_text(*fixed_hz, 0) + " Hz", 8.0f, 8});
  return parts;
}

ImRect tuning_osc_label(GuiContext& gui, bool first_flag, bool second_flag, uint64_t osc, std::string_view label_text,
                        uint32_t meta_count, std::optional<double> fixed_hz) {
  const std::vector<TuningLabelPart> parts =
      tuning_osc_label_parts(first_flag, second_flag, osc, label_text, meta_count, fixed_hz);
  ImGui::BeginGroup();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    if (i == 0) {
      // The oscillator's name in a cell of exactly 40 × 15.
      ImGuiWindow* window = ImGui::GetCurrentWindow();
      const ImVec2 at = window->DC.CursorPos;
      ImGui::Dummy(ImVec2(40, 15));
      draw_text(gui, *window->DrawList, kProportional, parts[i].size,
                ImVec2(at.x, at.y + (15 - text_size(gui, kProportional, parts[i].size, parts[i].text).y) / 2),
                palette_colour(parts[i].slot), parts[i].text);
      continue;
    }
    label(gui, parts[i].text, parts[i].size, palette_colour(parts[i].slot));
    // The fixed piece is pushed last whenever a frequency is given, so the last index identifies
    // it. A piece added after it would take over the tooltip.
    if (fixed_hz && i + 1 == parts.size() && ImGui::IsItemHovered()) show_tooltip(gui, kFixedHover);
  }
  ImGui::EndGroup();
  return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

Response scale_edit_glyph(GuiContext& gui, bool enabled, Rgba8 colour) {
  if (!enabled) ImGui::BeginDisabled();
  push_font(gui, kProportional, 9.5f);
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(colour));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  const ImVec2 ts = ImGui::CalcTextSize("\u270e", nullptr, true);
  // The text after ## only feeds the ID and is not shown. The button grows with the glyph but
  // stays at least 16 by 16.
  const bool clicked = ImGui::Button("\u270e##scale_edit", ImVec2(std::max(16.0f, ts.x + 4), std::max(16.0f, ts.y + 2)));
  ImGui::PopStyleColor(2);
  ImGui::PopFont();
  if (!enabled) ImGui::EndDisabled();
  Response r;
  // These queries describe the last item, so no other item may be submitted between the button and
  // here.
  r.id = ImGui::GetItemID();
  r.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  r.hovered = ImGui::IsItemHovered();
  r.clicked = clicked && enabled;
  return r;
}

}  // namespace qlr
