#pragma once
// The two key rows of the QUICK/META header in META editing: the line that names the edited key and
// counts the keys with overrides, and the key selector ("<", the key list, ">"). They are the tuning
// pages' key pickers; this is the one place where the header calls them. [main-thread]

#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr::sound {

void key_line_row(GuiContext& gui, GuiState& state);
void key_selector_row(GuiContext& gui, GuiState& state, bool fixed_mode, bool meta_editing);

}  // namespace qlr::sound
