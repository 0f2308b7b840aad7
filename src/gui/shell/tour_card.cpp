#include "gui/shell/tour_card.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "gui/shell/chrome_rules.hpp"
#include "gui/shell/editor_fonts.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {
namespace {

ImU32 slot_at(int s, float f) { return linear_multiply(palette_colour(s), f).packed(); }

void push_font(GuiContext& gui, const FontFamily& family, float size) {
  ImFont* font = gui.font(family, size);
  ImGui::PushFont(font ? font : ImGui::GetFont());
}

/// A small outlined button in `colour`, filled with `fill` while selected.
bool card_button(GuiContext& gui, std::string_view label, ImU32 colour, bool selected, ImU32 fill) {
  push_font(gui, FontFamily{}, 9.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_Border, colour);
  ImGui::PushStyleColor(ImGuiCol_Button, selected ? fill : IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, selected ? fill : linear_multiply(palette_colour(4), 0.2f).packed());
  ImGui::PushStyleColor(ImGuiCol_Text, selected ? IM_COL32(24, 17, 6, 255) : colour);
  const std::string id = std::string(label) + "##tour";
  const bool clicked = ImGui::Button(id.c_str());
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  return clicked;
}

}  // namespace

void tour_controls(GuiContext& gui, uint8_t step, bool paused, TourClicks& clicks) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  for (int i = 0; i < 5; ++i) {
    if (i > 0) ImGui::SameLine(0, 0);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(10, 10));
    const DotColour c = tour_dot_colour(i, step);
    dl.AddCircleFilled(ImVec2(at.x + 5, at.y + 5), 2.4f, slot_at(c.slot, c.factor), 12);
  }
  ImGui::SameLine(0, 8);
  if (card_button(gui, tour_pause_label(paused), slot_at(4, 1.0f), paused, slot_at(6, 1.0f))) clicks.pause = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(kTourPauseHover).c_str());
  ImGui::SameLine();
  if (card_button(gui, tour_next_label(step), slot_at(4, 1.0f), false, 0)) clicks.next = true;
  ImGui::SameLine();
  if (card_button(gui, kTourExitLabel, slot_at(14, 1.0f), false, 0)) clicks.close = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(kTourExitHover).c_str());
}

void tour_card(GuiContext& gui, std::string_view title, std::string_view body, std::optional<bool> lever,
               bool paused, double now, double tour_time, uint8_t step, TourClicks& clicks) {
  push_font(gui, kLapidary, 10.5f);
  ImGui::PushStyleColor(ImGuiCol_Text, slot_at(4, 1.0f));
  ImGui::TextUnformatted(title.data(), title.data() + title.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 4));
  push_font(gui, FontFamily{}, 9.5f);
  ImGui::PushStyleColor(ImGuiCol_Text, slot_at(13, 1.0f));
  // Wrapped to the card's content width (at most 320 points).
  const float width = std::min(TOUR_CARD_WIDTH, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  const std::string shown = shortcut_label(body);
  ImGui::TextUnformatted(shown.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  if (lever) {
    ImGui::Dummy(ImVec2(0, 3));
    push_font(gui, FontFamily{}, 8.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, slot_at(14, 1.0f));
    ImGui::TextUnformatted(kTourLeverHint.data(), kTourLeverHint.data() + kTourLeverHint.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  ImGui::Dummy(ImVec2(0, 8));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, 4));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + width, at.y + 4);
  dl.AddRectFilled(at, end, slot_at(4, 0.12f), 2.0f);
  if (lever) {
    dl.AddRectFilled(at, end, slot_at(4, tour_pulse(paused, now)), 2.0f);
  } else {
    const float w = width * tour_progress(tour_time);
    if (w > 0) dl.AddRectFilled(at, ImVec2(at.x + w, end.y), slot_at(4, 0.8f), 2.0f);
  }
  ImGui::Dummy(ImVec2(0, 8));
  tour_controls(gui, step, paused, clicks);
}

}  // namespace qlr
