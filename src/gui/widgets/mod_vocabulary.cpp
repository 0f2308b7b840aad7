/*
 * Reads and edits the route table in state.patch.mod_matrix, and turns sources, routes and drags
 * into colours, text and geometry. A slot is in use when its source is not 0; dest cannot tell,
 * because 0 is a real destination. The edit functions change the table in place and then call
 * commit_routes, except clear_route, which leaves that to its caller. A refused push leaves a flag
 * in GuiState, and resend_unsent_mod_messages later sends the table as it then stands, so several
 * refused edits merge into one message.
 */
#include "gui/widgets/mod_vocabulary.hpp"

#include <cmath>
#include <algorithm>
#include <limits>
#include <numbers>

#include "common/numeric.hpp"
#include "common/number_text.hpp"
#include "engine/engine_message.hpp"

namespace qlr {

namespace {

// Indexed by source - 1, as 0xRRGGBB; source 0 means no source and has no entry.
constexpr std::array<std::uint32_t, 13> kSourceColours{0xE4BC5C, 0x60C6D6, 0xAC84DC, 0x8CC676, 0xE68E54,
                                                       0xDB789E, 0xCEAC64, 0x78CDAA, 0x6EAADC, 0xC8A0E6,
                                                       0xECCE78, 0xE2806E, 0x84D6C4};
constexpr std::array<std::string_view, 6> kChipLabels{"VEL", "KEY", "RND", "WHEEL", "AT", "EXP"};

constexpr std::uint8_t kVelocity = 8;

void mark_edited(GuiState& state) {
  state.patch_changed = true;
  state.unsaved_edits = true;
  state.undo_dirty = true;
}

// Returns false without a sender too, so the caller keeps the table marked unsent.
bool push_routes(GuiState& state, core::EngineMessageSender* sender) {
  if (!sender) return false;
  return core::push_engine_message(*sender, engine::msg::SetModRoutes{state.patch.mod_matrix});
}

bool push_chaos(core::EngineMessageSender* sender, std::uint8_t lfo, std::uint8_t mode) {
  if (!sender) return false;
  return core::push_engine_message(*sender, engine::msg::SetLfoChaos{lfo, mode});
}

}  // namespace

// The casts keep the low byte of each shift: source 1 gives 0xE4BC5C, so red 228, green 188, blue
// 92.
Rgba8 mod_source_colour(std::uint8_t source) {
  if (source == 0 || source > kSourceColours.size()) return palette_colour(14);
  const std::uint32_t c = kSourceColours[source - 1];
  return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 255};
}

std::string_view mod_source_chip_label(std::uint8_t source) noexcept {
  if (source < 8 || source > 13) return {};
  return kChipLabels[source - 8];
}

float live_source_value(const GuiState& state, std::uint8_t source) noexcept {
  if (source == 0 || source > state.engine_telemetry.size()) return 0.0f;
  return state.engine_telemetry[source - 1];
}

// Works on whole hundredths so that rounding carries into the integer part: -0.256 becomes 26
// hundredths and prints "-0.26", 0.999 becomes 100 and prints "+1.00". NaN and infinities print as
// "+0.00".
std::string signed_depth_text(float depth) {
  std::string out = depth < 0.0f || std::signbit(depth) ? "-" : "+";
  // Two decimals, rounded half away from zero, locale-free.
  const double magnitude = std::fabs(static_cast<double>(depth));
  const std::int64_t hundredths = std::isfinite(magnitude) ? saturating_cast<std::int64_t>(std::round(magnitude * 100.0)) : 0;
  // A small negative such as -0.004 rounds to zero and would otherwise read "-0.00".
  if (hundredths == 0) out = "+";
  append_integer(out, hundredths / 100);
  out += '.';
  const std::int64_t rest = hundredths % 100;
  // Pads the fraction to two digits: 5 hundredths must read "0.05", not "0.5".
  if (rest < 10) out += '0';
  append_integer(out, rest);
  return out;
}

std::vector<std::string> route_summary_lines(const ModMatrix& routes, std::span<const std::size_t> indices) {
  std::vector<std::string> lines;
  lines.reserve(indices.size());
  for (const std::size_t i : indices) {
    const ModRouting& r = routes.at(i);
    std::string line(mod_source_name(r.source));
    line += " (";
    line += signed_depth_text(r.depth);
    if (!r.enabled) line += " \u00b7 bypassed";
    line += ')';
    lines.push_back(std::move(line));
  }
  return lines;
}

RouteList collect_dest_routes(const ModMatrix& routes, std::uint16_t dest) noexcept {
  RouteList list;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    // The source test keeps free slots out of the list for dest 0, the value a cleared slot also
    // holds.
    if (routes[i].source != 0 && routes[i].dest == dest) list.index[list.count++] = static_cast<std::uint8_t>(i);
  }
  return list;
}

