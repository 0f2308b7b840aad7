/*
 * Fills two context menus inside a popup the caller has already begun, as CloseCurrentPopup needs
 * one. Both name their key and pass the chosen action to the shared META override functions, then
 * close.
 */
#include "gui/sound/keyboard_menus.hpp"

#include <imgui.h>

#include "gui/widgets/draw.hpp"
#include "gui/widgets/meta_overrides.hpp"
#include "tuning/key_names.hpp"

namespace qlr::sound {

namespace {

// Shared by both menus, so the button reads the same and is reported under the same name in each.
constexpr const char* kClear = "\u2715 Clear META \u2014 all osc back to QUICK";

bool menu_button(GuiContext& gui, const char* text, float size) {
  push_font(gui, kProportional, size);
  const bool clicked = ImGui::Button(text);
  ImGui::PopFont();
  // ImGui's item rectangle belongs to the last item, so it is read before anything else is drawn.
  // The text is also the button's id and must be unique within a popup.
  report_item(gui, text, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  return clicked;
}

}  // namespace

void keyboard_diamond_menu(GuiContext& gui, uint8_t key, GuiState& state, core::EngineMessageSender& messages,
                           bool fixed_mode, bool meta_mode) {
  label(gui, "META \u00b7 " + key_label(key), 9.0f, palette_colour(9));
  if (menu_button(gui, kClear, 9.5f)) {
    clear_key_override(state, key, messages, fixed_mode, meta_mode);
    ImGui::CloseCurrentPopup();
  }
}

void keyboard_key_menu(GuiContext& gui, std::string_view id, GuiState& state, core::EngineMessageSender& messages,
                       bool fixed_mode, bool meta_mode) {
  const int* stored = gui.temp_ptr<int>(id);
  const uint8_t key = stored && *stored >= 0 && *stored <= 127 ? static_cast<uint8_t>(*stored) : state.selected_key;
  label(gui, key_label(key), 9.0f, palette_colour(9));
  if (state.patch.custom_keys.contains(key)) {
    if (menu_button(gui, kClear, 9.5f)) {
      clear_key_override(state, key, messages, fixed_mode, meta_mode);
      ImGui::CloseCurrentPopup();
    }
  } else {
    label(gui, "no META mutation on this key", 8.5f, palette_colour(14));
  }
  if (menu_button(gui, "Edit this key (META)", 9.5f)) {
    load_working_osc_block(state, key, fixed_mode, meta_mode);
    ImGui::CloseCurrentPopup();
  }
}

}  // namespace qlr::sound
