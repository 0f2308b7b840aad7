#include "gui/sound/key_rows.hpp"

#include <imgui.h>

#include <string>

#include "gui/widgets/draw.hpp"
#include "gui/widgets/meta_overrides.hpp"
#include "tuning/key_names.hpp"

namespace qlr::sound {

// Stand-in until the tuning pages' key pickers (edit_key_line, key_selector) are in: the same line
// and the two step buttons around the key's name.
void key_line_row(GuiContext& gui, GuiState& state) {
  label(gui, key_label(state.selected_key) + " \u00b7 " + std::to_string(state.patch.custom_keys.size()) + " mutations",
        8.5f, palette_colour(9));
}

void key_selector_row(GuiContext& gui, GuiState& state, bool fixed_mode, bool meta_editing) {
  ImGui::PushID("key_selector");
  if (ImGui::Button("<", ImVec2(16, 16))) {
    load_working_osc_block(state, state.selected_key > 0 ? state.selected_key - 1 : 0, fixed_mode, meta_editing);
  }
  ImGui::SameLine();
  label(gui, key_label(state.selected_key), 9.0f, palette_colour(10));
  ImGui::SameLine();
  if (ImGui::Button(">", ImVec2(16, 16))) {
    load_working_osc_block(state, state.selected_key < 127 ? state.selected_key + 1 : 127, fixed_mode, meta_editing);
  }
  ImGui::PopID();
}

}  // namespace qlr::sound
