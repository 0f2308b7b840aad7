/*
 * Draws a two-row switch between TAPE and CLEAN with a title above and a time readout below, and
 * returns which row was newly chosen. The area is claimed first, then the layout decides whether
 * and where to draw. The rows are sensed before the painting, because their hover state colours
 * them. The current choice comes in as an argument and is not changed here, so a click shows once
 * the caller passes the new value.
 */
#include "gui/modfx/delay_time_change_selector.hpp"

#include <algorithm>
#include <string>

#include "gui/widgets/animation.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/text.hpp"

namespace qlr {

namespace {

constexpr std::string_view kTitle = "TIME CHANGE";
// The index is the row number that the layout, the tooltips and the highlight use: 0 TAPE, 1
// CLEAN.
constexpr std::string_view kRowNames[2] = {"TAPE", "CLEAN"};

/// The width of text laid out with extra spacing after every character but the last.
float spaced_width(GuiContext& gui, float size, float spacing, std::string_view text) {
  float w = 0;
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so n grows to the whole character and
    // none is cut in two.
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    w += text_size(gui, kProportional, size, text.substr(i, n)).x;
    ++count;
    i += n;
  }
  return w + spacing * static_cast<float>(count > 0 ? count - 1 : 0);
}

void draw_spaced(GuiContext& gui, ImDrawList& dl, float size, float spacing, ImVec2 at, Rgba8 colour,
                 std::string_view text) {
  if (spacing <= 0) {
    draw_text(gui, dl, kProportional, size, at, colour, text);
    return;
  }
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    const std::string_view ch = text.substr(i, n);
    draw_text(gui, dl, kProportional, size, at, colour, ch);
    // The same step that spaced_width adds up, so the drawn title is as wide as the width it was
    // placed by.
    at.x += text_size(gui, kProportional, size, ch).x + spacing;
    i += n;
  }
}

}  // namespace

