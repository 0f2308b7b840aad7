/*
 * Lays out the keyboard beside its QUICK/META header inside a given region. keyboard_panel takes
 * its sizes from keyboard_sizes, runs on_screen_keyboard in a child window that scrolls sideways
 * when the keys do not fit, and then draws quick_meta_header to its right. As the header comes
 * second, it sees a selection or an ended KEY DETECT from the same frame, while a chip click there
 * reaches the keyboard in the next one.
 */
#include "gui/sound/keyboard_panel.hpp"

#include <cmath>

#include "common/numeric.hpp"
#include "gui/sound/key_rows.hpp"
#include "gui/sound/keyboard.hpp"
#include "gui/sound/sound_draw.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/lever.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/text.hpp"
#include "params/synth_params.hpp"

namespace qlr::sound {

KeyboardSizes keyboard_sizes(float available_width, float available_height, bool meta_editing) {
  KeyboardSizes s;
  s.keyboard_width = nan_max(available_width - kHeaderWidth - 10.0f, 200.0f);
  // Room of 150 px leaves 128 for the keys, cut to 120 in META editing and 58 otherwise. The floor
  // of 40 wins over the room, so a very low region overflows.
  s.key_height = nan_max(nan_min(available_height - kKeysTop, meta_editing ? 120.0f : 58.0f), 40.0f);
  // Keys widen to fill the space but never go below 13 px: 2000 px gives 15.625 each, while 1000
  // px would give 7.8, so 13 is used and the 1664 px row has to scroll.
  s.key_width = nan_max(s.keyboard_width / 128.0f, 13.0f);
  s.content_width = 128.0f * s.key_width;
  return s;
}

Rgba8 detect_pulse_colour(float phase) {
  // The brightness swings between 0.3 and 1.0, so green runs from 60 to 200 and blue from 54 to
  // 180.
  const float e = 0.3f + 0.7f * (0.5f + 0.5f * std::sin(phase));
  auto channel = [](float v) { return saturating_cast<uint8_t>(safe_clamp(v, 0.0f, 255.0f)); };
  return {0, channel(200.0f * e), channel(180.0f * e), 200};
}

std::string_view header_mode_line(bool fixed_mode, bool meta_editing) {
  // FIXED is tested first and wins over META; in META editing the line is empty because the key
  // rows take its place.
  if (fixed_mode) return "keyboard at rest";
  if (meta_editing) return {};
  return "editing the whole instrument";
}

void quick_meta_header(GuiContext& gui, float key_height, GuiState& state, const PanelContext& context) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 at = window->DC.CursorPos;
  const ImRect box(at, ImVec2(at.x + kHeaderWidth, at.y + key_height + kKeysTop));
  ImGui::ItemSize(box.GetSize());
  ImGui::ItemAdd(box, 0);
  state.tour_targets[2] = box;
  ImDrawList& dl = *window->DrawList;
  dl.AddRectFilled(box.Min, box.Max, slot_u32(2, 0.8f), 4.0f);
  stroke_rect(dl, box, slot_u32(4, 0.28f), 4.0f, 1.0f, StrokeKind::Inside);

