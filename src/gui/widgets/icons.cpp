/*
 * Draws pictograms from strokes and filled shapes at fixed offsets around the centre of a rect,
 * with y growing downwards. paint_icon packs the colour once and picks the shape by kind;
 * magnifier and arrows each serve two kinds that differ in one detail. icon_button senses the
 * pointer first, since the hover state decides the colour shared by its frame and its icon.
 */
#include "gui/widgets/icons.hpp"

#include <cmath>

#include "gui/widgets/draw.hpp"
#include "gui/widgets/painter.hpp"

namespace qlr {

namespace {

constexpr float kStroke = 1.2f;

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

void line(ImDrawList& dl, ImVec2 a, ImVec2 b, ImU32 c, float w = kStroke) { dl.AddLine(a, b, c, w); }

void outline(ImDrawList& dl, ImRect r, ImU32 c, float rounding, float w = kStroke) {
  stroke_rect(dl, r, c, rounding, w, StrokeKind::Middle);
}

void magnifier(ImDrawList& dl, ImVec2 centre, ImU32 c, bool plus) {
  const ImVec2 m(centre.x - 1.5f, centre.y - 1.5f);
  dl.AddCircle(m, 4.6f, c, 32, kStroke);
  // The handle starts on the lens's rim at 45 degrees, as 4.6 / √2 is 3.25266, and runs 3.4
  // further along each axis.
  line(dl, add(m, ImVec2(3.25266f, 3.25266f)), add(m, ImVec2(6.65266f, 6.65266f)), c);
  line(dl, ImVec2(m.x - 2.4f, m.y), ImVec2(m.x + 2.4f, m.y), c);
  if (plus) line(dl, ImVec2(m.x, m.y - 2.4f), ImVec2(m.x, m.y + 2.4f), c);
}

// Draws four diagonal arrows by mirroring one through the signs sx and sy. With both at 1 and
// inward set, the shaft runs from (6, 4.5) to (2, 1.5) off the centre, and the legs go from (2,
// 1.5) to (4.4, 1.5) and (2, 3.3). Outward, the head sits at (6, 4.5) and its legs end at (3.6,
// 4.5) and (6, 2.7).
void arrows(ImDrawList& dl, const ImRect& rect, ImU32 c, bool inward) {
  const ImRect frame(rect.Min.x + 5, rect.Min.y + 5, rect.Max.x - 5, rect.Max.y - 5);
  outline(dl, frame, c, 2, 1.1f);
  const ImVec2 m = frame.GetCenter();
  for (const float sx : {-1.0f, 1.0f}) {
    for (const float sy : {-1.0f, 1.0f}) {
      const ImVec2 outer(m.x + 6 * sx, m.y + 4.5f * sy), inner(m.x + 2 * sx, m.y + 1.5f * sy);
      line(dl, outer, inner, c, 1.1f);
      // The head's legs point away from where the arrow points.
      const ImVec2 head = inward ? inner : outer;
      const float dir = inward ? 1.0f : -1.0f;
      line(dl, head, ImVec2(head.x + 2.4f * sx * dir, head.y), c, 1.1f);
      line(dl, head, ImVec2(head.x, head.y + 1.8f * sy * dir), c, 1.1f);
    }
  }
}

}  // namespace

void paint_icon(ImDrawList& dl, const ImRect& rect, IconKind kind, Rgba8 colour) {
  const ImU32 c = colour.packed();
  const ImVec2 C = rect.GetCenter();
  const float cx = C.x, cy = C.y;
  // The cases are IconKind values written as numbers. Target (4) has no case of its own and is
  // drawn by the default, as are 9 and 10, which the enum leaves out.
  switch (static_cast<uint8_t>(kind)) {
    case 0:
    case 1:
      magnifier(dl, C, c, kind == IconKind::ZoomIn);
      break;
    case 2: {
      ImVec2 pts[21];
      // Twenty segments sweep 5.24 radians, about 300 degrees, clockwise from -0.5 to 4.74, so the
      // arc ends near the top and leaves a gap of about 60 degrees.
      for (int k = 0; k <= 20; ++k) {
        const float a = static_cast<float>(k) / 20.0f * 5.24f - 0.5f;
        pts[k] = ImVec2(cx + 5.2f * std::cos(a), cy + 5.2f * std::sin(a));
      }
      dl.AddPolyline(pts, 21, c, ImDrawFlags_None, kStroke);
      // The arrowhead continues the last segment: d is its unit direction and n the perpendicular.
      // The tip lies 3.4 beyond the end point and the base is 4.4 wide. The length test keeps a
      // zero-length segment from dividing by zero.
      const ImVec2 p = pts[20], q = pts[19];
      ImVec2 d(p.x - q.x, p.y - q.y);
      const float len = std::sqrt(d.x * d.x + d.y * d.y);
      if (len > 0) d = ImVec2(d.x / len, d.y / len);
      const ImVec2 n(-d.y, d.x);
      dl.AddTriangleFilled(ImVec2(p.x + 3.4f * d.x, p.y + 3.4f * d.y), ImVec2(p.x + 2.2f * n.x, p.y + 2.2f * n.y),
                           ImVec2(p.x - 2.2f * n.x, p.y - 2.2f * n.y), c);
      break;
    }
    case 3:
      outline(dl, ImRect(cx - 5.5f, cy - 3.2f, cx + 5.5f, cy + 4.8f), c, 2);
      // The body spans -3.2 to 4.8 around cy, so its middle, where the lens sits, is 0.8 below.
      dl.AddCircle(ImVec2(cx, cy + 0.8f), 2.3f, c, 24, kStroke);
      line(dl, ImVec2(cx - 2.4f, cy - 3.2f), ImVec2(cx - 2.4f, cy - 5), c);
      line(dl, ImVec2(cx + 2.4f, cy - 3.2f), ImVec2(cx + 2.4f, cy - 5), c);
      line(dl, ImVec2(cx - 2.4f, cy - 5), ImVec2(cx + 2.4f, cy - 5), c);
      break;
    case 5:
      outline(dl, ImRect(cx - 5.5f, cy - 2.75f, cx + 5.5f, cy + 4.75f), c, 2);
      line(dl, ImVec2(cx - 4.5f, cy - 4.75f), ImVec2(cx - 0.5f, cy - 4.75f), c);
      line(dl, ImVec2(cx - 0.5f, cy - 4.75f), ImVec2(cx + 1, cy - 2.75f), c);
      break;
    case 6:
    case 7:
      arrows(dl, rect, c, kind == IconKind::Compact);
      break;
    case 8:
      line(dl, ImVec2(cx - 3.6f, cy - 2.5f), ImVec2(cx + 3.6f, cy - 2.5f), c);
      line(dl, ImVec2(cx - 3.6f, cy - 2.5f), ImVec2(cx - 2.2f, cy - 6.7f), c);
      line(dl, ImVec2(cx + 3.6f, cy - 2.5f), ImVec2(cx + 2.2f, cy - 6.7f), c);
      line(dl, ImVec2(cx - 2.2f, cy - 6.7f), ImVec2(cx + 2.2f, cy - 6.7f), c);
      for (const ImVec2 g : {ImVec2(-3.2f, 2.6f), ImVec2(0.2f, 2.0f), ImVec2(3.0f, 3.0f), ImVec2(-1.4f, 4.8f),
                             ImVec2(1.8f, 5.2f)}) {
        dl.AddCircleFilled(add(C, g), 0.9f, c, 8);
      }
      break;
    case 11:
      // Squares of side 5 centred 3.4 from the middle leave a gap of 1.8 between neighbours.
      for (const float sx : {-3.4f, 3.4f}) {
        for (const float sy : {-3.4f, 3.4f}) {
          outline(dl, ImRect(cx + sx - 2.5f, cy + sy - 2.5f, cx + sx + 2.5f, cy + sy + 2.5f), c, 1);
        }
      }
      break;
    case 12:
      for (const float y : {cy - 4, cy, cy + 4}) {
        dl.AddCircleFilled(ImVec2(cx - 5.5f, y), 1.0f, c, 8);
        line(dl, ImVec2(cx - 2.5f, y), ImVec2(cx + 6, y), c);
      }
      break;
    case 13: {
      const ImRect frame(cx - 7, cy - 5.5f, cx + 7, cy + 5.5f);
      outline(dl, frame, c, 1);
      const float w = frame.GetWidth(), h = frame.GetHeight();
      // Two lines split the 14-point frame into thirds, and from the top of each hangs a filled
      // bar 3.2 wide and about 6 high (0.55 of 11).
      for (const float f : {1.0f / 3.0f, 2.0f / 3.0f}) {
        const float x = frame.Min.x + w * f;
        line(dl, ImVec2(x, frame.Min.y), ImVec2(x, frame.Max.y), c);
        dl.AddRectFilled(ImVec2(x - 1.6f, frame.Min.y), ImVec2(x + 1.6f, frame.Min.y + 0.55f * h), c, 1);
      }
      break;
    }
    default: {  // Target, and every unknown value
      dl.AddCircle(C, 4.6f, c, 32, kStroke);
      dl.AddCircleFilled(C, 1.1f, c, 12);
      // The four ticks run from 3.4 to 6.8 off the centre, so each crosses the ring at 4.6.
      line(dl, ImVec2(cx + 3.4f, cy), ImVec2(cx + 6.8f, cy), c);
      line(dl, ImVec2(cx - 3.4f, cy), ImVec2(cx - 6.8f, cy), c);
      line(dl, ImVec2(cx, cy + 3.4f), ImVec2(cx, cy + 6.8f), c);
      line(dl, ImVec2(cx, cy - 3.4f), ImVec2(cx, cy - 6.8f), c);
      break;
    }
  }
}

Response icon_button(GuiContext& gui, IconKind kind, std::string_view hover) {
  // Kind and hover text together form the ID, so two buttons with the same icon in one ID scope
  // need different hover texts.
  ImGui::PushID(static_cast<int>(kind));
  ImGui::PushID(hover.data(), hover.data() + hover.size());
  const Response r = allocate_response("icon", ImVec2(24, 20));
  ImGui::PopID();
  ImGui::PopID();
  const Rgba8 c = palette_colour(r.hovered ? 4 : 14);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  outline(dl, r.rect, linear_multiply(c, 0.7f).packed(), 4, 1.0f);
  paint_icon(dl, r.rect, kind, c);
  hover_text(r, hover);
  (void)gui;
  return r;
}

}  // namespace qlr
