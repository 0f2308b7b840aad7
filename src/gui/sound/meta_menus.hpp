#pragma once
// The bodies of the keyboard's two context menus: the one of a META diamond above a key, and the one
// of a key (beside the widgets' META reset menu and information popup). [main-thread]

#include <cstdint>
#include <string_view>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr {

inline constexpr std::string_view kClearMetaText = "\u2715 Clear META \u2014 all osc back to QUICK";
inline constexpr std::string_view kNoMetaText = "no META mutation on this key";
inline constexpr std::string_view kEditKeyText = "Edit this key (META)";
/// The id under which the keyboard stores its right-clicked key.
inline constexpr std::string_view kKeyboardContextKey = "kb_ctx_key";

/// "META · " and the key's name, and the button that clears the key's override (then closes the menu).
void meta_diamond_menu_body(GuiContext& gui, std::uint8_t key, GuiState& state, core::EngineMessageSender& messages,
                            bool fixed_mode, bool meta_mode);

/// The key the keyboard stored under `id`, or the selected key.
std::uint8_t key_menu_key(GuiContext& gui, std::string_view id, const GuiState& state);

/// The key's name; "✕ Clear META …" when it has META, else the grey note; "Edit this key (META)".
void key_menu_body(GuiContext& gui, std::string_view id, GuiState& state, core::EngineMessageSender& messages,
                   bool fixed_mode, bool meta_mode);

}  // namespace qlr