  const bool fixed = context.fixed_mode, meta = context.meta_editing;
  ImGui::SetCursorScreenPos(ImVec2(box.Min.x + 7, box.Min.y + 7));
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 3));
  const LeverPole quick{"QUICK", PoleGlyph::Keys, palette_colour(6)};
  const LeverPole meta_pole{"META", PoleGlyph::Diamond, palette_colour(9)};
  // The lever's position is read from the parameter, not kept here, and counts as QUICK without
  // parameters or in fixed mode.
  const bool meta_param = context.params && context.params->meta_mode.value();
  const LeverChange change = lever_switch(gui, "scope_mode_cheek", quick, meta_pole, meta_param && !fixed, fixed);
  report_item(gui, "scope_mode_cheek", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (change != LeverChange::Unchanged && context.params && context.gestures) {
    // The one host write of the editor that is a bare value change, with no gesture around it.
    context.gestures->set_parameter_normalized(context.params->meta_mode, change == LeverChange::ToRight ? 1.0f : 0.0f);
  }
  add_space(4);
  if (fixed) {
    label(gui, header_mode_line(true, false), 7.5f, slot_at(14, 0.7f));
  } else if (meta) {
    key_line_row(gui, state);
    add_space(5);
    key_selector_row(gui, state, fixed, meta);
    add_space(4);
    // Copied before the click is handled, so the chip's text and highlight agree for the whole
    // frame.
    const bool armed = state.key_detect_armed;
    const Response chip =
        hint_label(gui, armed ? "\u2022 DETECTING\u2026" : "KEY DETECT", armed, palette_colour(7));
    report_item(gui, "KEY DETECT", chip.rect);
    hover_text(chip, "Press a key (MIDI, computer keyboard or on-screen) to select it");
    if (chip.clicked) state.key_detect_armed = !state.key_detect_armed;
  } else {
    label(gui, header_mode_line(false, false), 7.5f, palette_colour(14));
  }
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

void keyboard_panel(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect region) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (state.key_detect_armed) {
    // Advances per frame, not by time: one pulse takes about 63 frames (2π / 0.1).
    state.detect_pulse += 0.1f;
    stroke_rect(dl, region, detect_pulse_colour(state.detect_pulse).packed(), 4.0f, 3.0f, StrokeKind::Inside);
    gui.request_repaint();
  }
  const bool meta = context.meta_editing;
  const KeyboardSizes sizes = keyboard_sizes(region.GetWidth(), region.GetHeight(), meta);
  const bool hover_info = meta && state.prefs.key_hover_info;
  std::optional<uint8_t> hovered;
  const float row_height = sizes.key_height + kKeysTop;
  const bool scrolls = sizes.content_width > sizes.keyboard_width;
  const float bar = scrolls ? 6.0f : 0.0f;
  // Centres the row with its scrollbar: in 100 px, a row of 80 and a bar of 6 start 7 px down. A
  // row taller than the region starts at its top.
  const float top = region.Min.y + std::max(0.0f, (region.GetHeight() - row_height - bar) * 0.5f);

  ImGui::SetCursorScreenPos(ImVec2(region.Min.x, top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  // Without a bar the child must not keep last frame's scrollbar either: a scrollbar of size 0 is
  // not drawable (the window just grew wide enough for every key).
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollWithMouse |
                                 (scrolls ? ImGuiWindowFlags_HorizontalScrollbar : ImGuiWindowFlags_NoScrollbar);
  if (ImGui::BeginChild("kb_scroll", ImVec2(sizes.keyboard_width, row_height + bar), false, flags)) {
    // A wheel over the keys scrolls them sideways.
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsWindowHovered() && (io.MouseWheel != 0 || io.MouseWheelH != 0)) {
      // One wheel step moves 40 px. NoScrollWithMouse keeps ImGui from also acting on the same
      // wheel.
      ImGui::SetScrollX(ImGui::GetScrollX() - (io.MouseWheelH + io.MouseWheel) * 40.0f);
    }
    on_screen_keyboard(gui, state,
                       KeyboardInput{.content_width = sizes.content_width,
                                     .key_width = sizes.key_width,
                                     .key_height = sizes.key_height,
                                     .meta_editing = meta,
                                     .fixed_mode = context.fixed_mode,
                                     .hover_info = hover_info,
                                     .hovered_key = &hovered,
                                     .messages = context.messages});
  }
  // EndChild is due whatever BeginChild returned. When it returned false the keyboard was not
  // drawn, its pass marker stays old, and release_mouse_keys_unless_drawn ends the mouse's notes.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  // The count must match the three style variables pushed above.
  ImGui::PopStyleVar(3);
  // The gap of 10 is the one keyboard_sizes subtracts from the width; change both together.
  ImGui::SetCursorScreenPos(ImVec2(region.Min.x + sizes.keyboard_width + 10.0f, top));
  quick_meta_header(gui, sizes.key_height, state, context);
}

}  // namespace qlr::sound
