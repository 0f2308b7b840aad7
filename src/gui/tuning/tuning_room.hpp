#pragma once
// STVDIVM, the tuning room: the header row of the Tabulæ page that opens it, and the room's window
// contents: a free-text search and sector chips over the scale database, the list of matching
// entries, and the detail column of the shown entry with its degrees and the apply controls.
//
// The widgets are [main-thread]; the browsing rules are pure.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/tuning/room_apply.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

/// What the room keeps while the editor lives, so that it reopens where it was left.
struct TuningRoomState {
  std::string query;
  std::optional<std::string> sector;  ///< absent: OMNIA
  std::size_t selection = 0;          ///< the database entry in the detail column
  KeyFieldTyping typing;
};
TuningRoomState& tuning_room_state(GuiState& state);

/// The sector chips after OMNIA, in order.
inline constexpr std::array<std::string_view, 11> kRoomSectors{
    "historical", "mathematical", "world",     "planets", "chakra",       "colours",
    "organs",     "solfeggio",    "bwe",       "obe",     "sound healing"};

/// The category word and colour of an entry's category (0, 1, 2; others read as 0).
std::string_view category_word(std::uint8_t category);
Rgba8 category_colour(std::uint8_t category);

/// The sector after a click on a sector chip: that sector, or OMNIA when it was already chosen.
std::optional<std::string> sector_after_click(const std::optional<std::string>& current, std::string_view chip);

/// The matching entries in database order, and the shown entry brought among them: kept when it is
/// one of them, else the first, else 0.
std::vector<std::size_t> room_results(const TuningRoomState& room);
std::size_t settled_selection(const std::vector<std::size_t>& results, std::size_t selection);

/// "<n> gradVs".
std::string degree_count_text(std::size_t n);

/// The header row of the tuning page: the info dot, collapse all, STVDIVM, expand all, the caption.
void tuning_page_header(GuiContext& gui, GuiState& state);

/// The header row in its top panel at the top of `region` (margins 6 px at the sides, 4 px above and
/// below); returns the panel's height.
float tuning_header_panel(GuiContext& gui, GuiState& state, ImRect region);

/// The STVDIVM window's contents.
void tuning_room_body(GuiContext& gui, GuiState& state, core::EngineMessageSender* messages);

}  // namespace qlr
