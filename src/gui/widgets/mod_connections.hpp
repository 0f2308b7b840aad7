#pragma once
// The CONNECTIONS list of a source's page and the rows it shares with a control's routes menu: the
// bypass dot, the destination or source label, the depth field, the polarity button and the remove
// cross. A row that asks for removal only records its index; the list clears it after its last row.
// [main-thread]

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "state/mod_routing.hpp"

namespace qlr {

/// The polarity button's text, palette slot of its text and tooltip for a stored polarity.
struct PolarityLook {
  std::string_view text;
  int slot = 14;
  std::string_view tooltip;
};
PolarityLook polarity_look(std::uint8_t pol) noexcept;

/// The 14 × 14 bypass dot; true on a primary click.
bool route_bypass_toggle(GuiContext& gui, bool enabled, Rgba8 colour);
/// The 14 × 14 remove cross.
Response route_remove_button(GuiContext& gui);
/// The 42 × 16 depth drag field; a change is stored (not a number is refused) and committed.
void route_depth_field(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, std::size_t index);
/// The 16 × 16 polarity button; a click cycles and commits.
void mod_polarity_button(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, std::size_t index);

/// One row of a source's list: bypass, destination, depth, polarity, remove.
void connection_row(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, std::size_t index,
                    std::optional<std::size_t>& pending_removal);
/// One row of a control's routes menu: bypass, source name, depth, polarity, remove.
void dest_route_row(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages, std::size_t index,
                    std::optional<std::size_t>& pending_removal);
/// Every route of a source, or the "No connections" line; performs a requested removal.
void source_connections_list(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages,
                             std::uint8_t source);

}  // namespace qlr
