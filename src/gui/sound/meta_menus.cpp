/*
 * Fills two context menus that share one button style and run inside a popup the caller has
 * already begun. A clicked entry changes the state first and then closes the popup. The key menu
 * works on the key stored under its id, falling back to the selected key, so it can act on a key
 * that is not selected.
 */
#include "gui/sound/meta_menus.hpp"

#include <imgui.h>

#include <string>

#include "gui/widgets/draw.hpp"
#include "gui/widgets/meta_overrides.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "tuning/key_names.hpp"

namespace qlr {

namespace {

bool menu_button(GuiContext& gui, std::string_view text, float size) {
  push_font(gui, kProportional, size);
  // Selectable needs a null-terminated string, which a string_view does not promise, hence the
  // copy.
  const std::string id(text);
  const bool clicked = ImGui::Selectable(id.c_str(), false);
  ImGui::PopFont();
  // Has to follow the Selectable with no other item between, because the rectangle read here is
  // that of the last item.
  report_item(gui, text, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  return clicked;
}

}  // namespace

void meta_diamond_menu_body(GuiContext& gui, uint8_t key, GuiState& state, core::EngineMessageSender& messages,
                            bool fixed_mode, bool meta_mode) {
  label(gui, "META \u00b7 " + key_label(key), 9.0f, palette_colour(9));
  if (menu_button(gui, kClearMetaText, 9.5f)) {
    clear_key_override(state, key, messages, fixed_mode, meta_mode);
    ImGui::CloseCurrentPopup();
  }
}

uint8_t key_menu_key(GuiContext& gui, std::string_view id, const GuiState& state) {
  return gui.get_temp<uint8_t>(id).value_or(state.selected_key);
}

void key_menu_body(GuiContext& gui, std::string_view id, GuiState& state, core::EngineMessageSender& messages,
                   bool fixed_mode, bool meta_mode) {
  const uint8_t key = key_menu_key(gui, id, state);
  label(gui, key_label(key), 9.0f, palette_colour(9));
  // The branch swaps the clear entry for a note; the edit entry below is offered in both cases.
  if (custom_key_lookup(state.patch.custom_keys, key)) {
    if (menu_button(gui, kClearMetaText, 9.5f)) {
      clear_key_override(state, key, messages, fixed_mode, meta_mode);
      ImGui::CloseCurrentPopup();
    }
  } else {
    label(gui, kNoMetaText, 8.5f, palette_colour(14));
  }
  if (menu_button(gui, kEditKeyText, 9.5f)) {
    load_working_osc_block(state, key, fixed_mode, meta_mode);
    ImGui::CloseCurrentPopup();
  }
}

}  // namespace qlr
