/*
 * Lays out the side strip's collapsible oscillator settings and remembers which parts are open.
 * The column builds one DrawerContext per call, the drawer turns the oscillator's settings into
 * header texts and flags, and each section draws its header and, while open, runs its body with
 * that context. Bodies send their oscillator edits back through DrawerContext::apply. The open
 * state is worked out from the start-up bits and the saved preference before a header is drawn,
 * and is written back after the body.
 */
#include "gui/sound/drawer.hpp"

#include <string>

#include "files/prefs.hpp"
#include "gui/sound/drawer_rules.hpp"
#include "gui/sound/drawer_sections.hpp"
#include "gui/sound/osc_row_calls.hpp"
#include "gui/sound/sound_draw.hpp"
#include "gui/state/panel_rules.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"
#include "gui/widgets/osc_edit.hpp"
#include "gui/widgets/painter.hpp"

namespace qlr::sound {

void DrawerContext::apply(const engine::QuickChange& change) const {
  apply_gui_quick_change(state, osc, change, messages, fixed_mode, meta_editing);
}

bool drawer_section(GuiContext& gui, GuiState& state, std::string_view title, std::string_view summary,
                    bool non_default, DrawerFlags bit, const std::function<void()>& body) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 at = window->DC.CursorPos;
  const float width = ImGui::GetContentRegionAvail().x;
  const ImRect bar(at, ImVec2(at.x + width, at.y + 26));
  ImGui::ItemSize(bar.GetSize());
  // The id string is the same for every header, so the section's bit is pushed to keep their ids
  // apart.
  ImGui::PushID(static_cast<int>(bit));
  const Response r = sense_rect(ImGui::GetID("drawer_header"), bar);
  ImGui::PopID();
  report_item(gui, std::string("drawer:") + std::string(title), bar);
  const DrawerFlags start = state.start_drawers;
  bool open = section_shown_open(bit, start, state.prefs.drawers_open);
  // The click flips the local flag before anything is painted, so the chevron and the body already
  // show the new state in this frame.
  if (r.clicked) open = !open;
  if (non_default) hover_text(r, kNonDefaultHover);

  ImDrawList& dl = *window->DrawList;
  dl.AddRectFilled(bar.Min, bar.Max, slot_u32(r.hovered ? 3 : 2), 6.0f);
  stroke_rect(dl, bar, slot_u32(r.hovered ? 6 : 15), 6.0f, 1.0f, StrokeKind::Inside);
  const float cy = bar.GetCenter().y;
  const float cx = bar.Min.x + 15;
  if (open) {
    dl.AddTriangleFilled(ImVec2(cx - 4, cy - 2), ImVec2(cx + 4, cy - 2), ImVec2(cx, cy + 3.5f), slot_u32(8));
  } else {
    dl.AddTriangleFilled(ImVec2(cx - 2, cy - 4), ImVec2(cx + 3.5f, cy), ImVec2(cx - 2, cy + 4), slot_u32(8));
  }
  const ImVec2 ts = text_size(gui, kLapidary, 10.0f, title);
  draw_text(gui, dl, kLapidary, 10.0f, ImVec2(bar.Min.x + 28, cy - ts.y / 2), palette_colour(13), title);
  if (non_default) {
    dl.AddCircleFilled(ImVec2(bar.Max.x - 14, cy), 3.0f, slot_u32(10), 16);
    report_item(gui, std::string("dot:") + std::string(title), ImRect(bar.Max.x - 17, cy - 3, bar.Max.x - 11, cy + 3));
  }
  // The summary may use what lies between the title and the 30 pixels kept for the dot, less a gap
  // of 8. With a bar 300 wide and a title of 80 that is 270 - 108 - 8 = 154. At 16 or less no
  // summary is drawn.
  const float space = (bar.Max.x - 30) - (bar.Min.x + 28 + ts.x) - 8;
  if (space > 16) {
    const std::string shown = cut_to_width(summary, space, [&](std::string_view t) {
      return text_size(gui, kProportional, 9.5f, t).x;
    });
    const ImVec2 ss = text_size(gui, kProportional, 9.5f, shown);
    draw_text(gui, dl, kProportional, 9.5f, ImVec2(bar.Max.x - 30 - ss.x, cy - ss.y / 2), palette_colour(14), shown);
  }

