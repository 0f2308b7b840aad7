/*
 * Lays the tour card out from top to bottom in the current window: title, wrapped text, an
 * optional lever hint, a thin strip, then the dots and buttons. Nothing here changes the tour
 * itself. Clicks travel back through the caller's flags, which tour_advance turns into a pause, a
 * next step or the end.
 */
#include "gui/shell/tour_card.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "gui/shell/chrome_rules.hpp"
#include "gui/shell/editor_fonts.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {
namespace {

ImU32 slot_at(int s, float f) { return linear_multiply(palette_colour(s), f).packed(); }

}  // namespace

// Flags are set and never cleared here, so the caller must pass a fresh set each frame or an old
// click would count again.
void tour_controls(GuiContext& gui, uint8_t step, bool paused, TourClicks& clicks) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  for (int i = 0; i < 5; ++i) {
    if (i > 0) ImGui::SameLine(0, 0);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Drawing a circle does not move the layout, so an empty 10 by 10 item holds each dot's place;
    // with no spacing between them the centres lie 10 points apart.
    ImGui::Dummy(ImVec2(10, 10));
    const DotColour c = tour_dot_colour(i, step);
    dl.AddCircleFilled(ImVec2(at.x + 5, at.y + 5), 2.4f, slot_at(c.slot, c.factor), 12);
  }
  // The editor's chip: selected (PAUSE while paused) it is filled with its colour.
  ImGui::SameLine(0, 8);
  const Response pause = hint_label(gui, tour_pause_label(paused), paused, palette_colour(6));
  hover_text(pause, kTourPauseHover);
  if (pause.clicked) clicks.pause = true;
  ImGui::SameLine();
  if (hint_label(gui, tour_next_label(step), false, palette_colour(4)).clicked) clicks.next = true;
  ImGui::SameLine();
  const Response exit = hint_label(gui, kTourExitLabel, false, palette_colour(14));
  hover_text(exit, kTourExitHover);
  if (exit.clicked) clicks.close = true;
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
  // The wrap position is measured from the window's left side, not from the cursor, so the
  // cursor's own offset is added: at x 12 with a width of 320 the text wraps at 332.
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
  // Reserves the strip's height before it is painted, after its corner is read, so the buttons
  // below do not land on it.
  ImGui::Dummy(ImVec2(width, 4));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + width, at.y + 4);
  dl.AddRectFilled(at, end, slot_at(4, 0.12f), 2.0f);
  // A lever step ends on the lever's position and not on time, so its whole strip pulses; a timed
  // step fills from the left instead.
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
