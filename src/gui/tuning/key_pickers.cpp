/*
 * Draws the controls that pick the root key and its frequency, and those that pick the key being
 * edited. On the root side root_key_picker opens root_key_popup, which filters the keys by name
 * and writes the choice straight into the caller's variable. On the editing side key_selector
 * steps with two buttons or opens the full list, and each of these paths changes the key through
 * load_working_osc_block instead of assigning selected_key. root_waiting_text draws nothing: it
 * compares the typed root frequency with what the patch plays and words the difference.
 */
#include "gui/tuning/key_pickers.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/lower_case.hpp"
#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "framework/editor/response.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/lever.hpp"
#include "gui/widgets/meta_overrides.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "tuning/key_names.hpp"

namespace qlr {

namespace {

constexpr float kListText = 9.5f;
constexpr float kListMaxHeight = 200.0f;
constexpr float kStepText = 9.0f;

/// A vertical scroll area sized for `rows` items of the current font, at most 200 points high.
bool begin_key_scroll(const char* id, std::size_t rows, float min_width) {
  // The row height comes from the font in force, so callers push the list font before this call
  // and pop it afterwards. With rows of 14 points and a padding of 8, five rows give 78 points,
  // while the full key list is cut to 200 and scrolls.
  const float row = ImGui::GetTextLineHeightWithSpacing();
  const float height = std::min(kListMaxHeight, static_cast<float>(rows) * row + ImGui::GetStyle().WindowPadding.y);
  // ImGui takes a height of 0 as "fill the rest", hence the lower bound of 1; a width of 0 is
  // passed on with just that meaning. EndChild is due whatever this returns.
  return ImGui::BeginChild(id, ImVec2(min_width, std::max(height, 1.0f)), false,
                           ImGuiWindowFlags_None);
}

}  // namespace

// The filter has to be in lower case already, since only the labels are lowered here. It matches
// anywhere in a label, so "4" finds each key with a 4 in its name; an empty filter returns all
// keys, in ascending order.
std::vector<std::uint8_t> root_keys_matching(std::string_view lowered_filter) {
  std::vector<std::uint8_t> keys;
  keys.reserve(KEY_TABLE_SIZE);
  for (unsigned k = 0; k < KEY_TABLE_SIZE; ++k) {
    const auto key = static_cast<std::uint8_t>(k);
    if (lowered_filter.empty() || to_lower(key_label(key)).find(lowered_filter) != std::string::npos) {
      keys.push_back(key);
    }
  }
  return keys;
}

std::string edit_key_line_text(std::uint8_t edit_key, std::size_t override_count) {
  return key_label(edit_key) + " \u00b7 " + std::to_string(override_count) + " mutations";
}

std::string key_picker_item_label(std::uint8_t key, bool has_override) {
  std::string text = key_label(key);
  if (has_override) text += " \u2022";
  return text;
}

std::uint8_t key_step(std::uint8_t key, int delta) {
  // Computed as an int so that stepping down from key 0 gives -1, which is clamped to 0, instead
  // of wrapping to 255. A step up from 127 stays at 127.
  const int next = static_cast<int>(key) + delta;
  return static_cast<std::uint8_t>(std::clamp(next, 0, 127));
}

bool is_house_root_hz(double hz) {
  // A hundredth of a hertz away is no longer the house tuning: 431.99 Hz lies 0.00999999999999 below 432
  // in binary, so the bound allows for that rounding.
  return std::fabs(hz - DEFAULT_BASE_FREQ) < 0.01 - 1e-9;
}

std::optional<std::string> root_waiting_text(const GuiState& state) {
  const std::uint8_t key = state.tuning_reference_key;
  // An empty mask stands for the four lowest bits, that is, for all four oscillators and not for
  // none.
  const std::uint8_t mask = state.tuning_osc_mask == 0 ? 15 : state.tuning_osc_mask;
  double low = 0.0, high = 0.0;
  bool any = false, waits = false;
  for (std::size_t o = 0; o < OSC_COUNT; ++o) {
    // Oscillators outside the mask, or with a frequency override of their own, have no say in the
    // range or in the waiting.
    if (!(mask & (1u << o)) || state.patch.quick[o].frequency_override) continue;
    const double hz = state.patch.tuning[o][key];
    // The first oscillator counted sets both ends of the range and the later ones widen it, so the
    // starting zeros never show up as a frequency.
    low = any ? std::min(low, hz) : hz;
    high = any ? std::max(high, hz) : hz;
    any = true;
    // Written as a negated "less than" so that a NaN in the table also counts as waiting. The
    // bound is half of the last decimal shown.
    waits = waits || !(std::fabs(hz - state.tuning_reference_hz) < 0.005);
  }
  // Also taken when no oscillator was counted, because `waits` is then still false.
  if (!waits) return std::nullopt;
  const auto hz_text = [](double hz) { return std::isfinite(hz) ? fixed_text(hz, 2) : std::string("—"); };
  const double typed = state.tuning_reference_hz;
  // With 440 typed and oscillators at 432 and 436 the text gives the range 432.00–436.00 Hz and
  // says that 440 Hz waits; 440.25 would keep its two decimals. Equal ends are shown as a single
  // number.
  const bool whole = std::fabs(typed - std::round(typed)) < 0.005;
  return key_label(key) + " plays " + hz_text(low) +
         (high != low ? "\u2013" + hz_text(high) : std::string()) + " Hz \u00b7 " +
         fixed_text(typed, whole ? 0 : 2) + " Hz waits for SET TVNING";
}

bool root_key_list(GuiContext& gui, std::string_view lowered_filter, std::uint8_t& root_key) {
  bool picked = false;
  push_font(gui, kProportional, kListText);
  for (const std::uint8_t k : root_keys_matching(lowered_filter)) {
    ImGui::PushID(k);
    const std::string text = key_label(k);
    const bool selected = k == root_key;
    if (ImGui::Selectable(text.c_str(), selected)) {
      root_key = k;
      picked = true;
    }
    report_item(gui, "root_key_" + text, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    // Only in the frame the list appears; doing it in each frame would undo the user's own
    // scrolling.
    if (selected && ImGui::IsWindowAppearing()) ImGui::SetScrollHereY();
    ImGui::PopID();
  }
  ImGui::PopFont();
  return picked;
}

bool root_key_popup(GuiContext& gui, float min_width, std::string& filter, std::uint8_t& root_key) {
  // The note button passes its own width of 52, so the floor of 118 decides there and leaves room
  // for the 110-point filter field.
  const float width = std::max(min_width, 118.0f);
  ImGui::Dummy(ImVec2(width, 0));
  push_font(gui, kProportional, kListText);
  ImGui::SetNextItemWidth(110);
  // Typing filters at once: the field takes the keyboard when the popup opens.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  char buffer[64];
  // ImGui edits a fixed buffer, so at most 63 bytes of the filter are shown, plus the terminator.
  // The text is copied back only after an edit.
  const std::size_t n = std::min(filter.size(), sizeof buffer - 1);
  std::copy_n(filter.data(), n, buffer);
  buffer[n] = '\0';
  if (ImGui::InputTextWithHint("##root_key_filter", "filter (e.g. C#4)", buffer, sizeof buffer)) filter = buffer;
  ImGui::PopFont();
  // Lowered after the field was handled, so the list follows a keystroke in the same frame.
  const std::string lowered = to_lower(filter);
  push_font(gui, kProportional, kListText);
  // Counted only to size the scroll area; root_key_list filters again with the same text and so
  // draws this many rows.
  const std::size_t rows = root_keys_matching(lowered).size();
  const bool shown = begin_key_scroll("root_key_scroll", rows, width);
  ImGui::PopFont();
  bool picked = false;
  if (shown) picked = root_key_list(gui, lowered, root_key);
  ImGui::EndChild();
  // The rows sit in a child window, where a Selectable does not close the popup by itself. This
  // call comes after EndChild, with the popup as the current window again.
  if (picked) ImGui::CloseCurrentPopup();
  return picked;
}

void edit_key_line(GuiContext& gui, const CustomKeys& custom_keys, std::uint8_t edit_key) {
  add_space(24);
  const Rgba8 purple = palette_colour(9);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 at = window->DC.CursorPos;
  const ImRect cell(at, ImVec2(at.x + 12, at.y + 15));
  // Reserves the cell in the layout by hand. ItemAdd with id 0 makes it an item that takes no
  // input, and returns false when it is clipped, which skips the painting.
  ImGui::ItemSize(cell.GetSize());
  if (ImGui::ItemAdd(cell, 0)) {
    paint_lever_slot(*window->DrawList, cell.GetCenter().x, cell.GetCenter().y, PoleGlyph::Helix, purple);
  }
  ImGui::SameLine();
  label(gui, edit_key_line_text(edit_key, custom_keys.size()), 8.5f, purple);
}

void key_picker_list(GuiContext& gui, GuiState& state, bool fixed_mode, bool meta_mode) {
  push_font(gui, kProportional, kListText);
  for (unsigned k = 0; k < KEY_TABLE_SIZE; ++k) {
    const auto key = static_cast<std::uint8_t>(k);
    ImGui::PushID(static_cast<int>(k));
    const bool selected = key == state.selected_key;
    // A key that has an entry among the custom keys gets a bullet behind its name.
    const std::string text = key_picker_item_label(key, custom_key_lookup(state.patch.custom_keys, key) != nullptr);
    if (ImGui::Selectable(text.c_str(), selected)) load_working_osc_block(state, key, fixed_mode, meta_mode);
    report_item(gui, "key_item_" + key_label(key), ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    if (selected && ImGui::IsWindowAppearing()) ImGui::SetScrollHereY();
    ImGui::PopID();
  }
  ImGui::PopFont();
}

void key_list_popup(GuiContext& gui, GuiState& state, bool fixed_mode, bool meta_mode) {
  push_font(gui, kProportional, kListText);
  const bool shown = begin_key_scroll("key_picker_scroll", KEY_TABLE_SIZE, 0);
  ImGui::PopFont();
  if (shown) key_picker_list(gui, state, fixed_mode, meta_mode);
  ImGui::EndChild();
}

void key_selector(GuiContext& gui, GuiState& state, bool fixed_mode, bool meta_mode) {
  ImGui::Dummy(ImVec2(10, 0));
  ImGui::SameLine(0, 0);
  ImGui::PushID("key_selector");
  push_font(gui, kProportional, kStepText);
  if (ImGui::Button("<", ImVec2(16, 16))) {
    // At either end of the range key_step returns the same key, so the button then loads that key
    // once more.
    load_working_osc_block(state, key_step(state.selected_key, -1), fixed_mode, meta_mode);
  }
  report_item(gui, "key_down", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::PopFont();
  ImGui::SameLine();
  ImGui::SetNextItemWidth(74);
  const std::string face = key_label(state.selected_key);
  // Colours only the face of the combo: it is popped before the list is drawn, so the rows keep
  // the normal text colour.
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(palette_colour(10)));
  // Applies to the next window begun, so it must stay right before BeginCombo. The popup may be 16
  // points higher than the list's scroll area, which leaves room for its own padding.
  ImGui::SetNextWindowSizeConstraints(ImVec2(74, 0), ImVec2(FLT_MAX, kListMaxHeight + 16));
  const bool open = ImGui::BeginCombo("##key_selector_cheek", face.c_str());
  ImGui::PopStyleColor();
  report_item(gui, "key_selector_cheek", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (open) {
    key_list_popup(gui, state, fixed_mode, meta_mode);
    // Called only when BeginCombo returned true, unlike EndChild.
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  push_font(gui, kProportional, kStepText);
  if (ImGui::Button(">", ImVec2(16, 16))) {
    load_working_osc_block(state, key_step(state.selected_key, +1), fixed_mode, meta_mode);
  }
  report_item(gui, "key_up", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::PopFont();
  ImGui::PopID();
}

namespace {

/// A caption on a 16-point row, centred on it; the next item follows on the same line at the row's top.
void row_caption(GuiContext& gui, std::string_view text, float size) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 t = text_size(gui, kProportional, size, text);
  // A text 10 points high is lowered by 3 to sit in the middle of the row; one higher than 16
  // starts at the top.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + std::max(0.0f, (16 - t.y) / 2)));
  label(gui, text, size, palette_colour(14));
  ImGui::SameLine();
  // SameLine keeps the lowered height of the caption, so the cursor is set back to the row's top
  // for the next item.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y));
}

}  // namespace

void root_key_picker(GuiContext& gui, std::uint8_t& root_key, std::string& root_key_filter, double& root_hz) {
  row_caption(gui, "Root", 9.5f);
  // The note button.
  const ImGuiID popup = ImGui::GetID("root_note_pick");
  const Response note = allocate_response("root_note", ImVec2(52, 16));
  report_item(gui, "root_note", note.rect);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(note.rect.Min, note.rect.Max, palette_colour(2).packed());
  stroke_rect(dl, note.rect, linear_multiply(palette_colour(4), 0.3f).packed(), 0.0f, 1.0f, StrokeKind::Inside);
  draw_text_centred(gui, dl, kProportional, 9.5f, note.rect.GetCenter(), palette_colour(5), key_label(root_key));
  hover_text(note, "Root key: click to pick a note (type to filter)");
  // Cleared on each click of the button, so the popup opens with all keys listed and not with the
  // last search.
  if (note.clicked) root_key_filter.clear();
  toggle_popup_on_click(popup, note, note.clicked);
  if (begin_anchored_popup(popup, note.rect, note.rect.GetWidth())) {
    root_key_popup(gui, note.rect.GetWidth(), root_key_filter, root_key);
    end_popup();
  }
  ImGui::SameLine();
  row_caption(gui, "at", 9.0f);
  // The frequency field: whole numbers without decimals, others with two.
  double hz = root_hz;
  // 432 is shown as "432 Hz" and 440.5 as "440.50 Hz"; a value within 0.005 of a whole number
  // counts as whole.
  const bool whole = std::fabs(hz - std::round(hz)) < 0.005;
  push_font(gui, kProportional, 9.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, std::max(0.0f, (16 - ImGui::GetFontSize()) / 2)));
  ImGui::SetNextItemWidth(64);
  const ImVec2 field_at = ImGui::GetCursorScreenPos();
  // The field shows our own text (it holds no '%'), so the number reads the same in every locale.
  const std::string shown = fixed_text(hz, whole ? 0 : 2) + " Hz";
  // The format is finished text without a conversion, so rounding the value to it is switched off.
  // The drag works on a copy, and root_hz changes only when the field reports an edit.
  if (ImGui::DragScalar("##root_hz", ImGuiDataType_Double, &hz, 0.5f, &kMinRootHz, &kMaxRootHz, shown.c_str(),
                        ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat)) {
    root_hz = std::clamp(hz, kMinRootHz, kMaxRootHz);
  }
  ImGui::PopStyleVar();
  ImGui::PopFont();
  // Built from the position noted before the field was drawn and its intended size of 64 by 16,
  // not from the item's own rectangle.
  report_item(gui, "root_hz", ImRect(field_at, ImVec2(field_at.x + 64, field_at.y + 16)));
  ImGui::SameLine();
  // Lit after the field was handled, so it follows a drag at once. A click sets the exact
  // constant, which also removes a small remainder such as 432.004.
  const Response chip = hint_label(gui, "432", is_house_root_hz(root_hz), palette_colour(4));
  hover_text(chip, "The house tuning: A = 432 Hz");
  if (chip.clicked) root_hz = DEFAULT_BASE_FREQ;
}

}  // namespace qlr
