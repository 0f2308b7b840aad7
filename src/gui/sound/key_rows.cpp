/*
 * Forwards the header's two rows to the tuning pickers; the line row hands over just the overrides
 * and selected key.
 */
#include "gui/sound/key_rows.hpp"

#include "gui/tuning/key_pickers.hpp"

namespace qlr::sound {

void key_line_row(GuiContext& gui, GuiState& state) { edit_key_line(gui, state.patch.custom_keys, state.selected_key); }

void key_selector_row(GuiContext& gui, GuiState& state, bool fixed_mode, bool meta_editing) {
  key_selector(gui, state, fixed_mode, meta_editing);
}

}  // namespace qlr::sound