// Bypassed routes are included. Passing source 0 lists the free slots.
RouteList collect_matching_indices(const ModMatrix& routes, std::uint8_t source) noexcept {
  RouteList list;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    if (routes[i].source == source) list.index[list.count++] = static_cast<std::uint8_t>(i);
  }
  return list;
}

bool source_connected(const ModMatrix& routes, std::uint8_t source) noexcept {
  for (const ModRouting& r : routes) {
    if (source != 0 && r.source == source && r.enabled) return true;
  }
  return false;
}

std::optional<std::size_t> find_free_route_slot(const ModMatrix& routes) noexcept {
  for (std::size_t i = 0; i < routes.size(); ++i) {
    if (routes[i].source == 0) return i;
  }
  return std::nullopt;
}

// The pair is looked up before a free slot, so a full table that already holds it reports
// kAlreadyPresent, not kTableFull. Neither of those outcomes touches the table or commits.
AddRouteOutcome add_route(GuiState& state, core::EngineMessageSender* sender, std::uint8_t source,
                          std::uint16_t dest) {
  ModMatrix& routes = state.patch.mod_matrix;
  for (const ModRouting& r : routes) {
    if (r.source != 0 && r.source == source && r.dest == dest) return AddRouteOutcome::kAlreadyPresent;
  }
  const std::optional<std::size_t> slot = find_free_route_slot(routes);
  if (!slot) return AddRouteOutcome::kTableFull;
  routes[*slot] = ModRouting{.source = source, .dest = dest, .depth = 0.5f, .enabled = true, .pol = 0};
  commit_routes(state, sender);
  return AddRouteOutcome::kAdded;
}

AddRouteOutcome add_route_or_notice(GuiState& state, core::EngineMessageSender* sender, std::uint8_t source,
                                    std::uint16_t dest) {
  const AddRouteOutcome outcome = add_route(state, sender, source, dest);
  if (outcome == AddRouteOutcome::kTableFull) state.status_text = std::string(kModMatrixFullText);
  return outcome;
}

void clear_route(GuiState& state, std::size_t index) noexcept {
  if (index < state.patch.mod_matrix.size()) state.patch.mod_matrix[index] = ModRouting{};
}

void toggle_route_bypass(GuiState& state, core::EngineMessageSender* sender, std::size_t index) {
  if (index >= state.patch.mod_matrix.size()) return;
  state.patch.mod_matrix[index].enabled = !state.patch.mod_matrix[index].enabled;
  commit_routes(state, sender);
}

// The finite check comes before the clamp and the commit, so a refused depth neither marks the
// sound edited nor sends anything.
bool set_route_depth(GuiState& state, core::EngineMessageSender* sender, std::size_t index, float depth) {
  if (index >= state.patch.mod_matrix.size() || !std::isfinite(depth)) return false;
  state.patch.mod_matrix[index].depth = safe_clamp(depth, -1.0f, 1.0f);
  commit_routes(state, sender);
  return true;
}

void cycle_route_polarity(GuiState& state, core::EngineMessageSender* sender, std::size_t index) {
  if (index >= state.patch.mod_matrix.size()) return;
  ModRouting& r = state.patch.mod_matrix[index];
  r.pol = mod_polarity_next(r.pol);
  commit_routes(state, sender);
}

// The flag is rewritten on every commit: a successful push also settles earlier refused ones,
// since each message carries the whole table.
void commit_routes(GuiState& state, core::EngineMessageSender* sender) {
  mark_edited(state);
  state.routes_unsent = !push_routes(state, sender);
}

// Does not store the mode. A retry reads state.patch.lfo_mode[lfo], so the caller must keep the
// same mode there or a refused push is later resent with another value.
void send_lfo_chaos(GuiState& state, core::EngineMessageSender* sender, std::uint8_t lfo, std::uint8_t mode) {
  if (lfo >= state.lfo_chaos_unsent.size()) return;
  state.lfo_chaos_unsent[lfo] = !push_chaos(sender, lfo, mode);
}

// Sends current state rather than the refused message, and does not mark the sound edited again.
// Without a sender the flags stay set for a later frame.
void resend_unsent_mod_messages(GuiState& state, core::EngineMessageSender* sender) {
  if (!sender) return;
  if (state.routes_unsent) state.routes_unsent = !push_routes(state, sender);
  for (std::uint8_t i = 0; i < state.lfo_chaos_unsent.size(); ++i) {
    if (state.lfo_chaos_unsent[i]) state.lfo_chaos_unsent[i] = !push_chaos(sender, i, state.patch.lfo_mode[i]);
  }
}

bool vel_gain_all_lit(const ModMatrix& routes) noexcept {
  for (std::uint16_t osc = 0; osc < 4; ++osc) {
    bool found = false;
    // The gain destinations lie 12 apart: 0, 12, 24 and 36 for oscillators 0 to 3.
    for (const ModRouting& r : routes) found = found || (r.source == kVelocity && r.dest == osc * 12 && r.enabled);
    if (!found) return false;
  }
  return true;
}

