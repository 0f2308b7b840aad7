/*
 * Lays out fixed-size tabs and chips, each allocated as an item first and then painted over its
 * own rectangle, so that its hover, click and drag state is known before it is drawn. Chips are
 * where a source drag begins; tabs switch state.mod_page and take a dropped source as a new route.
 * The source number ties the parts together: it picks the colour, travels as the drag payload and,
 * less one, indexes the live values. The message sender is not used directly here, only handed to
 * the helpers that change routes.
 */
#include "gui/modfx/mod_sources.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/numeric.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/mod_drag.hpp"
#include "gui/widgets/mod_vocabulary.hpp"
#include "gui/widgets/text.hpp"

namespace qlr {

namespace {

constexpr std::string_view kChipTip = "Drag onto a control to connect";

// source is the number that the drag, the colour and the live value are all looked up by, so it
// must agree with the numbering used elsewhere for routes.
struct ControllerChip {
  std::string_view label;
  std::uint8_t source;
  std::string_view description;
};
constexpr std::array<ControllerChip, 3> kControllerChips{{
    {"WHEEL", 11,
     "MOD WHEEL (MIDI CC 1), 0..1. Classic vibrato: route an LFO to Pitch, drag WHEEL onto that LFO's chip (its "
     "depth), then set the connection to MIRROR (\u00b1) at full depth: wheel down = no vibrato, wheel up = vibrato."},
    {"AT", 12, "AFTERTOUCH, 0..1: channel pressure, or the hardest-pressed key on a polyphonic-aftertouch keyboard."},
    {"EXP", 13, "EXPRESSION pedal (MIDI CC 11), 0..1. Rests at 0 until the pedal moves."},
}};

}  // namespace

// Paints first and handles the click and the drop afterwards, so a tab opened in this frame still
// has its closed look until the next one.
void mod_page_tab(GuiContext& gui, GuiState& state, std::span<const float> live, core::EngineMessageSender* messages,
                  const ModPageTab& tab) {
  const Rgba8 c = mod_source_colour(tab.source);
  const bool connected = source_connected(state.patch.mod_matrix, tab.source);
  // All tabs allocate under the same name, so the page number is what keeps their IDs apart.
  ImGui::PushID(tab.page);
  const Response r = allocate_response("mod_page_tab", ImVec2(47, 20));
  ImGui::PopID();
  report_item(gui, tab.caption, r.rect);
  const bool open = state.mod_page == tab.page;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImRect& b = r.rect;
  dl.AddRectFilled(b.Min, b.Max, open ? u32_of(linear_multiply(c, 0.18f)) : IM_COL32(0, 0, 0, 50), 3.0f);
  dl.AddRect(ImVec2(b.Min.x + 0.5f, b.Min.y + 0.5f), ImVec2(b.Max.x - 0.5f, b.Max.y - 0.5f),
             u32_of(open ? c : palette_colour(15)), 3.0f, 0, 1.0f);
  draw_text_centred(gui, dl, kProportional, 8.8f, ImVec2(b.GetCenter().x, b.GetCenter().y - 2.0f),
                    palette_colour(open ? 13 : 14), tab.caption);
  if (connected) {
    const ImVec2 dot(b.Max.x - 4, b.Min.y + 4);
    dl.AddCircleFilled(dot, 2.0f, u32_of(c), 10);
    dl.AddCircle(dot, 2.0f, IM_COL32(0, 0, 0, 150), 10, 0.6f);
  }
  // Sources count from 1 but live from 0: ENV 1 has source 7 and reads live[6]. The lower bound is
  // needed because source 0 would otherwise index before the start; a source past the span reads
  // as 0.
  const float value = tab.source >= 1 && tab.source <= live.size() ? live[tab.source - 1] : 0.0f;
  // The line shows size without sign, so -0.5 and 0.5 both draw 19.5 of the 39 points between the
  // insets. NaN and infinity draw no line.
  const float v = std::isfinite(value) ? std::min(std::fabs(value), 1.0f) : 0.0f;
  if (v > 0.01f) {
    // The page asks for frames while the values move (mod_codex_page).
    dl.AddLine(ImVec2(b.Min.x + 4, b.Max.y - 3), ImVec2(b.Min.x + 4 + v * (b.GetWidth() - 8), b.Max.y - 3), u32_of(c),
               1.6f);
  }
  if (r.clicked) state.mod_page = tab.page;
  if (r.hovered) gui.request_pointer(platform::PointerShape::Hand);
  if (mod_payload_in_flight()) {
    const std::optional<std::uint16_t> dest = page_tab_drop_dest(tab.page);
    // A plain rectangle test, not clipped to the window, because the pointer is held by the chip
    // being dragged and not by this tab.
    if (ImGui::IsMouseHoveringRect(b.Min, b.Max, false)) {
      // The page opens while the drag is still under way, so the source can be carried on to a
      // control of that page instead of being dropped on the tab.
      state.mod_page = tab.page;
      if (dest) {
        dl.AddRect(ImVec2(b.Min.x - 1.5f, b.Min.y - 1.5f), ImVec2(b.Max.x + 1.5f, b.Max.y + 1.5f), u32_of(c), 4.0f, 0,
                   1.6f);
      }
    }
    if (const std::optional<std::uint8_t> source = accept_mod_payload(b, r.id)) {
      // A tab without a destination still takes the drop, but no route is added.
      if (dest) add_route_or_notice(state, messages, *source, *dest);
    }
  }
}

void mod_page_tab_row(GuiContext& gui, GuiState& state, std::span<const float> live, core::EngineMessageSender* messages,
                      std::span<const ModPageTab> tabs) {
  // Only the horizontal gap is set to 4; the vertical one keeps the style's value.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    mod_page_tab(gui, state, live, messages, tabs[i]);
  }
  ImGui::PopStyleVar();
}