uint8_t delay_time_change_selector(GuiContext& gui, float width, float height, bool tape, float inertia) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 at = window->DC.CursorPos;
  const ImRect area(at, ImVec2(at.x + std::max(width, 0.0f), at.y + std::max(height, 0.0f)));
  // The space is taken before the layout is tried, so what follows in the window stays in place
  // even when nothing is drawn.
  ImGui::ItemSize(area.GetSize());
  ImGui::ItemAdd(area, 0);
  const float widest = std::max(text_size(gui, kProportional, 9.5f, kRowNames[0]).x,
                                text_size(gui, kProportional, 9.5f, kRowNames[1]).x);
  const std::optional<TimeChangeLayout> layout = time_change_layout(area, widest);
  if (!layout) return kTimeChangeNone;

  uint8_t code = kTimeChangeNone;
  bool hovered[2] = {false, false};
  for (int r = 0; r < 2; ++r) {
    ImGui::PushID("delay_time_change");
    const Response resp = sense_rect(ImGui::GetCurrentWindow()->GetID(r), layout->row(r));
    ImGui::PopID();
    hovered[r] = resp.hovered;
    hover_text(resp, r == 0 ? kTapeTooltip : kCleanTooltip);
    report_item(gui, kRowNames[r], resp.rect);
    const bool row_tape = r == 0;
    // A click on the row already chosen is no change and leaves the code at kTimeChangeNone.
    if (resp.clicked && row_tape != tape) code = row_tape ? kTimeChangeTape : kTimeChangeClean;
  }

  ImDrawList& dl = *window->DrawList;
  // Title, with the letter-spacing fallbacks.
  const TitleLook look = time_change_title_look(
      area.GetWidth(), [&](float size, float spacing) { return spaced_width(gui, size, spacing, kTitle); });
  const float title_w = spaced_width(gui, look.size, look.spacing, kTitle);
  const float box_cx = (layout->box_left + layout->box_right) / 2;
  // Centred over the box, then pulled left to end inside the area, with the left edge winning
  // last. Area 0 to 100, box centre 61, title 80 wide: 61 - 40 = 21, cut to 20.
  const float tx = std::max(std::min(box_cx - title_w / 2, area.Max.x - title_w), area.Min.x);
  draw_spaced(gui, dl, look.size, look.spacing, ImVec2(tx, layout->top), palette_colour(14), kTitle);

  const ImRect box = layout->box();
  dl.AddRectFilled(box.Min, box.Max, IM_COL32(0, 0, 0, 70), 5.0f);
  stroke_rect(dl, box, palette_colour(15).packed(), 5.0f, 1.0f, StrokeKind::Inside);

  const float t = animate_value(gui, temp_key(ImGui::GetID("delay_time_change_pos"), "anim"), tape ? 0.0f : 1.0f, 0.14f);
  // The highlight slides with t: 0 lies on TAPE, 1 on CLEAN 23 lower, and 0.5 gives 11.5, halfway
  // between them.
  const float hy = layout->top + 15 + 23 * t;
  dl.AddRectFilled(ImVec2(box.Min.x + 2, hy + 2), ImVec2(box.Max.x - 2, hy + 23 - 2), palette_colour(6).packed(), 4.0f);

  // The 20 is the pictogram's 14 and a gap of 6. Both rows share the start x0, taken from the
  // wider name, so their names line up on the left.
  const float content = layout->pictograms ? widest + 20 : widest;
  const float x0 = box_cx - content / 2;
  for (int r = 0; r < 2; ++r) {
    const ImRect row = layout->row(r);
    const float a = time_change_closeness(r, t);
    Rgba8 colour = palette_colour(14);
    // A row's text takes the accent colour once the highlight covers more than half of the way to
    // it: at t = 0.6 CLEAN has 0.6 and TAPE 0.4. At exactly 0.5 neither row has it.
    if (a > 0.5f) {
      colour = kOnAccentText;
    } else if (hovered[r]) {
      colour = palette_colour(13);
      dl.AddRectFilled(ImVec2(box.Min.x + 2, row.Min.y + 2), ImVec2(box.Max.x - 2, row.Max.y - 2),
                       IM_COL32(56, 56, 56, 10), 4.0f);
    }
    const float cy = row.GetCenter().y;
    if (layout->pictograms) {
      const ImRect pic(ImVec2(x0, cy - 4.5f), ImVec2(x0 + 14, cy + 4.5f));
      const float stroke = colour.a == 0 ? 0.0f : 1.3f;
      // TAPE stops after the rising curve; CLEAN adds the falling one, so the two cross as in a
      // crossfade.
      for (bool mirrored : {true, false}) {
        if (!mirrored && r == 0) break;
        const auto points = curve_points(pic, mirrored);
        if (stroke > 0) dl.AddPolyline(points.data(), static_cast<int>(points.size()), colour.packed(), 0, stroke);
      }
    }
    const ImVec2 ts = text_size(gui, kProportional, 9.5f, kRowNames[r]);
    draw_text(gui, dl, kProportional, 9.5f, ImVec2(layout->pictograms ? x0 + 20 : x0, cy - ts.y / 2), colour,
              kRowNames[r]);
  }

  // Readout and its leader.
  const std::string_view what = time_change_label(tape);
  const std::string time = time_change_text(time_change_ms(tape, inertia));
  const ImVec2 ls = text_size(gui, kProportional, 8.5f, what);
  const ImVec2 vs = text_size(gui, kProportional, 8.5f, time);
  // Label and time are centred under the box as one piece with a gap of 4 between them.
  const float line_w = ls.x + 4 + vs.x;
  const float line_h = std::max(ls.y, vs.y);
  const ImVec2 readout(box_cx - line_w / 2 + 4, box.Max.y + 8);
  draw_text(gui, dl, kProportional, 8.5f, readout, palette_colour(14), what);
  draw_text(gui, dl, kProportional, 8.5f, ImVec2(readout.x + ls.x + 4, readout.y), palette_colour(6), time);
  const float ly = readout.y + line_h / 2;
  // The leader runs from the readout left to the area's edge, where the dot ends it.
  stroke_line(dl, ImVec2(readout.x - 5, ly + 0.5f), ImVec2(area.Min.x + 1, ly + 0.5f),
              linear_multiply(palette_colour(6), 0.55f).packed(), 1.0f);
  dl.AddCircleFilled(ImVec2(area.Min.x, ly), 1.6f, linear_multiply(palette_colour(6), 0.8f).packed(), 12);
  return code;
}

}  // namespace qlr
