/*
 * Works out the switch geometry, the open states and the widths from plain numbers; the hit area
 * is derived from the pill, so moving the pill moves both.
 */
#include "gui/modfx/fx_rules.hpp"

#include <algorithm>

#include "gui/state/panel_rules.hpp"

namespace qlr {

ImRect fx_switch_pill(const ImRect& header) {
  const float cy = header.GetCenter().y;
  return ImRect(ImVec2(header.Max.x - 34, cy - 7), ImVec2(header.Max.x - 8, cy + 7));
}

ImRect fx_switch_hit(const ImRect& header) {
  ImRect r = fx_switch_pill(header);
  r.Expand(4.0f);
  return r;
}

FxOpenStep fx_open_step(uint32_t bit, uint32_t start, uint32_t open, const ImRect& header, const ImVec2* click) {
  FxOpenStep step;
  step.open = section_shown_open(bit, start, open);
  // A click on the switch must not fold the section as well.
  if (click && !fx_switch_hit(header).Contains(*click)) step.open = !step.open;
  step.drawers_open = section_after_frame(bit, start, open, step.open);
  step.save = step.drawers_open != open;
  return step;
}

FxOpenStep fx_tab_open_step(uint32_t bit, uint32_t start, uint32_t open) {
  FxOpenStep step;
  step.open = true;
  step.drawers_open = ((start | open) & bit) != 0 ? open : (open | bit);
  step.save = step.drawers_open != open;
  return step;
}

// 395 points give (395 - 35) / 6 = 60; below 179 points the minimum of 24 applies.
float fx_tab_width(float available) { return std::max((available - 25.0f - 10.0f) / 6.0f, 24.0f); }

// The 42 is the pill's 34 points plus a gap of 8. A long title can make the result negative.
float fx_summary_room(float header_right, float title_right) { return (header_right - 42.0f) - title_right - 8.0f; }

}  // namespace qlr
