#pragma once
// The rules of the oscillator links, without a window: the loop walk that refuses a link closing a
// loop, the swing of the plucked threads, a thread's curve between two nodes, and the texts of links,
// frequencies, ratios and the summary lines. [thread-safe]: pure functions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/osc_config.hpp"
#include "tuning/osc_frequency.hpp"

namespace qlr {

struct NexusPoint {
  float x = 0, y = 0;
};

/// The oscillator's leader, when its target names another oscillator 0..3 (a thread exists).
std::optional<std::size_t> thread_leader(const OscSet& oscs, std::size_t osc) noexcept;
/// Its target, read as an unsigned value, is below 4 (a stored self-target included).
bool osc_has_link(const OscConfig& osc) noexcept;
/// It has a link, or splits its own frequency (Bwe).
bool osc_can_open_link_editor(const OscConfig& osc) noexcept;
/// Making oscillator i follow j would close a loop: i is reachable from j along the leaders.
bool link_closes_loop(const OscSet& oscs, std::size_t i, std::size_t j) noexcept;

/// One thread's swing: offset (points) and velocity (points per second).
struct ThreadSpring {
  float offset = 0, velocity = 0;
};
/// One step of a spring of 2.15 Hz with damping 0.14; dt is clamped to 1/240..1/30 s. A spring at rest
/// stays at exactly 0.
void step_thread_spring(ThreadSpring& spring, double dt) noexcept;
/// A pluck at curve parameter t: hardest in the middle, in the direction it swings.
void pluck_thread(ThreadSpring& spring, float t) noexcept;

/// The four control points, the unit normal (bowing toward the view's centre) and the swing.
struct ThreadGeometry {
  NexusPoint p0, p1, p2, p3, n;
  float s = 0;
};
/// The thread from the leader's node centre b to the follower's node centre a (radius 23).
ThreadGeometry thread_geometry(NexusPoint follower, NexusPoint leader, NexusPoint view_centre, float swing) noexcept;
/// The thread's point at t (0 at the leader, 1 at the follower).
NexusPoint thread_point(const ThreadGeometry& g, float t) noexcept;
/// The points i = i0 … i1 at t = i / 30.
std::vector<NexusPoint> thread_curve_points(NexusPoint p0, NexusPoint p1, NexusPoint p2, NexusPoint p3, NexusPoint n,
                                            float s, int i0, int i1);

/// "220.0 ±3.9 Hz", "440.00 Hz", "1000.0 Hz".
std::string nexus_frequency_text(const OscFrequency& f);
/// "dormant", "ratio 3:2", "Δf 7.83 Hz", "× 2.00".
std::string nexus_rule_text(const FollowConfig& follow);
/// The musical name of a ratio, when it has one ("perfect fifth").
std::optional<std::string_view> ratio_interval_name(std::uint32_t num, std::uint32_t den) noexcept;
/// "= 1.5000  ·  perfect fifth".
std::string ratio_value_text(std::uint32_t num, std::uint32_t den);
/// A medallion's glyph: "·", the operation, "3:2" (or "n:m"), "Δ".
std::string nexus_medallion_glyph(const FollowConfig& follow);
/// The hover text of a node.
std::string nexus_node_hover_text(const OscConfig& osc, std::size_t index);
/// "OSC 2 ⟵ OSC 1   ·   ratio 3:2   ·   660.00 Hz".
std::string nexus_summary_line(std::size_t follower, std::size_t leader, const FollowConfig& follow,
                               const OscFrequency& f);
/// The roughness bar's fill colour bytes between teal and orange.
std::array<std::uint8_t, 3> roughness_bar_rgb(std::array<std::uint8_t, 3> teal, std::array<std::uint8_t, 3> orange,
                                             float r) noexcept;

}  // namespace qlr
