/*
 * Lays out captioned controls from left to right on the current row. Each cell begins with a
 * fixed-width caption that leaves the cursor on the same line, then adds a knob, integer fields or
 * a note-kind combo. Edits go to the parameters through the caller's gesture object, and the cells
 * themselves keep no state between frames.
 */
#include "gui/widgets/knob_cells.hpp"

#include <cmath>
#include <cstdio>

#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/row_widgets.hpp"
#include "gui/widgets/value_knob.hpp"

namespace qlr {

namespace {
constexpr float kCaptionWidth = 54, kCaptionHeight = 16, kCaptionText = 9.5f;
constexpr float kFieldWidth = 30, kFieldHeight = 16;
constexpr float kFieldSpeed = 0.05f;
constexpr int32_t kDivisionMin = 1, kDivisionMax = 32;

// Ends with SameLine, so the caller must submit another item after it to continue the row.
void small_label(GuiContext& gui, std::string_view text, float size) {
  ImGui::AlignTextToFramePadding();
  label(gui, text, size, palette_colour(14));
  ImGui::SameLine();
}
}  // namespace

void cell_caption(GuiContext& gui, std::string_view caption) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The rectangle is taken before ItemSize moves the cursor. ItemAdd fails for a clipped cell,
  // which skips only the drawing; the space is still reserved, so the row keeps its layout.
  const ImRect cell(window->DC.CursorPos,
                    ImVec2(window->DC.CursorPos.x + kCaptionWidth, window->DC.CursorPos.y + kCaptionHeight));
  ImGui::ItemSize(cell.GetSize());
  if (ImGui::ItemAdd(cell, 0)) {
    draw_text_centred(gui, *window->DrawList, kProportional, kCaptionText, cell.GetCenter(), palette_colour(14), caption);
  }
  ImGui::SameLine();
}

void knob_cell(GuiContext& gui, std::string_view caption, framework::FloatParam& param, framework::ParamGestures& gestures) {
  cell_caption(gui, caption);
  value_knob(gui, param, gestures);
}

void mod_knob_cell(GuiContext& gui, std::string_view caption, framework::FloatParam& param,
                   framework::ParamGestures& gestures, uint32_t destination, ModOverlayState overlay) {
  cell_caption(gui, caption);
  // The knob's response tells the overlay where to draw, so the knob has to come first.
  const Response bar = value_knob(gui, param, gestures);
  modulation_overlay(gui, bar, destination, param.modulated_normalized(), overlay);
}

void division_field(GuiContext& gui, const char* id, framework::IntParam& param, framework::ParamGestures& gestures) {
  // Editing starts from the unmodulated value; otherwise a drag would write the current modulation
  // into the parameter.
  int value = param.unmodulated_value();
  ImGui::PushID(id);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, (kFieldHeight - 13) / 2));
  push_font(gui, kProportional, 10);
  ImGui::SetNextItemWidth(kFieldWidth);
  // At 0.05 per point, a step of one takes 20 points of drag. AlwaysClamp also limits typed
  // numbers, and the minimum of 1 keeps a denominator from becoming zero.
  const bool changed = ImGui::DragInt("##division", &value, kFieldSpeed, kDivisionMin, kDivisionMax, "%d",
                                      ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::PopID();
  // DragInt reports a change in each frame where the integer moves, so a long drag sends one
  // gesture per such frame.
  if (changed) gestures.set_in_one_gesture(param, param.preview_normalized(safe_clamp(value, kDivisionMin, kDivisionMax)));
}

void delay_division_cell(GuiContext& gui, std::string_view caption, framework::IntParam& denominator,
                         framework::EnumParam& note, framework::ParamGestures& gestures) {
  cell_caption(gui, caption);
  small_label(gui, "1 /", 10);
  division_field(gui, "delay_den", denominator, gestures);
  ImGui::SameLine();
  note_kind_combo(gui, "delay_note", note, gestures);
}

void lfo_division_cell(GuiContext& gui, std::string_view caption, framework::IntParam& numerator,
                       framework::IntParam& denominator, framework::ParamGestures& gestures) {
  cell_caption(gui, caption);
  division_field(gui, "lfo_num", numerator, gestures);
  ImGui::SameLine();
  small_label(gui, "/", 10);
  division_field(gui, "lfo_den", denominator, gestures);
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  label(gui, "of a bar", 8.5f, palette_colour(14));
}

void lfo_note_cell(GuiContext& gui, std::string_view caption, uint32_t lfo_index, framework::EnumParam& note,
                   framework::ParamGestures& gestures) {
  cell_caption(gui, caption);
  char id[16];
  BufferText text(id);
  // The index counts from zero and the id from one: index 0 gives "lfo1_note".
  text << "lfo" << lfo_index + 1 << "_note";
  note_kind_combo(gui, text.c_str(), note, gestures);
}

}  // namespace qlr
