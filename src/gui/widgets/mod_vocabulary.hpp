#pragma once
// The modulation vocabulary every modulation control speaks: the sources' colours, chip labels and
// polarity class, how a route's polarity shapes a source value, the one-line summaries of routes, and
// the operations on the 64-route table of the editor's working sound. Every operation that changes
// the table ends with commit_routes, which sends the whole table to the engine.
//
// Pure logic over GuiState and the message sender, no toolkit state. [main-thread]

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine_messages.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "state/mod_names.hpp"
#include "state/mod_routing.hpp"

namespace qlr {

/// The transient notice of a drop on a full table.
inline constexpr std::string_view kModMatrixFullText =
    "Modulation matrix full (64 slots) \u2014 remove a connection first";

/// The name of the drag-and-drop payload that carries a modulation source (one byte, the source id).
inline constexpr const char* kModSourcePayload = "QLR_MOD_SOURCE";

/// The source's colour (opaque); palette slot 14 outside 1..13.
Rgba8 mod_source_colour(std::uint8_t source);
/// The chip label of sources 8..13 ("VEL" … "EXP"); empty for the others.
std::string_view mod_source_chip_label(std::uint8_t source) noexcept;
/// True for the bipolar sources 1, 2, 3 and 9.
inline bool is_bipolar_source(std::uint8_t source) noexcept { return mod_source_is_bipolar(source); }
/// The source value as a route of polarity pol presents it (the engine's own rule).
inline float shape_source_value(std::uint8_t source, std::uint8_t pol, float v) noexcept {
  return mod_polarity_apply(pol, mod_source_is_bipolar(source), v);
}
/// The live value of a source from the editor's per-frame copy; 0 outside 1..13.
float live_source_value(const GuiState& state, std::uint8_t source) noexcept;

/// A depth with its sign and two decimals: "+0.50", "-0.25".
std::string signed_depth_text(float depth);
/// "LFO 2 (+0.50)", "VELOCITY (-0.25 · bypassed)": one line per index, in the given order.
std::vector<std::string> route_summary_lines(const ModMatrix& routes, std::span<const std::size_t> indices);

/// The slot indices of a fixed-size list, filled without allocation.
struct RouteList {
  std::array<std::uint8_t, MOD_ROUTE_COUNT> index{};
  std::size_t count = 0;
  bool empty() const noexcept { return count == 0; }
  std::span<const std::uint8_t> items() const noexcept { return {index.data(), count}; }
};
/// The routes in use whose destination is dest, bypassed ones included, in slot order.
RouteList collect_dest_routes(const ModMatrix& routes, std::uint16_t dest) noexcept;
/// The routes whose source is source, in slot order (free slots never match 1..13).
RouteList collect_matching_indices(const ModMatrix& routes, std::uint8_t source) noexcept;
/// True when some enabled route starts from the source.
bool source_connected(const ModMatrix& routes, std::uint8_t source) noexcept;

enum class AddRouteOutcome : std::uint8_t { kAdded, kAlreadyPresent, kTableFull };

/// The lowest free slot, or nothing.
std::optional<std::size_t> find_free_route_slot(const ModMatrix& routes) noexcept;
/// A new route {0.5, dest, source, Native, enabled} in the lowest free slot, committed; nothing when
/// the pair exists (enabled or bypassed) or the table is full.
AddRouteOutcome add_route(GuiState& state, core::EngineMessageSender* sender, std::uint8_t source,
                          std::uint16_t dest);
/// add_route, with the full-table notice posted on the status line.
AddRouteOutcome add_route_or_notice(GuiState& state, core::EngineMessageSender* sender, std::uint8_t source,
                                    std::uint16_t dest);
/// Frees a slot (depth 0, dest 0, source 0, Native, enabled). Not committed: the caller commits.
void clear_route(GuiState& state, std::size_t index) noexcept;
/// The operations below change one route and commit.
void toggle_route_bypass(GuiState& state, core::EngineMessageSender* sender, std::size_t index);
/// Stores a depth clamped to -1..1; a depth that is not a number (NaN, infinities) is refused and the old
/// value kept. Returns whether it was stored.
bool set_route_depth(GuiState& state, core::EngineMessageSender* sender, std::size_t index, float depth);
void cycle_route_polarity(GuiState& state, core::EngineMessageSender* sender, std::size_t index);

/// Marks the sound edited and sends the whole table as SetModRoutes. A full ring leaves the table
/// marked unsent, and resend_unsent_mod_messages pushes it again on later frames.
void commit_routes(GuiState& state, core::EngineMessageSender* sender);
/// Sends an LFO's wave mode (SetLfoChaos); a refusal is retried like the table.
void send_lfo_chaos(GuiState& state, core::EngineMessageSender* sender, std::uint8_t lfo, std::uint8_t mode);
/// Pushes the route table and the LFO modes that a full ring refused; call once per frame.
void resend_unsent_mod_messages(GuiState& state, core::EngineMessageSender* sender);

/// VEL→GAIN ALL is lit: an enabled VELOCITY route to the gain of each of the four oscillators.
bool vel_gain_all_lit(const ModMatrix& routes) noexcept;
/// The pill's click: clears the four when lit (one commit), else adds each missing one (one commit
/// each) and stops silently when the table is full.
void vel_gain_all_click(GuiState& state, core::EngineMessageSender* sender);

/// The depth destination of a modulation page tab: 81..83 for the LFO pages 0..2, 84..86 for the
/// envelope pages 4..6, nothing for ENV 1 (page 3) and pages above 6.
std::optional<std::uint16_t> page_tab_drop_dest(std::uint8_t page) noexcept;

/// The source of a modulation page: LFO 1..3 for 0..2, ENV 1 (7) for 3, ENV 2..4 (4..6) for 4..6.
std::uint8_t page_source(std::uint8_t page) noexcept;

// ---- Overlay geometry ----

/// The angle of a knob position t (0..1): 0.7π + 1.6π t.
float knob_angle(float t) noexcept;
/// segments + 1 points of the arc from..to (each clamped to 0..1) on the circle.
struct ArcPoint {
  float x = 0, y = 0;
};
void arc_points(float from, float to, int segments, ArcPoint centre, float radius, std::span<ArcPoint> out) noexcept;
/// Ring k's radius: 19 + 3.2 k.
inline float ring_radius(std::size_t k) noexcept { return 19.0f + 3.2f * static_cast<float>(k); }
/// Bar k's height above the control's top: 2.5 + 3.4 k.
inline float bar_lift(std::size_t k) noexcept { return 2.5f + 3.4f * static_cast<float>(k); }
/// The ring nearest to a distance from the knob centre; the lowest wins a tie.
std::size_t nearest_ring(float distance, std::size_t count) noexcept;
/// The bar nearest to a pointer y; the lowest wins a tie.
std::size_t nearest_bar(float pointer_y, float top, std::size_t count) noexcept;
/// One frame of an ⌥-drag: the depth after a vertical movement dy (points, downwards positive).
float dragged_depth(float depth, float dy, bool fine) noexcept;

}  // namespace qlr
