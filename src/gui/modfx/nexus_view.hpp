#pragma once
// The Razov tab: the FREQUENCY FOLLOW page with the link node view (four oscillator nodes joined by
// golden threads, dragged from follower to leader), its link editor popup and the roughness bar, and
// the BINAURAL · BWE page of the selected oscillator. Every edit is a QuickChange through
// apply_gui_quick_change. [main-thread]

#include <cstddef>
#include <cstdint>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"

namespace qlr {

void follow_pages_host(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, bool fixed_mode,
                       bool meta_editing);
void frequency_follow_page(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, bool fixed_mode,
                           bool meta_editing);
void roughness_bar(GuiContext& gui, float roughness);
void nexus_node_view(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, bool fixed_mode,
                     bool meta_editing);
void nexus_link_editor(GuiContext& gui, float width, GuiState& state, std::uint8_t osc, bool has_link,
                       std::int32_t target, core::EngineMessageSender* messages, bool fixed_mode, bool meta_editing);
void binaural_page(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, bool fixed_mode,
                   bool meta_editing);

}  // namespace qlr
