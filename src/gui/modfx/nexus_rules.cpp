/*
 * Works out, without drawing anything, which oscillator links exist and which are allowed, how a
 * thread swings and where its curve runs, and how links read as text. The geometry takes two
 * steps: thread_geometry turns two node centres into control points, a normal and a swing, and
 * thread_point evaluates those at a given t. The spring state belongs to the caller, who steps it,
 * plucks it and passes its offset in as the swing. A stored target may be out of range, so the
 * link functions check it before they index with it.
 */
#include "gui/modfx/nexus_rules.hpp"

#include <cmath>
#include <numbers>

#include "common/number_text.hpp"
#include "common/numeric.hpp"

namespace qlr {

namespace {

// Threads start and end at this distance from the node centres, so they meet the node's edge and
// not its middle.
constexpr float kNodeRadius = 23.0f;

NexusPoint add(NexusPoint a, NexusPoint b) { return {a.x + b.x, a.y + b.y}; }
NexusPoint sub(NexusPoint a, NexusPoint b) { return {a.x - b.x, a.y - b.y}; }
NexusPoint mul(NexusPoint a, float f) { return {a.x * f, a.y * f}; }
float length(NexusPoint a) { return std::hypot(a.x, a.y); }

}  // namespace

// A negative target, one above 3 and the oscillator itself all give no leader, so a returned index
// can be used directly.
std::optional<std::size_t> thread_leader(const OscSet& oscs, std::size_t osc) noexcept {
  const std::int32_t t = oscs[osc].follow.target;
  if (t < 0 || t > 3 || static_cast<std::size_t>(t) == osc) return std::nullopt;
  return static_cast<std::size_t>(t);
}

// The cast makes one comparison enough: -1 becomes 4294967295 and fails it, just as 4 does.
bool osc_has_link(const OscConfig& osc) noexcept { return static_cast<std::uint32_t>(osc.follow.target) < 4; }

bool osc_can_open_link_editor(const OscConfig& osc) noexcept {
  return osc_has_link(osc) || osc.follow.mode == FollowMode::kBwe;
}

// Walks from j along the stored targets until it meets i or runs out. If oscillator 0 already
// follows 1, asking for 1 to follow 0 starts at 0, steps to 1, which is i, and returns true. With
// i equal to j it returns true at once.
bool link_closes_loop(const OscSet& oscs, std::size_t i, std::size_t j) noexcept {
  std::array<bool, OSC_COUNT> visited{};
  // Must come before visited is written, since j indexes it.
  if (j > 3) return false;
  visited[j] = true;
  std::uint32_t r = static_cast<std::uint32_t>(j);
  for (;;) {
    if (r == i) return true;
    r = static_cast<std::uint32_t>(oscs[r].follow.target);
    if (r > 3) return false;
    // Ends the walk when the stored links already form a loop that does not contain i; without it
    // the walk would go round for ever.
    if (visited[r]) return false;
    visited[r] = true;
  }
}

void step_thread_spring(ThreadSpring& s, double dt) noexcept {
  if (std::fabs(s.offset) <= 0.001f && std::fabs(s.velocity) <= 0.001f) return;
  // After a long pause between frames the spring moves on by 1/30 s at most, which keeps the
  // integration from blowing up.
  const float step = static_cast<float>(safe_clamp(dt, 1.0 / 240.0, 1.0 / 30.0));
  // The factors follow from w = 2π × 2.15 = 13.509: w² is 182.489, and 2 × 0.14 × w is 3.7825. The
  // velocity is updated before the offset uses it, which keeps the swing stable at these steps.
  s.velocity += (-182.489f * s.offset - 3.7824779f * s.velocity) * step;
  s.offset = safe_clamp(s.offset + s.velocity * step, -20.0f, 20.0f);
  // Snaps to exactly 0, so that a caller may compare with 0 to see that the thread is at rest.
  if (std::fabs(s.velocity) < 0.001f && std::fabs(s.offset) < 0.001f) s = {};
}

void pluck_thread(ThreadSpring& s, float t) noexcept {
  // Above a speed of 8 the pluck pushes the way the thread already moves and so adds to the swing;
  // slower threads are pushed in the positive direction.
  const float sign = std::fabs(s.velocity) > 8.0f ? (s.velocity < 0 ? -1.0f : 1.0f) : 1.0f;
  // From rest, a pluck at t = 0.5 gives a velocity of 165 and one at an end gives 0.15 × 165 =
  // 24.75. Repeated plucks stop adding at 260.
  s.velocity = safe_clamp(
      s.velocity + std::max(std::sin(std::numbers::pi_v<float> * t), 0.15f) * 165.0f * sign, -260.0f, 260.0f);
}

// a is the follower and b the leader, but the curve runs from b to a: p0 lies on the leader's edge
// and p3 on the follower's.
ThreadGeometry thread_geometry(NexusPoint a, NexusPoint b, NexusPoint c, float swing) noexcept {
  ThreadGeometry g;
  const NexusPoint ab = sub(a, b);
  // The floor avoids a division by zero when both centres coincide.
  const float len = std::max(length(ab), 1e-6f);
  const NexusPoint u = mul(ab, 1.0f / len);
  g.p3 = sub(a, mul(u, kNodeRadius));
  g.p0 = add(b, mul(u, kNodeRadius));
  const NexusPoint d = sub(g.p3, g.p0);
  const float dl = std::max(length(d), 1e-6f);
  g.n = {-d.y / dl, d.x / dl};
  const NexusPoint mid = add(g.p0, mul(d, 0.5f));
  // Turns the normal round when it points away from c, so both the sag and a positive swing go
  // toward c.
  if (g.n.x * (c.x - mid.x) + g.n.y * (c.y - mid.y) < 0) g.n = mul(g.n, -1.0f);
  // The sag is 14% of the length within limits: 100 points give 14, while anything beyond about
  // 157 stays at 22.
  const float sag = safe_clamp(0.14f * dl, 8.0f, 22.0f);
  g.p1 = add(add(g.p0, mul(d, 0.33f)), mul(g.n, sag));
  g.p2 = add(add(g.p0, mul(d, 0.66f)), mul(g.n, sag));
  g.s = swing;
  return g;
}

// A cubic Bézier curve plus a sideways push along the normal. The push is scaled by sin(πt), which
// is 0 at both ends, so a swinging thread stays attached to its nodes.
NexusPoint thread_point(const ThreadGeometry& g, float t) noexcept {
  const float u = 1.0f - t;
  const float b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
  const float bend = g.s * std::sin(std::numbers::pi_v<float> * t);
  return {b0 * g.p0.x + b1 * g.p1.x + b2 * g.p2.x + b3 * g.p3.x + g.n.x * bend,
          b0 * g.p0.y + b1 * g.p1.y + b2 * g.p2.y + b3 * g.p3.y + g.n.y * bend};
}

std::vector<NexusPoint> thread_curve_points(NexusPoint p0, NexusPoint p1, NexusPoint p2, NexusPoint p3,
                                            NexusPoint n, float s, int i0, int i1) {
  std::vector<NexusPoint> out;
  // A reversed range gives an empty list; otherwise both ends are included, so 0 to 30 yields 31
  // points.
  if (i1 < i0) return out;
  const ThreadGeometry g{p0, p1, p2, p3, n, s};
  out.reserve(static_cast<std::size_t>(i1 - i0 + 1));
  for (int i = i0; i <= i1; ++i) out.push_back(thread_point(g, static_cast<float>(i) / 30.0f));
  return out;
}

std::string nexus_frequency_text(const OscFrequency& f) {
  if (f.beat_offset_hz > 0) return fixed_text(f.hz, 1) + " \u00b1" + fixed_text(f.beat_offset_hz, 1) + " Hz";
  // The text is checked as well as the number: 999.996 is below 1000 but would read 1000.00, so it
  // falls through to the form with one decimal.
  if (f.hz < 1000.0 && fixed_text(f.hz, 2) != "1000.00") return fixed_text(f.hz, 2) + " Hz";
  return fixed_text(f.hz, 1) + " Hz";
}

std::string nexus_rule_text(const FollowConfig& f) {
  switch (f.mode) {
    case FollowMode::kNone:
      return "dormant";
    case FollowMode::kRatio: {
      std::string out = "ratio ";
      append_integer(out, f.ratio_num);
      out += ':';
      append_integer(out, f.ratio_den);
      return out;
    }
    case FollowMode::kBwe:
      return "\u0394f " + fixed_text(f.bwe_delta_hz, 2) + " Hz";
    case FollowMode::kMath: {
      static constexpr std::array<std::string_view, 4> kOps{"+", "\u2212", "\u00d7", "\u00f7"};
      // An operation outside the four shows as plus instead of reading past the table.
      const auto op = static_cast<std::size_t>(f.math_op);
      return std::string(kOps[op < 4 ? op : 0]) + " " + fixed_text(f.math_constant, 2);
    }
  }
  return "dormant";
}

// Matches the numbers as given, without reducing them: 2:1 is an octave, while 4:2 has no name.
std::optional<std::string_view> ratio_interval_name(std::uint32_t num, std::uint32_t den) noexcept {
  struct Named {
    std::uint32_t n, d;
    std::string_view name;
  };
  static constexpr std::array<Named, 15> kNames{{{1, 1, "unison"},
                                                 {1, 2, "octave below"},
                                                 {2, 1, "octave"},
                                                 {2, 3, "fifth below"},
                                                 {3, 2, "perfect fifth"},
                                                 {3, 4, "fourth below"},
                                                 {4, 3, "perfect fourth"},
                                                 {5, 4, "major third"},
                                                 {5, 3, "major sixth"},
                                                 {6, 5, "minor third"},
                                                 {8, 5, "minor sixth"},
                                                 {9, 8, "major second"},
                                                 {16, 15, "minor second"},
                                                 {16, 9, "minor seventh"},
                                                 {15, 8, "major seventh"}}};
  for (const Named& n : kNames) {
    if (n.n == num && n.d == den) return n.name;
  }
  return std::nullopt;
}

std::string ratio_value_text(std::uint32_t num, std::uint32_t den) {
  // A denominator of 0 is read as 1 to avoid the division by zero.
  std::string out = "= " + fixed_text(static_cast<double>(num) / static_cast<double>(den == 0 ? 1 : den), 4);
  if (const auto name = ratio_interval_name(num, den)) {
    out += "  \u00b7  ";
    out += *name;
  }
  return out;
}

std::string nexus_medallion_glyph(const FollowConfig& f) {
  switch (f.mode) {
    case FollowMode::kMath: {
      static constexpr std::array<std::string_view, 4> kOps{"+", "\u2212", "\u00d7", "\u00f7"};
      const auto op = static_cast<std::size_t>(f.math_op);
      return std::string(kOps[op < 4 ? op : 0]);
    }
    case FollowMode::kRatio: {
      // Three-digit parts would not fit the medallion, so a placeholder stands for them; 99:99 is
      // the longest ratio written out.
      if (f.ratio_num >= 100 || f.ratio_den >= 100) return "n:m";
      std::string out;
      append_integer(out, f.ratio_num);
      out += ':';
      append_integer(out, f.ratio_den);
      return out;
    }
    case FollowMode::kBwe:
      return "\u0394";
    default:
      return "\u00b7";
  }
}

std::string nexus_node_hover_text(const OscConfig& osc, std::size_t index) {
  std::string out = "OSC ";
  append_integer(out, index + 1);
  if (osc.follow.mode == FollowMode::kNone || osc.follow.target < 0) {
    out += " \u2014 free. Drag a thread to another oscillator to follow its frequency.";
  } else {
    out += " \u2014 click it to open its link and shape the bond.";
  }
  return out;
}

// Both indices count from 0 and are printed from 1. The caller must pass the frequency of the
// follower, not the leader.
std::string nexus_summary_line(std::size_t follower, std::size_t leader, const FollowConfig& follow,
                               const OscFrequency& f) {
  std::string out = "OSC ";
  append_integer(out, follower + 1);
  out += " \u27f5 OSC ";
  append_integer(out, leader + 1);
  out += "   \u00b7   ";
  out += nexus_rule_text(follow);
  out += "   \u00b7   ";
  out += nexus_frequency_text(f);
  return out;
}

std::array<std::uint8_t, 3> roughness_bar_rgb(std::array<std::uint8_t, 3> teal,
                                              std::array<std::uint8_t, 3> orange, float r) noexcept {
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    // Plain interpolation per channel: going from 100 to 200 with r at 0.25 gives 125. The clamp
    // keeps an r outside 0..1 within a byte.
    const float v =
        static_cast<float>(teal[i]) + (static_cast<float>(orange[i]) - static_cast<float>(teal[i])) * r;
    out[i] = saturating_cast<std::uint8_t>(safe_clamp(v, 0.0f, 255.0f));
  }
  return out;
}

}  // namespace qlr
