/*
 * Draws the lines that set how strongly, and in which way, the other oscillators modulate one
 * target. The row loop copies each source's amount and mode out of the editor state, and the slot
 * line lets its widgets change those copies. A real change then leaves as a QuickChange through
 * apply_gui_quick_change, so the state is not written here directly. Without a message sender
 * nothing is sent, and the next call reads the stored values again.
 */
#include "gui/sound/fm_am_slots.hpp"

#include <cmath>
#include <string>

#include "engine/quick_change.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/mod_overlay.hpp"
#include "gui/widgets/osc_edit.hpp"
#include "gui/widgets/text.hpp"

namespace qlr {

// Mode 0 is FM alone, 1 is AM alone and 2 is both; any other value counts as neither.
bool fm_am_fm_on(std::uint8_t mode) noexcept { return mode == 0 || mode == 2; }
bool fm_am_am_on(std::uint8_t mode) noexcept { return mode == 1 || mode == 2; }

std::uint8_t fm_am_next_mode(std::uint8_t mode, bool fm) noexcept {
  // On booleans != acts as exclusive or, so only the clicked half changes. From mode 0 a click on
  // AM keeps FM and turns AM on, giving 2; a click on FM leaves neither, giving 3.
  const bool fm_on = fm_am_fm_on(mode) != fm;  // the clicked half flips
  const bool am_on = fm_am_am_on(mode) != !fm;
  if (fm_on && am_on) return 2;
  if (fm_on) return 0;
  if (am_on) return 1;
  return 3;
}

void fm_am_amount_slots(GuiContext& gui, std::uint8_t source, float& amount, std::uint8_t& mode, std::uint8_t target,
                        GuiState& state, core::EngineMessageSender* messages, bool fixed_mode, bool meta_editing) {
  using engine::QuickChange;
  using engine::QuickKind;
  ImGui::PushID(source);
  const bool nonzero = amount != 0.0f;  // a NaN counts as not 0
  {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect cell(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + 38, window->DC.CursorPos.y + 16));
    ImGui::ItemSize(cell.GetSize());
    // The label is painted by hand but registered as an item, so that SameLine puts the chips
    // beside it.
    ImGui::ItemAdd(cell, 0);
    draw_text_centred(gui, *window->DrawList, kProportional, 9.0f, cell.GetCenter(),
                      palette_colour(nonzero ? 13 : 14), "OSC " + std::to_string(source + 1));
  }
  ImGui::SameLine();
  // The tighter spacing holds for the chips and the amount field; its pop comes after the field.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
  const std::uint8_t old_mode = mode;
  ImGui::PushID("fm");
  // A chip lights only while the amount is not 0, yet a click still changes the mode, so it can be
  // chosen before the amount is raised.
  const Response fm = hint_label(gui, "FM", fm_am_fm_on(old_mode) && nonzero, palette_colour(8));
  ImGui::PopID();
  hover_text(fm, "The source pushes the frequency (\u00b13000 Hz). Independent toggle \u2014 both off parks the pair, value kept");
  ImGui::SameLine();
  ImGui::PushID("am");
  const Response am = hint_label(gui, "AM", fm_am_am_on(old_mode) && nonzero, palette_colour(8));
  ImGui::PopID();
  hover_text(am, "The source modulates the amplitude. Independent toggle \u2014 both off parks the pair, value kept");
  std::optional<std::uint8_t> next;
  if (fm.clicked) next = fm_am_next_mode(old_mode, true);
  if (am.clicked) next = fm_am_next_mode(old_mode, false);
  if (next && messages) {
    mode = *next;
    apply_gui_quick_change(state, target, QuickChange::of_small(QuickKind::kModMode, *next, source), *messages,
                           fixed_mode, meta_editing);
  }
  ImGui::SameLine(0, 2 + 4);
  push_font(gui, kProportional, 9.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, 1.5f));
  ImGui::SetNextItemWidth(42);
  // Kept because DragFloat writes straight into amount; this is the value to return to, and the
  // one that shows whether anything really changed.
  const float before = amount;
  const bool changed = ImGui::DragFloat("##amount", &amount, 0.005f, -1.0f, 1.0f, "%.2f");
  ImGui::PopStyleVar();
  ImGui::PopFont();
  const ImGuiID id = ImGui::GetItemID();
  // DragFloat reports only whether the value changed, so the Response the overlay needs is filled
  // in from ImGui's last item. This has to happen before another item is submitted.
  Response field;
  field.id = id;
  field.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  field.hovered = ImGui::IsItemHovered();
  report_item(gui, "fm_am_amount_" + std::to_string(source + 1), field.rect);
  if (field.hovered && !ImGui::GetIO().KeyAlt) {
    show_tooltip(gui, "Amount (0 = off; negative allowed) \u2014 drop a modulator here to modulate THIS source's amount alone");
  }
  // A typed value that is not a number is refused: the stored amount stays.
  if (changed && !std::isfinite(amount)) amount = before;
  if (changed && std::isfinite(amount) && amount != before && messages) {
    apply_gui_quick_change(state, target, QuickChange::of_float(QuickKind::kModAmount, amount, source), *messages,
                           fixed_mode, meta_editing);
  }
  ImGui::PopStyleVar();
  const float shown = std::isfinite(amount) ? amount : 0.0f;
  // The bar runs from 0 to 1 while amounts run from -1 to 1: -0.40 lands at 0.30, and a value that
  // is not finite is shown at the middle, 0.5. The destination for target 2 and source 1 is 87 + 8
  // + 1 = 96.
  modulation_overlay(gui, field, fm_am_dest(target, source), ModOverlayShape::bar((shown + 1.0f) / 2.0f),
                     ModOverlayState{&state, messages});
  ImGui::PopID();
}

void fm_am_source_rows(GuiContext& gui, std::uint8_t target, GuiState& state, core::EngineMessageSender* messages,
                       bool fixed_mode, bool meta_editing) {
  // The target indexes working_osc, so one above 3 leaves before the first read.
  if (target > 3) return;
  // The flag is held in a local because it decides both BeginDisabled and EndDisabled; reading the
  // state twice could unbalance the pair if a row changed it.
  const bool bypassed = state.working_osc[target].osc_mod_bypass;
  if (bypassed) ImGui::BeginDisabled();
  ImGui::PushID("fm_am_rows");
  for (std::uint8_t source = 0; source < 4; ++source) {
    // An oscillator gets no line for itself, which leaves three; the source numbers keep their
    // gap, so target 1 shows OSC 1, 3 and 4.
    if (source == target) continue;
    float amount = state.working_osc[target].osc_mod_amount[source];
    std::uint8_t mode = state.working_osc[target].osc_mod_mode[source];
    fm_am_amount_slots(gui, source, amount, mode, target, state, messages, fixed_mode, meta_editing);
  }
  ImGui::PopID();
  if (bypassed) ImGui::EndDisabled();
}

}  // namespace qlr
