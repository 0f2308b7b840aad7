#pragma once
// The collapse-all and expand-all pair of a group of collapsible sections: two 16 × 16 squares at the
// layout cursor that clear or set the group's bits of `drawers_open` and save the preferences when
// that changed them. Sections held open at start-up keep their saved bits. [main-thread]

#include <cstdint>

#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr {

/// The width the pair takes in its line (two 16-px squares).
inline constexpr float kDrawerToggleWidth = 32.0f;
void drawer_all_toggle(GuiContext& gui, GuiState& state, uint32_t mask);

}  // namespace qlr
