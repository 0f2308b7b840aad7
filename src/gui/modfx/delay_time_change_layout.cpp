/*
 * Works out the selector's box, curve points and readout from plain numbers, so the drawing code
 * only has to place them.
 */
#include "gui/modfx/delay_time_change_layout.hpp"

#include <algorithm>
#include <cmath>

#include "common/numeric.hpp"
#include "gui/modfx/fx_summaries.hpp"

namespace qlr {

std::optional<TimeChangeLayout> time_change_layout(const ImRect& area, float widest) {
  const float w = area.GetWidth();
  // Written as a negation so that a NaN width is refused too.
  if (!(w >= 58.0f)) return std::nullopt;
  const float m = std::max(widest, 0.0f);
  TimeChangeLayout layout;
  float base = m + 16;
  // With widest 30, a width of 100 gives 66 <= 96, so pictograms and a box 74 wide; a width of 60
  // gives text only, base 46 and a box 54 wide.
  if (m + 36 <= w - 4) {
    layout.pictograms = true;
    base = m + 36;
  }
  if (base > w - 4) return std::nullopt;
  const float b = std::min(w - 4, base + 8);
  layout.box_right = area.Max.x - 2;
  layout.box_left = layout.box_right - b;
  layout.top = std::max(area.GetCenter().y - 39, area.Min.y);
  return layout;
}

std::array<ImVec2, 13> curve_points(const ImRect& r, bool mirrored) {
  std::array<ImVec2, 13> points{};
  for (int i = 0; i <= 12; ++i) {
    const float s = static_cast<float>(i) / 12.0f;
    // The curve stays flat for the first and last fifth.
    const float u = safe_clamp((s - 0.2f) / 0.6f, 0.0f, 1.0f);
    const float c = u * u * (3.0f - 2.0f * u);
    const float f = mirrored ? 1.0f - c : c;
    points[static_cast<size_t>(i)] = ImVec2(r.Min.x + s * r.GetWidth(), r.Min.y + f * r.GetHeight());
  }
  return points;
}

float time_change_ms(bool tape, float inertia) {
  // At 0.5 TAPE gives 3 × 20 = 60 ms; NaN counts as 0.
  const float x = safe_clamp(std::isnan(inertia) ? 0.0f : inertia, 0.0f, 1.0f);
  return tape ? 3.0f * std::pow(400.0f, x) : 10.0f * std::pow(40.0f, x);
}

std::string_view time_change_label(bool tape) { return tape ? "glide" : "fade"; }

std::string time_change_text(float ms) {
  if (ms < 1000.0f) return fixed_text(ms, 0) + " ms";
  return fixed_text(ms / 1000.0, 1) + " s";
}

}  // namespace qlr
