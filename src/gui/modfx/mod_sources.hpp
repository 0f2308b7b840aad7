#pragma once
// The Mod tab's header: the LFO and ENV page tabs (connected dot, level line, drop of a source onto the
// page's depth), the source chips VEL, KEY, RND, WHEEL, AT and EXP that are dragged onto controls,
// the controllers' level bars and the VEL→GAIN ALL pill. [main-thread]

#include <cstdint>
#include <span>
#include <string_view>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr {

struct ModPageTab {
  std::string_view caption;
  std::uint8_t page = 0;
  std::uint8_t source = 0;
};
inline constexpr ModPageTab kLfoPageTabs[] = {{"LFO 1", 0, 1}, {"LFO 2", 1, 2}, {"LFO 3", 2, 3}};
inline constexpr ModPageTab kEnvPageTabs[] = {{"ENV 1", 3, 7}, {"ENV 2", 4, 4}, {"ENV 3", 5, 5}, {"ENV 4", 6, 6}};

/// One 47 × 20 page tab; live holds the engine's values of sources 1..7.
void mod_page_tab(GuiContext& gui, GuiState& state, std::span<const float> live, core::EngineMessageSender* messages,
                  const ModPageTab& tab);
void mod_page_tab_row(GuiContext& gui, GuiState& state, std::span<const float> live, core::EngineMessageSender* messages,
                      std::span<const ModPageTab> tabs);

/// One 56 × 20 source chip that starts a source drag.
Response mod_source_chip(GuiContext& gui, std::string_view label, std::uint8_t source);
/// VEL, KEY, RND and the VEL→GAIN ALL pill.
void performance_chips_row(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages);
/// WHEEL, AT and EXP with their descriptions and level bars.
void controller_chips_row(GuiContext& gui, GuiState& state);

}  // namespace qlr
