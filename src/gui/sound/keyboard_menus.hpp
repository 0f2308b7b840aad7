#pragma once
// The keyboard's two context menus: the one of a META diamond and the one of a key. Their contents
// belong with the META menus of the oscillator controls; until those are in, the keyboard draws these
// (the same texts and actions). [main-thread]

#include <cstdint>
#include <string_view>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "gui/shell/gui_state.hpp"

namespace qlr::sound {

/// "META · <key>" and "✕ Clear META — all osc back to QUICK".
void keyboard_diamond_menu(GuiContext& gui, std::uint8_t key, GuiState& state, core::EngineMessageSender& messages,
                           bool fixed_mode, bool meta_mode);

/// The key stored under `id` in the context's memory (the selected key when none is): its name, its
/// "✕ Clear META …" or "no META mutation on this key", and "Edit this key (META)".
void keyboard_key_menu(GuiContext& gui, std::string_view id, GuiState& state, core::EngineMessageSender& messages,
                       bool fixed_mode, bool meta_mode);

}  // namespace qlr::sound
