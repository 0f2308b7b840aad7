#pragma once
// The delay's TIME CHANGE selector: a titled two-row box, TAPE over CLEAN, with pictograms, a gold
// highlight that slides to the current choice and a readout of the glide or fade time with its leader.
// It returns the user's pick; the caller writes `delay-repitch`. [main-thread]

#include <cstdint>

#include "framework/editor/gui_context.hpp"
#include "gui/modfx/delay_time_change_layout.hpp"

namespace qlr {

/// 2 no change this frame, 1 TAPE picked, 0 CLEAN picked.
inline constexpr uint8_t kTimeChangeNone = 2, kTimeChangeTape = 1, kTimeChangeClean = 0;

/// Takes width × height at the layout cursor; `tape` is the current `delay-repitch`.
uint8_t delay_time_change_selector(GuiContext& gui, float width, float height, bool tape, float inertia);

}  // namespace qlr
