// The oscillator links' rules without a window (loop walk, springs, the thread curve, texts) and the
// FM/AM chips' toggle table.

#include <gtest/gtest.h>

#include <cmath>

#include "gui/modfx/nexus_rules.hpp"
#include "gui/sound/fm_am_slots.hpp"

namespace qlr {
namespace {

// Checks the link rules as plain functions on values, with no window or engine involved. The
// helper builds an oscillator set from (follower, leader) pairs, so each loop case reads as a
// small graph that the loop walk has to follow. The other tests feed literal geometry, spring
// steps, follow settings and chip modes to their functions and compare the results.
OscSet chain(std::initializer_list<std::pair<int, int>> links) {
  OscSet oscs{};
  // A target of -1 means no leader, so only the listed pairs form links.
  for (OscConfig& o : oscs) o.follow.target = -1;
  for (const auto& [follower, leader] : links) {
    oscs[static_cast<std::size_t>(follower)].follow.target = leader;
    oscs[static_cast<std::size_t>(follower)].follow.mode = FollowMode::kRatio;
  }
  return oscs;
}

TEST(LinkRules, TheLoopWalkRefusesExactlyTheLinksThatCloseALoop) {
  struct Case {
    OscSet oscs;
    std::size_t i, j;
    bool loop;
  };
  // Indices 0..3 are OSC 1..4.
  const OscSet two = chain({{1, 0}, {2, 1}});
  const OscSet all = chain({{1, 0}, {2, 1}, {3, 2}});
  // OSC 2 and OSC 3 already follow each other here. A walk from either one never reaches OSC 1, so
  // it has to end by itself and answer false instead of circling.
  const OscSet stored_loop = chain({{1, 2}, {2, 1}});
  // Each case asks whether i may start to follow j. With `two`, 0 onto 2 walks 2, 1, 0 and meets
  // the follower again, so it closes a loop; 2 onto 0 ends at once because 0 has no leader.
  for (const Case& c : {Case{two, 0, 2, true}, Case{two, 0, 1, true}, Case{two, 2, 0, false}, Case{all, 0, 3, true},
                        Case{all, 0, 1, true}, Case{all, 3, 0, false}, Case{stored_loop, 0, 1, false},
                        Case{stored_loop, 0, 2, false}, Case{chain({}), 1, 0, false}}) {
    EXPECT_EQ(link_closes_loop(c.oscs, c.i, c.j), c.loop) << c.i << " -> " << c.j;
  }
  OscSet self = chain({});
  // An oscillator that targets itself still counts as linked but has no leader to draw a thread
  // to.
  self[2].follow.target = 2;
  EXPECT_FALSE(thread_leader(self, 2));
  EXPECT_TRUE(osc_has_link(self[2]));
  // Target 7 is outside indices 0..3 and counts as no link.
  self[1].follow.target = 7;
  EXPECT_FALSE(osc_has_link(self[1]));
  self[3].follow.mode = FollowMode::kBwe;
  EXPECT_TRUE(osc_can_open_link_editor(self[3]));
}

TEST(LinkRules, ThreadCurveSpringsAndPluck) {
  const ThreadGeometry g = thread_geometry({300, 100}, {100, 100}, {200, 200}, 12.0f);
  // The ends sit 23 points from the node centres: 100 + 23 on the leader's side and 300 - 23 on
  // the follower's.
  EXPECT_FLOAT_EQ(g.p0.x, 123);
  EXPECT_FLOAT_EQ(g.p3.x, 277);
  EXPECT_GT(g.n.y, 0);  // bows toward the view's centre
  const auto pts = thread_curve_points(g.p0, g.p1, g.p2, g.p3, g.n, g.s, 0, 30);
  ASSERT_EQ(pts.size(), 31u);
  EXPECT_NEAR(pts.front().x, g.p0.x, 1e-3f);
  EXPECT_NEAR(pts.front().y, g.p0.y, 1e-3f);
  EXPECT_NEAR(pts.back().x, g.p3.x, 1e-3f);
  EXPECT_NEAR(pts.back().y, g.p3.y, 1e-3f);
  EXPECT_TRUE(thread_curve_points(g.p0, g.p1, g.p2, g.p3, g.n, g.s, 5, 4).empty());
  // The spring rests at exactly 0, swings after a pluck and settles back to exactly 0.
  ThreadSpring s;
  step_thread_spring(s, 1.0 / 60);
  EXPECT_EQ(s.offset, 0.0f);
  pluck_thread(s, 0.5f);
  EXPECT_FLOAT_EQ(s.velocity, 165.0f);
  pluck_thread(s, 0.0f);
  // Plucks add up: the second one, at position 0, adds 15 % of 165 to the velocity already there.
  EXPECT_FLOAT_EQ(s.velocity, 165.0f + 0.15f * 165.0f);
  float peak = 0;
  // 1800 steps of 1/60 s make 30 s, long enough for the swing to die out completely.
  for (int i = 0; i < 60 * 30; ++i) {
    step_thread_spring(s, 1.0 / 60);
    peak = std::max(peak, std::fabs(s.offset));
  }
  EXPECT_GT(peak, 5.0f);
  EXPECT_LE(peak, 20.0f);
  EXPECT_EQ(s.offset, 0.0f);
  EXPECT_EQ(s.velocity, 0.0f);
}

TEST(LinkRules, Texts) {
  EXPECT_EQ(nexus_frequency_text({999.994, 0}), "999.99 Hz");
  EXPECT_EQ(nexus_frequency_text({1000.0, 0}), "1000.0 Hz");
  EXPECT_EQ(nexus_frequency_text({220.0, 3.9}), "220.0 \u00b13.9 Hz");
  FollowConfig f;
  EXPECT_EQ(nexus_rule_text(f), "dormant");
  f.mode = FollowMode::kRatio;
  f.ratio_num = 3;
  f.ratio_den = 2;
  EXPECT_EQ(nexus_rule_text(f), "ratio 3:2");
  EXPECT_EQ(nexus_medallion_glyph(f), "3:2");
  f.ratio_num = 128;
  EXPECT_EQ(nexus_medallion_glyph(f), "n:m");
  f.mode = FollowMode::kMath;
  f.math_op = MathOp::kSub;
  f.math_constant = 2;
  EXPECT_EQ(nexus_rule_text(f), "\u2212 2.00");
  f.mode = FollowMode::kBwe;
  f.bwe_delta_hz = 7.83f;
  EXPECT_EQ(nexus_rule_text(f), "\u0394f 7.83 Hz");
  EXPECT_EQ(ratio_value_text(3, 2), "= 1.5000  \u00b7  perfect fifth");
  // The interval is named from the ratio as written: 6:4 equals 3:2 in value but gets no name.
  EXPECT_EQ(ratio_value_text(6, 4), "= 1.5000");
  EXPECT_EQ(ratio_value_text(7, 4), "= 1.7500");
  EXPECT_EQ(ratio_interval_name(16, 15), "minor second");
  FollowConfig ratio;
  ratio.mode = FollowMode::kRatio;
  ratio.ratio_num = 3;
  ratio.ratio_den = 2;
  EXPECT_EQ(nexus_summary_line(1, 0, ratio, {392.4, 0}), "OSC 2 \u27f5 OSC 1   \u00b7   ratio 3:2   \u00b7   392.40 Hz");
  EXPECT_EQ(roughness_bar_rgb({0, 100, 200}, {200, 100, 0}, 0.5f), (std::array<std::uint8_t, 3>{100, 100, 100}));
}

TEST(FmAm, TheChipsFlipTheirOwnHalf) {
  struct Case {
    std::uint8_t mode, fm, am;
  };
  // The FM chip swaps 0 with 3 and 1 with 2, the AM chip 0 with 2 and 1 with 3, so a second click
  // undoes the first. The out-of-range 7 behaves like 3.
  for (const Case c : {Case{0, 3, 2}, {1, 2, 3}, {2, 1, 0}, {3, 0, 1}, {7, 0, 1}}) {
    EXPECT_EQ(fm_am_next_mode(c.mode, true), c.fm) << int(c.mode);
    EXPECT_EQ(fm_am_next_mode(c.mode, false), c.am) << int(c.mode);
  }
  // Destinations run four per receiving oscillator from 87: 87 + 1 * 4 + 3 = 94.
  EXPECT_EQ(fm_am_dest(1, 3), 94);
}

}  // namespace
}  // namespace qlr