// The source number is the chip's ID, so one source must not appear twice within the same ID
// scope. The response is returned so that a caller can add its own tooltip or level bar.
Response mod_source_chip(GuiContext& gui, std::string_view label, std::uint8_t source) {
  const Rgba8 c = mod_source_colour(source);
  ImGui::PushID(source);
  const Response r = allocate_response("mod_source_chip", ImVec2(56, 20));
  ImGui::PopID();
  report_item(gui, label, r.rect);
  const bool dragging = start_mod_source_drag(gui, r, source);
  const bool active = r.hovered || r.held;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImRect& b = r.rect;
  const float yc = b.GetCenter().y;
  dl.AddRectFilled(b.Min, b.Max, active ? u32_of(linear_multiply(c, 0.22f)) : IM_COL32(0, 0, 0, 60), 4.0f);
  dl.AddRect(ImVec2(b.Min.x + 0.5f, b.Min.y + 0.5f), ImVec2(b.Max.x - 0.5f, b.Max.y - 0.5f),
             u32_of(active ? c : linear_multiply(c, 0.55f)), 4.0f, 0, 1.0f);
  const ImU32 grip = u32_of(linear_multiply(c, 0.8f));
  // A grip of two columns and three rows of dots, 3.5 points apart and centred on the chip's
  // height.
  for (int col = 0; col < 2; ++col) {
    for (int row = 0; row < 3; ++row) {
      dl.AddCircleFilled(ImVec2(b.Min.x + 6 + 3.5f * col, yc - 3.5f + 3.5f * row), 0.9f, grip, 6);
    }
  }
  const ImVec2 ts = text_size(gui, kProportional, 8.5f, label);
  draw_text(gui, dl, kProportional, 8.5f, ImVec2(b.Min.x + 16, yc - ts.y * 0.5f), active ? c : linear_multiply(c, 0.85f),
            label);
  if (r.hovered && !dragging) show_tooltip(gui, kChipTip);
  if (dragging) paint_mod_source_ghost(gui, source);
  return r;
}

void performance_chips_row(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  mod_source_chip(gui, "VEL", 8);
  ImGui::SameLine();
  mod_source_chip(gui, "KEY", 9);
  ImGui::SameLine();
  mod_source_chip(gui, "RND", 10);
  ImGui::SameLine(0, 4 + 6);
  // Read before the click is handled, so the pill shows the routes as they stood when it was
  // drawn.
  const bool lit = vel_gain_all_lit(state.patch.mod_matrix);
  const Response pill = hint_label(gui, "VEL\u2192GAIN ALL", lit, mod_source_colour(8));
  report_item(gui, "VEL\u2192GAIN ALL", pill.rect);
  hover_text(pill,
             "One click: routes VELOCITY to the GAIN of all 4 oscillators (depth 0.5 \u2014 fine-tune each in "
             "CONNECTIONS). Click again to remove all four routes.");
  if (pill.clicked) vel_gain_all_click(state, messages);
  ImGui::PopStyleVar();
}

void controller_chips_row(GuiContext& gui, GuiState& state) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  for (std::size_t i = 0; i < kControllerChips.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const ControllerChip& chip = kControllerChips[i];
    const Response r = mod_source_chip(gui, chip.label, chip.source);
    if (r.hovered && !r.held) show_tooltip(gui, chip.description);
    const float value = live_source_value(state, chip.source);
    // Unlike the tabs' line, a negative value shows nothing here. A value of 0.5 fills 25 of the
    // 50 points between the insets.
    const float v = std::isfinite(value) ? safe_clamp(value, 0.0f, 1.0f) : 0.0f;
    if (v > 0.004f) {
      const ImRect& b = r.rect;
      ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(b.Min.x + 3, b.Max.y - 3),
                                                ImVec2(b.Min.x + 3 + v * (b.GetWidth() - 6), b.Max.y - 1.5f),
                                                u32_of(mod_source_colour(chip.source)), 1.0f);
      // Frames are asked for as long as a bar is visible, even when the controller stands still.
      gui.request_repaint();
    }
  }
  ImGui::PopStyleVar();
}

}  // namespace qlr
