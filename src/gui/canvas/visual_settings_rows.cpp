/*
 * Lays out captioned rows of sliders and chips and writes the user's changes straight into the
 * settings record. labeled_row opens an ID scope and a group and calls a row routine, which first
 * calls row_caption and then draws its control on the line that row_caption leaves open. The
 * sliders edit the field through a reference and the chips assign it on a click, so callers need
 * not copy a value back. Nothing is kept here between frames.
 */
#include "gui/canvas/visual_settings_rows.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "common/numeric.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr::canvas {
namespace {

// The caption is also the slider's ID and the reported item name; it is copied into a string
// because the slider takes a C string.
Response max_size_row(GuiContext& gui, std::string_view caption, float& cm, float hi, std::string_view hover,
                      bool imperial) {
  row_caption(gui, caption, ImGui::GetFrameHeight());
  const std::string id(caption);
  const Response r = length_slider(gui, id.c_str(), cm, kMaxSizeLowCm, hi, imperial);
  report_item(gui, id, r.rect);
  hover_text(r, hover);
  return r;
}

Response sand_amount_row(GuiContext& gui, std::string_view caption, float& amount) {
  row_caption(gui, caption, ImGui::GetFrameHeight());
  const Response r = shown_slider("##sand_amount", amount, 0.5f, 1.5f, "%.2f \u00d7");
  report_item(gui, "row_sand_amount", r.rect);
  hover_text(r, "Scales the self-adapting sand amount: the dose stays proportional to frequency; this sets how "
                "generous the plate is.");
  return r;
}

/// Two chips over one flag: the first selected while it is false, the second while it is true. The
/// click writes at once, so the chip drawn after it shows the new state in the same frame.
Response chip_pair(GuiContext& gui, std::string_view caption, bool& field, std::string_view off,
                   std::string_view on, std::string_view off_hover = {}, std::string_view on_hover = {}) {
  // The caption is centred on the first chip's height, measured before that chip is drawn.
  row_caption(gui, caption, hint_label_size(gui, off).y);
  const Response first = hint_label(gui, off, !field, palette_colour(4));
  if (!off_hover.empty()) hover_text(first, off_hover);
  if (first.clicked) field = false;
  ImGui::SameLine();
  const Response second = hint_label(gui, on, field, palette_colour(4));
  if (!on_hover.empty()) hover_text(second, on_hover);
  if (second.clicked) field = true;
  return second;
}

}  // namespace

void row_caption(GuiContext& gui, std::string_view text, float row_height) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(54, 16));
  // A 24-point row puts the cell (24 - 16) / 2 = 4 points lower; a 12-point row would give -2,
  // which the max turns into 0 so the cell never rises above the line.
  const float cell_top = at.y + std::max(0.0f, (row_height - 16) / 2);
  const ImVec2 t = text_size(gui, kProportional, 9.5f, text);
  draw_text(gui, *ImGui::GetWindowDrawList(), kProportional, 9.5f,
            ImVec2(at.x, std::round(cell_top + (16 - t.y) / 2)), palette_colour(14), text);
  report_text(gui, "caption", text, ImRect(ImVec2(at.x, cell_top), ImVec2(at.x + 54, cell_top + 16)));
  // Keeps the line open for the control, so the caller must draw it next.
  ImGui::SameLine();
}

// The ID scope keeps equal control IDs in different rows apart, and the group makes caption and
// control one layout item. Captions must therefore differ within a window.
Response labeled_row(GuiContext& gui, std::string_view caption, const RowRoutine& row) {
  ImGui::PushID(caption.data(), caption.data() + caption.size());
  ImGui::BeginGroup();
  const Response r = row(gui, caption);
  ImGui::EndGroup();
  ImGui::PopID();
  return r;
}

// The record itself is not changed: a stored 120 cm reads as 100 for sand and 50 for liquid, and a
// stored 5 cm reads as 20 for both.
float size_limit_cm(const VisualSettings& v, bool liquid) {
  return liquid ? safe_clamp(v.max_liquid_size_cm, kMaxSizeLowCm, kMaxLiquidHighCm)
                : safe_clamp(v.max_sand_size_cm, kMaxSizeLowCm, kMaxSandHighCm);
}

// The lambdas capture by reference, which holds because labeled_row runs them before it returns.
void materia_settings_rows(GuiContext& gui, VisualSettings& v, bool imperial) {
  labeled_row(gui, "Max sand", [&](GuiContext& g, std::string_view caption) {
    return max_size_row(g, caption, v.max_sand_size_cm, kMaxSandHighCm,
                        "Upper limit of the Size slider (sand). Real studio plates reach ~40 cm (16 in).",
                        imperial);
  });
  labeled_row(gui, "Max liquid", [&](GuiContext& g, std::string_view caption) {
    return max_size_row(g, caption, v.max_liquid_size_cm, kMaxLiquidHighCm,
                        "Upper limit of the Size slider (liquid).", imperial);
  });
  labeled_row(gui, "Sand", [&](GuiContext& g, std::string_view caption) {
    return sand_amount_row(g, caption, v.sand_amount);
  });
  ImGui::Dummy(ImVec2(0, 6));
  labeled_row(gui, "Multi-tone", [&](GuiContext& g, std::string_view caption) {
    return chip_pair(g, caption, v.multi_tone_morph, "PHYSICAL", "MORPH",
                     "With multiple notes the partial energies add up as on a real plate: a stable figure.",
                     "Coherent interference between partials: the figure slowly wanders between competing patterns "
                     "(aesthetic).");
  });
}

Response style_row(GuiContext& gui, std::string_view caption, VisualSettings& v) {
  return labeled_row(gui, caption, [&](GuiContext& g, std::string_view c) {
    return chip_pair(g, c, v.photo_mode, "CLASSIC", "PHOTO");
  });
}

}  // namespace qlr::canvas
