/*
 * Paints a plate around a content rectangle from nested grown copies of it, back to front: plate,
 * inner field, glow line, then a screw at each corner. A corner takes its image from the editor's
 * temporary store when one is there and is otherwise drawn from circles and strokes. It only adds
 * to the draw list and reserves no layout space, so the caller must leave 14 points free on every
 * side of the content.
 */
#include "gui/widgets/screwed_panel.hpp"

#include <cmath>

#include "common/numeric.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

namespace {

constexpr float kScrewSide = 8.16f;
constexpr float kPi = 3.14159265358979f;

ImRect grown(ImRect r, float by) { return ImRect(r.Min.x - by, r.Min.y - by, r.Max.x + by, r.Max.y + by); }

// Clamped before narrowing, since the brightest screw disc can pass 255: a channel of 200 at gain
// 1.3 plus 30.6 gives 290.6 and is stored as 255.
uint8_t byte_of(float v) { return static_cast<uint8_t>(saturating_cast<int>(safe_clamp(v, 0.0f, 255.0f))); }

void vector_screw(ImDrawList& dl, ImVec2 p) {
  dl.AddCircleFilled(p, 3.72f, IM_COL32(0, 0, 0, 120), 24);
  dl.AddCircle(p, 3.72f, IM_COL32(66, 66, 66, 14), 24, 0.7f);
  dl.AddCircleFilled(p, 3.0f, IM_COL32(0, 0, 0, 90), 24);
  // The domed head, brightening toward its upper left.
  const Rgba8 bronze = palette_colour(6);
  // Five stacked discs, each smaller and brighter than the one below: k = 0 has radius 2.4 and
  // gain 0.55, k = 4 has radius 2.016 and gain 1.3, its centre moved 0.235 up and left.
  for (int k = 0; k < 5; ++k) {
    const float gain = 0.55f + 0.1875f * k;
    const float lift = 0.03f * k;
    const ImU32 c = IM_COL32(byte_of(bronze.r * gain + lift * 255.0f), byte_of(bronze.g * gain + lift * 240.0f),
                             byte_of(bronze.b * gain + lift * 200.0f), 255);
    dl.AddCircleFilled(ImVec2(p.x - 0.0588f * k, p.y - 0.0588f * k), 2.4f - 0.096f * k, c, 24);
  }
  dl.AddCircle(p, 2.4f, IM_COL32(0, 0, 0, 140), 24, 0.8f);
  dl.AddCircleFilled(ImVec2(p.x - 0.378f, p.y - 0.378f), 0.528f, IM_COL32(133, 133, 133, 60), 12);
  // The slot angle is computed from the position, within -pi to pi, so no state has to be kept
  // between frames.
  const float theta = kPi * std::sin(p.x * 7.31f + p.y * 3.17f);
  const ImVec2 d(1.872f * std::cos(theta), 1.872f * std::sin(theta));
  stroke_line(dl, ImVec2(p.x - d.x, p.y - d.y), ImVec2(p.x + d.x, p.y + d.y), IM_COL32(0, 0, 0, 170), 1.5f);
  // Perpendicular to the slot, 0.55 long: it shifts a faint second stroke to one side as the lit
  // edge.
  const ImVec2 lift(0.55f * -std::sin(theta), 0.55f * std::cos(theta));
  stroke_line(dl, ImVec2(p.x - d.x + lift.x, p.y - d.y + lift.y), ImVec2(p.x + d.x + lift.x, p.y + d.y + lift.y),
              IM_COL32(118, 118, 118, 46), 0.7f);
}

}  // namespace

// Converted to an integer before the remainder: (12, 20) gives 310.4, then 310, and 310 % 4 picks
// image 2.
unsigned screw_index(float x, float y) { return saturating_cast<uint32_t>(x * 13.7f + y * 7.3f) % 4; }

ImU32 glow_line_colour(float glow) {
  // Level 0 still leaves the line at 0.35 of its colour; level 1 brings it to 0.8.
  const float c = 0.35f + 0.45f * safe_clamp(glow, 0.0f, 1.0f);
  return linear_multiply(palette_colour(4), c).packed();
}

void screwed_panel(GuiContext& gui, ImDrawList& dl, ImRect r, float glow) {
  const ImRect outer = grown(r, 14);
  dl.AddRectFilled(outer.Min, outer.Max, IM_COL32(30, 27, 37, 255), 6);
  stroke_rect(dl, outer, IM_COL32(61, 61, 61, 12), 6, 1.0f, StrokeKind::Inside);
  const ImRect field = grown(r, 4);
  dl.AddRectFilled(field.Min, field.Max, palette_colour(0).packed(), 3);
  const ImRect line = grown(r, 9);
  stroke_rect(dl, line, glow_line_colour(glow), 4, 1.0f, StrokeKind::Middle);

  const ImRect corners = grown(r, 5);
  const ImVec2 points[4] = {corners.Min, ImVec2(corners.Max.x, corners.Min.y), ImVec2(corners.Min.x, corners.Max.y),
                            corners.Max};
  for (const ImVec2& p : points) {
    const unsigned i = screw_index(p.x, p.y);
    // Looked up anew for each corner and call, so one missing image makes only the corners that
    // need it fall back to the vector screw.
    if (const auto texture = gui.get_temp<void*>(id_key("screw_tex", static_cast<int>(i)))) {
      const float h = kScrewSide / 2;
      dl.AddImage(*texture, ImVec2(p.x - h, p.y - h), ImVec2(p.x + h, p.y + h), ImVec2(0, 0), ImVec2(1, 1),
                  IM_COL32_WHITE);
    } else {
      vector_screw(dl, p);
    }
  }
}

}  // namespace qlr
