/*
 * Lays out the Fx page from top to bottom: header line, tab strip, separator, then the rack in a
 * scroll area that takes the remaining height. The switches are read once per call and handed to
 * the BYPASS chip, the tabs and the rack, so all three show the same state within a frame. A tab
 * click leaves a focus request in the shared editor state; the rack, drawn later in the same
 * frame, receives that state, and the page clears the request at the end. The order of drawing
 * therefore matters.
 */
#include "gui/modfx/fx_tab_strip.hpp"

#include <cmath>

#include "files/prefs.hpp"
#include "gui/modfx/fx_rack_panel.hpp"
#include "gui/modfx/fx_sections.hpp"
#include "gui/modfx/fx_top_row.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/drawer_all_toggle.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/row_widgets.hpp"
#include "gui/widgets/text.hpp"
#include "params/synth_params.hpp"

namespace qlr {

namespace {
// Colour of the unlit dot's ring on an open tab, where the tab is filled with the accent colour.
constexpr Rgba8 kRingOnGold{0x27, 0x1D, 0x0D, 0xFF};
}

void fx_header_line(GuiContext& gui, GuiState& state, bool bypass, SynthParams& params,
                    framework::ParamGestures& gestures) {
  // Taken before the toggle pair is drawn, because drawing moves the cursor and the chip is
  // centred against this height.
  const float line_top = ImGui::GetCursorScreenPos().y;
  drawer_all_toggle(gui, state, kFxDrawerMask);
  ImGui::SameLine();
  // Right to left: the chip ends at the line's right edge, vertically centred on the toggle pair.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  // The chip's width has to be known before it is drawn, since its left edge is found by going
  // back from the right edge: the text plus 4 points on each side.
  const float chip_w = text_size(gui, kProportional, 10.5f, "BYPASS").x + 2 * 4.0f;
  const float chip_h = 18.0f;
  // On a narrow line the max keeps the chip from sliding left over the toggle pair. Vertically, 8
  // - 18 / 2 puts the chip's top one point above the line's top.
  ImGui::SetCursorScreenPos(ImVec2(std::max(right - chip_w, ImGui::GetCursorScreenPos().x), line_top + 8 - chip_h / 2));
  bypass_chip(gui, bypass, params, gestures);
}

void fx_tab_strip(GuiContext& gui, const std::array<bool, kFxSectionCount>& lit, GuiState& state) {
  // With 1 point between items, the 5-point arrow slot makes the gap between two tabs 1 + 5 + 1 =
  // 7 points.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, ImGui::GetStyle().ItemSpacing.y));
  const float w = fx_tab_width(ImGui::GetContentRegionAvail().x);
  const ImU32 dim = palette_colour(15).packed();
  for (size_t i = 0; i < kFxSectionCount; ++i) {
    const FxSectionInfo& info = kFxSections[i];
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList& dl = *window->DrawList;
    if (i > 0) {
      ImGui::SameLine();
      const ImVec2 at = window->DC.CursorPos;
      // Reserves the arrow's slot in the layout without making it an item that can be hovered or
      // clicked; the triangle is then painted straight into the draw list.
      ImGui::ItemSize(ImVec2(5, 20));
      const ImVec2 c(at.x + 2.5f, at.y + 10);
      dl.AddTriangleFilled(ImVec2(c.x - 1.5f, c.y - 3), ImVec2(c.x + 2, c.y), ImVec2(c.x - 1.5f, c.y + 3), dim);
      ImGui::SameLine();
    }
    // The tabs share the id string "fx_tab", so the section's bit on the id stack is what tells
    // them apart.
    ImGui::PushID(static_cast<int>(info.bit));
    const Response r = allocate_response("fx_tab", ImVec2(w, 20));
    ImGui::PopID();
    report_item(gui, info.tab, r.rect);
    // A section counts as open when either the start set or the saved preferences hold its bit.
    const bool open = ((state.start_drawers | state.prefs.drawers_open) & info.bit) != 0;
    Rgba8 text = palette_colour(14);
    if (open) {
      dl.AddRectFilled(r.rect.Min, r.rect.Max, palette_colour(4).packed(), 4.0f);
      stroke_rect(dl, r.rect, palette_colour(4).packed(), 4.0f, 1.0f, StrokeKind::Inside);
      text = kOnAccentText;
    } else if (r.hovered) {
      dl.AddRectFilled(r.rect.Min, r.rect.Max, palette_colour(3).packed(), 4.0f);
      stroke_rect(dl, r.rect, palette_colour(6).packed(), 4.0f, 1.0f, StrokeKind::Inside);
      text = palette_colour(13);
    } else {
      stroke_rect(dl, r.rect, dim, 4.0f, 1.0f, StrokeKind::Inside);
    }
    const ImVec2 centre = r.rect.GetCenter();
    draw_text_centred(gui, dl, kLapidary, 9.0f, ImVec2(centre.x - 2, centre.y), text, info.tab);
    const ImVec2 dot(r.rect.Max.x - 5, r.rect.Min.y + 5);
    // The dot shows the on-state independently of whether the section is open: filled when lit, a
    // ring when not. Its colour changes on an open tab because the fill behind it does.
    if (lit[i]) {
      dl.AddCircleFilled(dot, 2.0f, (open ? kOnAccentText : palette_colour(8)).packed(), 12);
    } else {
      dl.AddCircle(dot, 2.0f, (open ? kRingOnGold : palette_colour(15)).packed(), 12, 0.9f);
    }
    if (r.clicked) {
      // The step is worked out from both drawer sets, and preferences are written only when it
      // asks for it. The focus request is made on every click, so a tab whose click saves nothing
      // still asks for its section.
      const FxOpenStep step = fx_tab_open_step(info.bit, state.start_drawers, state.prefs.drawers_open);
      if (step.save) {
        state.prefs.drawers_open = step.drawers_open;
        save_editor_prefs(state);
      }
      state.fx_focus_request = info.bit;
    }
  }
  ImGui::PopStyleVar();
}

void fx_page(GuiContext& gui, GuiState& state, SynthParams& params, framework::ParamGestures& gestures,
             core::EngineMessageSender* messages, ImRect region) {
  const FxSwitches switches = read_fx_switches(params);
  // Whole points, so that the strip's lines and the separator fall on pixel rows.
  ImGui::SetCursorScreenPos(ImVec2(std::floor(region.Min.x), std::floor(region.Min.y)));
  // The group makes the header and strip one layout item, which leaves the cursor below both.
  // Inside it the vertical item spacing is 0, so fx_space(2) alone sets the gaps; the spacing is
  // popped before EndGroup, so the normal gap follows the group.
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float saved_work = window->WorkRect.Max.x, saved_content = window->ContentRegionRect.Max.x;
  // The header's chip and the tab widths are measured from the window's content edge, so that edge
  // is moved to the region's right side for these rows and put back afterwards. Leaving it moved
  // would change the layout of whatever the window draws next.
  window->WorkRect.Max.x = window->ContentRegionRect.Max.x = region.Max.x;
  fx_header_line(gui, state, switches.bypass, params, gestures);
  fx_space(2);
  fx_tab_strip(gui, switches.active, state);
  fx_space(2);
  separator_line(gui);
  window->WorkRect.Max.x = saved_work;
  window->ContentRegionRect.Max.x = saved_content;
  ImGui::PopStyleVar();
  ImGui::EndGroup();

  const ImVec2 top = ImGui::GetCursorScreenPos();
  // The rack gets the height left under the strip, but at least 64 points: with 30 points left it
  // is still 64 high and reaches below the region.
  const ImVec2 size(region.Max.x - region.Min.x, std::max(region.Max.y - top.y, 64.0f));
  ImGui::SetCursorScreenPos(ImVec2(region.Min.x, top.y));
  ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 10.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 12.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // A floating bar: dormant (the pointer elsewhere) nothing shows; over the rack the bar at 0.4 and
  // the handle at 0.6; while the handle is dragged, wherever the pointer goes, the bar at 0.7 and the
  // handle whole. The bar is drawn as the area begins, so the drag is told by the bar's id, which the
  // area noted in an earlier frame and which stays the active id for as long as the drag lasts.
  constexpr std::string_view kBarKey = "fx_rack_scroll_bar";
  const std::optional<ImGuiID> bar = gui.get_temp<ImGuiID>(kBarKey);
  // ImGui reports active id 0 when nothing is held, so a stored 0 must not count as a drag. In the
  // first frame no id is stored and the bar is simply not dragged.
  const bool dragged = bar && *bar != 0 && ImGui::GetActiveID() == *bar;
  // The last argument turns off clipping to the current window, so the whole rectangle counts.
  const bool over = ImGui::IsMouseHoveringRect(ImVec2(region.Min.x, top.y),
                                               ImVec2(region.Min.x + size.x, top.y + size.y), false);
  // Scales the theme's own alpha instead of replacing it: a colour at 0.5 faded by 0.4 ends at
  // 0.2.
  const auto faded = [](ImVec4 c, float a) { return ImVec4(c.x, c.y, c.z, c.w * a); };
  const ImVec4 grab = style.Colors[ImGuiCol_ScrollbarGrabActive];
  const float bar_alpha = dragged ? 0.7f : over ? 0.4f : 0.0f;
  ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, faded(style.Colors[ImGuiCol_ScrollbarBg], bar_alpha));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, faded(grab, dragged ? 1.0f : over ? 0.6f : 0.0f));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, faded(grab, 0.6f));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, grab);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  if (ImGui::BeginChild("fx_rack_scroll", size, false, ImGuiWindowFlags_NoBackground)) {
    // The scroll bar floats over the rack: the rack keeps the whole width but for its inner margin.
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    // The id depends on the child window, which is current only between BeginChild and EndChild,
    // so it is noted here once and read from the next frame on.
    if (!bar) gui.insert_temp(kBarKey, ImGui::GetWindowScrollbarID(child, ImGuiAxis_Y));
    // Undoes the width the scroll bar would take: in a 300-point area the rack's content ends at
    // 296.
    child->WorkRect.Max.x = child->ContentRegionRect.Max.x = child->Pos.x + size.x - 4;
    FxRackInputs in{&state, &params, &gestures, switches, messages};
    fx_rack_panel(gui, in);
  }
  // ImGui requires EndChild even when BeginChild returned false. The pops below must match the
  // five colours and three style variables pushed above.
  ImGui::EndChild();
  ImGui::PopStyleColor(5);
  ImGui::PopStyleVar(3);
  // Cleared whether or not the rack was drawn, so a request lives for one pass of the page and
  // cannot scroll the rack again later.
  state.fx_focus_request.reset();
}

}  // namespace qlr
