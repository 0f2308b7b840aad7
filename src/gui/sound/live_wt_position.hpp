#pragma once
// The morph position an oscillator sounds at, with the modulation routes to its WT Pos destination
// applied to the sources' current values (as the engine last published them). [main-thread]

#include <cstdint>

#include "gui/state/gui_state.hpp"

namespace qlr {

struct LiveWtPosition {
  bool modulated = false;  // an enabled route with a non-zero depth targets WT Pos
  float position = 0.0f;   // 0..1
};

/// wt_pos of working_osc[osc], plus 0.5 × the sum of depth × the source's value (with the route's
/// polarity) over the live routes to osc × 12 + 1, clamped to 0..1.
LiveWtPosition live_wt_position(const GuiState& state, std::uint64_t osc);

}  // namespace qlr
