/*
 * Draws one tab as an invisible button with its label painted over it. The button goes first
 * because its rectangle and hover state decide where the label sits and which colour it takes.
 */
#include "gui/shell/tab_bar.hpp"

#include "gui/shell/editor_fonts.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

namespace {
// Both paddings are totals, shared by the two sides: 7 points left and right, 6 above and below.
constexpr float kLabelSize = 10;
constexpr float kPadWidth = 14, kPadHeight = 12;
}  // namespace

// Open wins over hover, so pointing at the open tab does not dim it.
ImU32 tab_label_colour(bool open, bool hovered) {
  if (open) return palette_colour(4).packed();
  if (hovered) return linear_multiply(palette_colour(4), 0.75f).packed();
  return palette_colour(14).packed();
}

TabResponse paint_tab_bar(GuiContext& gui, std::string_view label, bool open) {
  ImFont* font = gui.font(kLapidary, kLabelSize);
  if (!font) font = ImGui::GetFont();  // before the editor's faces are built
  const char* begin = label.data();
  const char* end = label.data() + label.size();
  const ImVec2 text = font->CalcTextSizeA(kLabelSize, FLT_MAX, 0.0f, begin, end);
  const ImVec2 size(text.x + kPadWidth, text.y + kPadHeight);

  // The button's own name is the same for each tab, so the label tells them apart; tabs in one row
  // need different labels.
  ImGui::PushID(begin, end);
  TabResponse response;
  response.clicked = ImGui::InvisibleButton("tab", size);
  ImGui::PopID();
  response.hovered = ImGui::IsItemHovered();
  response.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());

  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImRect& r = response.rect;
  const ImVec2 centre = r.GetCenter();
  const ImU32 colour = tab_label_colour(open, response.hovered);
  dl.AddText(font, kLabelSize, ImVec2(centre.x - text.x / 2, centre.y - text.y / 2), colour, begin, end);
  if (open) {
    const ImU32 gold = palette_colour(4).packed();
    // The line sits 1 point above the bottom edge, and the diamond's lower tip reaches 1 point
    // below it.
    const float y = r.Max.y - 1;
    stroke_line(dl, ImVec2(r.Min.x + 4, y), ImVec2(r.Max.x - 4, y), gold, 1.0f);
    dl.AddQuadFilled(ImVec2(centre.x, y - 2), ImVec2(centre.x + 2, y), ImVec2(centre.x, y + 2), ImVec2(centre.x - 2, y),
                     gold);
  }
  return response;
}

}  // namespace qlr
