#pragma once
// The guided tour card's contents: the step's title and text, the hint of a lever step, the progress
// strip, and the row of step dots with PAUSE/RESUME, NEXT/FINISH and EXIT. The frame places the card
// and acts on its clicks.

#include <optional>
#include <string_view>

#include "framework/editor/gui_context.hpp"
#include "gui/shell/tour.hpp"

namespace qlr {

/// The card's contents at the current layout position, 320 points wide; `lever` is the position a
/// lever step waits for, nothing on a timed step. Sets the clicked flags. [main-thread]
void tour_card(GuiContext& gui, std::string_view title, std::string_view body, std::optional<bool> lever,
               bool paused, double now, double tour_time, uint8_t step, TourClicks& clicks);

/// The row of five dots and the three buttons; sets a flag when its button is clicked. [main-thread]
void tour_controls(GuiContext& gui, uint8_t step, bool paused, TourClicks& clicks);

}  // namespace qlr