void vel_gain_all_click(GuiState& state, core::EngineMessageSender* sender) {
  ModMatrix& routes = state.patch.mod_matrix;
  if (vel_gain_all_lit(routes)) {
    // Clears every matching slot, so duplicates and bypassed routes go as well; the table is sent
    // once, after the loop.
    for (std::size_t i = 0; i < routes.size(); ++i) {
      const ModRouting& r = routes[i];
      if (r.source == kVelocity && (r.dest == 0 || r.dest == 12 || r.dest == 24 || r.dest == 36)) clear_route(state, i);
    }
    commit_routes(state, sender);
    return;
  }
  for (std::uint16_t osc = 0; osc < 4; ++osc) {
    const std::uint16_t dest = osc * 12;
    bool exists = false;
    // A bypassed route counts as existing, as in add_route, so the pair is never added twice.
    for (const ModRouting& r : routes) exists = exists || (r.source == kVelocity && r.dest == dest);
    if (exists) continue;
    const std::optional<std::size_t> slot = find_free_route_slot(routes);
    // Routes added in earlier passes are already committed, so stopping here leaves nothing unsent
    // by omission.
    if (!slot) return;
    routes[*slot] = ModRouting{.source = kVelocity, .dest = dest, .depth = 0.5f, .enabled = true, .pol = 0};
    commit_routes(state, sender);
  }
}

std::optional<std::uint16_t> page_tab_drop_dest(std::uint8_t page) noexcept {
  if (page <= 2) return static_cast<std::uint16_t>(81 + page);
  if (page >= 4 && page <= 6) return static_cast<std::uint16_t>(80 + page);
  return std::nullopt;
}

// Page 3 breaks the run: pages 0, 1, 2 give sources 1, 2, 3, page 3 gives 7, and pages 4 to 6
// equal their source number.
std::uint8_t page_source(std::uint8_t page) noexcept {
  if (page <= 2) return static_cast<std::uint8_t>(page + 1);
  if (page == 3) return 7;
  if (page <= 6) return static_cast<std::uint8_t>(page);
  return 0;
}

// With y growing downwards, t = 0 is 126 degrees (lower left), 0.5 is 270 (straight up) and 1 is
// 414, that is 54 (lower right). Values outside 0..1 are not clamped here.
float knob_angle(float t) noexcept {
  return 0.7f * std::numbers::pi_v<float> + 1.6f * std::numbers::pi_v<float> * t;
}

// Writes no more points than out can hold and leaves any further elements untouched. segments must
// be at least 1, because it is the divisor.
void arc_points(float from, float to, int segments, ArcPoint centre, float radius, std::span<ArcPoint> out) noexcept {
  const std::size_t n = std::min<std::size_t>(out.size(), static_cast<std::size_t>(segments) + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = safe_clamp(from + static_cast<float>(i) * (to - from) / static_cast<float>(segments), 0.0f, 1.0f);
    const float a = knob_angle(t);
    out[i] = {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
  }
}

// The strict comparison lets the lower ring keep a tie. At distance 21 the gaps to radii 19 and
// 22.2 are 2 and 1.2, so ring 1 wins. A count of 0 also returns 0, so callers must check for an
// empty list first.
std::size_t nearest_ring(float distance, std::size_t count) noexcept {
  std::size_t best = 0;
  float best_gap = std::numeric_limits<float>::infinity();
  for (std::size_t k = 0; k < count; ++k) {
    const float gap = std::fabs(distance - ring_radius(k));
    if (gap < best_gap) {
      best_gap = gap;
      best = k;
    }
  }
  return best;
}

std::size_t nearest_bar(float pointer_y, float top, std::size_t count) noexcept {
  std::size_t best = 0;
  float best_gap = std::numeric_limits<float>::infinity();
  for (std::size_t k = 0; k < count; ++k) {
    // Bars stack upwards, so their y falls as k grows: with top 100 they lie at 97.5, 94.1 and so
    // on, and a pointer at 95 picks bar 1.
    const float gap = std::fabs(pointer_y - (top - bar_lift(k)));
    if (gap < best_gap) {
      best_gap = gap;
      best = k;
    }
  }
  return best;
}

// Dragging up raises the depth: dy = -25 adds 0.2, or 0.024 when fine. Without movement the depth
// comes back exactly as it was, not even clamped.
float dragged_depth(float depth, float dy, bool fine) noexcept {
  float delta = dy * -0.008f;
  if (fine) delta *= 0.12f;
  if (delta == 0.0f) return depth;
  return safe_clamp(depth + delta, -1.0f, 1.0f);
}

}  // namespace qlr