  if (open) {
    add_space(2);
    const ImVec2 top = window->DC.CursorPos;
    const float left = top.x + 5, right = top.x + width - 5;
    // The frame belongs behind the body, but its height is known only once the body has run. The
    // body therefore goes into channel 1 first, the frame into channel 0 afterwards, and Merge
    // puts channel 0 underneath.
    ImDrawListSplitter splitter;
    splitter.Split(&dl, 2);
    splitter.SetCurrentChannel(&dl, 1);
    // Rows take their width from these window limits, so both are pulled in for the body. They
    // must be put back afterwards, or whatever follows in the window would be laid out too narrow.
    const float saved_work = window->WorkRect.Max.x, saved_content = window->ContentRegionRect.Max.x;
    window->WorkRect.Max.x = window->ContentRegionRect.Max.x = right - 8;
    ImGui::SetCursorScreenPos(ImVec2(left + 8, top.y + 6));
    ImGui::BeginGroup();
    ImGui::PushID(static_cast<int>(bit));
    body();
    ImGui::PopID();
    ImGui::EndGroup();
    window->WorkRect.Max.x = saved_work;
    window->ContentRegionRect.Max.x = saved_content;
    // EndGroup turned the whole body into the last item, so its rectangle gives the body's lower
    // edge; 8 pixels of padding follow.
    const float bottom = ImGui::GetItemRectMax().y + 8;
    splitter.SetCurrentChannel(&dl, 0);
    const ImRect frame(ImVec2(left, top.y), ImVec2(right, bottom));
    dl.AddRectFilled(frame.Min, frame.Max, slot_u32(0), 6.0f);
    stroke_rect(dl, frame, slot_u32(15, 0.75f), 6.0f, 1.0f, StrokeKind::Inside);
    splitter.Merge(&dl);
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
    // Moving the cursor alone does not submit an item; the empty Dummy makes the layout count the
    // frame's full width and lower edge.
    ImGui::Dummy(ImVec2(width, 0));
  }

  const DrawerFlags after = section_after_frame(bit, start, state.prefs.drawers_open, open);
  // The preferences are saved only in a frame that changed the stored bits, not on every draw.
  if (after != state.prefs.drawers_open) {
    state.prefs.drawers_open = after;
    save_editor_prefs(state);
  }
  return open;
}

void oscillator_drawer(GuiContext& gui, const DrawerContext& c) {
  const OscConfig& o = c.osc_config();
  const GuiState& s = c.state;
  add_space(6);
  add_space(4);
  const std::string wave_name = drawer_wave_name(o.wavetable_idx, s.patch);
  const ShownFrequency hz = shown_frequency(s, c.osc, c.fixed_mode, c.meta_editing);
  struct Row {
    std::string summary;
    bool non_default;
    void (*body)(GuiContext&, const DrawerContext&);
  };
  // Rows are paired with kDrawerSections by index, so both lists must keep the same order. The
  // summaries are finished strings before any body runs, so an edit made in a body reaches the
  // headers on the next call at the earliest.
  const std::array<Row, 7> rows{{
      {wave_section_summary(wave_name, o), wave_section_non_default(o), osc_wave_section},
      {tuning_section_summary(hz.hz, o), tuning_section_non_default(o), osc_tuning_section},
      {mix_section_summary(o), mix_section_non_default(o), mix_env_section},
      {phase_section_summary(o), phase_section_non_default(o), phase_delay_section},
      {fm_section_summary(o), fm_section_non_default(o), fm_am_section},
      {matrix_section_summary(s.patch.mod_matrix), used_route_count(s.patch.mod_matrix) > 0, mod_route_list},
      {feed_section_summary(o), feed_section_non_default(o), osc_visual_feed_rows},
  }};
  for (size_t i = 0; i < rows.size(); ++i) {
    // No gap before the first section, 2 before the fifth, 4 before the others.
    if (i > 0) add_space(i == 4 ? 2 : 4);
    const Row& row = rows[i];
    drawer_section(gui, c.state, kDrawerSections[i].title, row.summary, row.non_default, kDrawerSections[i].bit,
                   [&] { row.body(gui, c); });
  }
  add_space(8);
}

void drawer_column(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect region) {
  // The context below binds a reference to the message sender, so a null sender has to leave here.
  if (region.GetHeight() < 1 || !context.messages) return;
  // The strip's scroll bar floats over the drawer.
  if (begin_floating_scroll_area(gui, "drawer_column", region, ImVec2(4, 0))) {
    // The oscillator number is capped at 3 because it indexes working_osc: a drawer_osc of 7 shows
    // oscillator 3.
    const DrawerContext c{.state = state,
                          .osc = std::min<uint64_t>(state.drawer_osc, 3),
                          .messages = *context.messages,
                          .fixed_mode = context.fixed_mode,
                          .meta_editing = context.meta_editing,
                          .params = context.params,
                          .gestures = context.gestures,
                          .shared = context.params_share};
    oscillator_drawer(gui, c);
    // The shadow over the column's lower end, over the drawer.
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    // The rectangle is the region in screen coordinates and replaces the current clip instead of
    // being cut by it, so the shadow stays at the column's end while the content scrolls.
    dl.PushClipRect(region.Min, region.Max, false);
    dl.AddRectFilledMultiColor(ImVec2(region.Min.x, region.Max.y - 16), region.Max, IM_COL32(0, 0, 0, 0),
                               IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 90), IM_COL32(0, 0, 0, 90));
    dl.PopClipRect();
  }
  // Called outside the if, so that begin and end stay paired when begin returns false.
  end_floating_scroll_area(gui);
}

}  // namespace qlr::sound
