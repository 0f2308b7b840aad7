#pragma once
// Strokes in continuous point coordinates. The toolkit's own line and outline calls move integer
// coordinates onto pixel centres by half a point; these helpers take the coordinates as meant (a line
// at x = 10.5 covers the pixel from 10 to 11) and place outlines inside or centred on a rectangle's edge.

#include <imgui.h>
#include <imgui_internal.h>

namespace qlr {

enum class StrokeKind { Inside, Middle };

inline void stroke_line(ImDrawList& dl, ImVec2 a, ImVec2 b, ImU32 colour, float width) {
  dl.AddLine(ImVec2(a.x - 0.5f, a.y - 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f), colour, width);
}

inline void stroke_rect(ImDrawList& dl, ImRect r, ImU32 colour, float rounding, float width, StrokeKind kind) {
  // The toolkit strokes its path at min + 0.5 and max - 0.5.
  const float inset = kind == StrokeKind::Inside ? width / 2 - 0.5f : -0.5f;
  const float radius = kind == StrokeKind::Inside ? rounding - width / 2 : rounding;
  dl.AddRect(ImVec2(r.Min.x + inset, r.Min.y + inset), ImVec2(r.Max.x - inset, r.Max.y - inset), colour,
             radius > 0 ? radius : 0, 0, width);
}

}  // namespace qlr
