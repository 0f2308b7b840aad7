// The modulation vocabulary and the route table's operations, without a window: names, polarity,
// summaries, adding, clearing, bypass, depth, polarity cycling, VEL→GAIN ALL, and what reaches the
// engine (the whole table each time; a refused table is pushed again).

#include "gui/widgets/mod_vocabulary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "../widgets/edit_fixture.hpp"
#include "engine/engine_message.hpp"

namespace qlr {
namespace {

using testing::EditFixture;

// Drains the engine's ring and keeps just the route tables, so a test can check how many tables an
// edit sent and what they held. The route tests edit the patch's matrix through the GUI
// operations, then compare the matrix, the state's flags and the drained messages. Draining
// empties the ring and drops other message kinds, so each call reports what was pushed since the
// last drain. The remaining tests check names, value shaping, texts and overlay geometry on plain
// values.
std::vector<ModMatrix> route_messages(EditFixture& f) {
  std::vector<ModMatrix> out;
  for (auto& m : f.drain()) {
    if (const auto* r = std::get_if<engine::msg::SetModRoutes>(&m)) out.push_back(r->routes);
  }
  return out;
}

TEST(ModVocabulary, NamesColoursAndShaping) {
  struct DestCase {
    std::uint16_t id;
    const char* label;
  };
  // Ids step by 12 per oscillator, and 11 falls in oscillator 1's block without a name of its own.
  // From 87 come sixteen FM/AM pairs, four sources per receiving oscillator, so 102 is the last
  // and 103 falls back to its number.
  for (const DestCase c : {DestCase{0, "Osc 1 \u00b7 Gain"}, {11, "Osc 1 \u00b7 ?"}, {48, "Filter \u00b7 Cutoff"},
                           {86, "ENV 4 \u00b7 Depth"}, {87, "Osc 1 \u00b7 FM/AM \u2190 Osc 1"},
                           {88, "Osc 1 \u00b7 FM/AM \u2190 Osc 2"}, {102, "Osc 4 \u00b7 FM/AM \u2190 Osc 4"},
                           {103, "Dest 103"}, {65535, "Dest 65535"}}) {
    EXPECT_EQ(mod_dest_name(c.id), c.label) << c.id;
  }
  // Valid sources are 1 to 13; the values on both sides of that range show a dash.
  EXPECT_EQ(mod_source_name(0), "\u2014");
  EXPECT_EQ(mod_source_name(14), "\u2014");
  EXPECT_EQ(mod_source_colour(1), (Rgba8{0xE4, 0xBC, 0x5C, 255}));
  EXPECT_EQ(mod_source_colour(13), (Rgba8{0x84, 0xD6, 0xC4, 255}));
  EXPECT_EQ(mod_source_colour(14), palette_colour(14));
  EXPECT_EQ(mod_source_chip_label(8), "VEL");
  EXPECT_EQ(mod_source_chip_label(13), "EXP");
  EXPECT_EQ(mod_source_chip_label(7), "");
  struct ShapeCase {
    std::uint8_t source, pol;
    float in, out;
  };
  // Polarity 1 stretches a 0..1 source to -1..1, so velocity 0.5 becomes 2 * 0.5 - 1 = 0. Polarity
  // 2 squeezes a -1..1 source to 0..1, so keytrack -1 becomes 0. A source already in the asked
  // range passes unchanged, as does any value under the unknown polarity 7. Source 14 is treated
  // as 0..1, hence 0 becomes -1.
  for (const ShapeCase c : {ShapeCase{1, 1, 0.5f, 0.5f}, {8, 1, 0.5f, 0.0f}, {9, 2, -1.0f, 0.0f}, {8, 2, 0.3f, 0.3f},
                            {4, 7, 0.3f, 0.3f}, {14, 1, 0.0f, -1.0f}}) {
    EXPECT_FLOAT_EQ(shape_source_value(c.source, c.pol, c.in), c.out) << int(c.source) << " " << int(c.pol);
  }
}

TEST(ModVocabulary, SummaryLinesAndDepthTexts) {
  ModMatrix m{};
  m[3] = {.source = 2, .dest = 0, .depth = 0.5f, .enabled = true, .pol = 0};
  m[5] = {.source = 8, .dest = 0, .depth = -0.25f, .enabled = false, .pol = 0};
  m[6] = {.source = 9, .dest = 0, .depth = 0.0f, .enabled = false, .pol = 0};
  // The lines must follow this order, not the slot order.
  const std::vector<std::size_t> order{5, 3, 6};
  EXPECT_EQ(route_summary_lines(m, order),
            (std::vector<std::string>{"VELOCITY (-0.25 \u00b7 bypassed)", "LFO 2 (+0.50)",
                                      "KEYTRACK (+0.00 \u00b7 bypassed)"}));
  EXPECT_EQ(signed_depth_text(1.0f), "+1.00");
  // A depth that rounds to zero must show a plus sign, never "-0.00".
  EXPECT_EQ(signed_depth_text(-0.004f), "+0.00");
  EXPECT_EQ(signed_depth_text(-0.256f), "-0.26");
}

TEST(ModRoutes, AddFindsTheLowestFreeSlotAndRefusesDuplicatesAndAFullTable) {
  EditFixture f;
  // This is a reference into the patch, so the checks below see each edit, and direct writes
  // through it send nothing to the engine.
  ModMatrix& m = f.state.patch.mod_matrix;
  m[0] = {.source = 1, .dest = 5, .depth = 0.2f, .enabled = false, .pol = 0};
  m[1] = {.source = 2, .dest = 5, .depth = 0.2f, .enabled = true, .pol = 0};
  // An existing pair, even bypassed: nothing changes, nothing is sent.
  EXPECT_EQ(add_route(f.state, f.sender.get(), 1, 5), AddRouteOutcome::kAlreadyPresent);
  EXPECT_TRUE(route_messages(f).empty());
  EXPECT_FALSE(f.state.patch_changed);
  EXPECT_EQ(add_route(f.state, f.sender.get(), 3, 5), AddRouteOutcome::kAdded);
  EXPECT_EQ(m[2], (ModRouting{.source = 3, .dest = 5, .depth = 0.5f, .enabled = true, .pol = 0}));
  EXPECT_TRUE(f.state.patch_changed && f.state.unsaved_edits && f.state.undo_dirty);
  const std::vector<ModMatrix> sent = route_messages(f);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], m);
  // Full: untouched, not sent, the notice.
  for (std::size_t i = 0; i < m.size(); ++i) {
    // Each filler route gets its own destination from 200 up, so the refusal that follows comes
    // from the full table and not from a duplicate.
    if (m[i].source == 0) m[i] = {.source = 10, .dest = static_cast<std::uint16_t>(200 + i), .depth = 0.1f};
  }
  const ModMatrix full = m;
  EXPECT_EQ(add_route_or_notice(f.state, f.sender.get(), 4, 0), AddRouteOutcome::kTableFull);
  EXPECT_EQ(m, full);
  EXPECT_TRUE(route_messages(f).empty());
  EXPECT_EQ(f.state.status_text, std::string(kModMatrixFullText));
  // One cleared slot takes the next add.
  clear_route(f.state, 40);
  EXPECT_EQ(m[40], ModRouting{});
  // Slot 40 is the only free one, so the next add has to land there.
  EXPECT_EQ(find_free_route_slot(m), 40u);
  EXPECT_EQ(add_route(f.state, f.sender.get(), 4, 0), AddRouteOutcome::kAdded);
  EXPECT_EQ(m[40].source, 4);
}

TEST(ModRoutes, BypassDepthAndPolarityEditOneRouteAndCommit) {
  EditFixture f;
  ModMatrix& m = f.state.patch.mod_matrix;
  m[7] = {.source = 8, .dest = 13, .depth = 0.5f, .enabled = true, .pol = 0};
  toggle_route_bypass(f.state, f.sender.get(), 7);
  EXPECT_FALSE(m[7].enabled);
  EXPECT_EQ(m[7].depth, 0.5f);
  // A finite depth out of range is clamped and still counts as accepted: 5.0 becomes 1.0.
  EXPECT_TRUE(set_route_depth(f.state, f.sender.get(), 7, 5.0f));
  EXPECT_EQ(m[7].depth, 1.0f);
  // Not a number: refused, the old depth stays, nothing is sent.
  route_messages(f);
  for (const float bad : {std::nanf(""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
    EXPECT_FALSE(set_route_depth(f.state, f.sender.get(), 7, bad));
  }
  EXPECT_EQ(m[7].depth, 1.0f);
  EXPECT_TRUE(route_messages(f).empty());
  for (const std::uint8_t start : {0, 1, 2}) {
    m[7].pol = start;
    // There are three polarities, so three steps lead back to the start.
    for (int i = 0; i < 3; ++i) cycle_route_polarity(f.state, f.sender.get(), 7);
    EXPECT_EQ(m[7].pol, start);
  }
  // A polarity outside 0..2 must come back into range with one step.
  m[7].pol = 3;
  cycle_route_polarity(f.state, f.sender.get(), 7);
  EXPECT_EQ(m[7].pol, 1);
  // Three starts of three steps plus the last one give 10 tables; the refused depths added none.
  EXPECT_EQ(route_messages(f).size(), 10u);
}

TEST(ModRoutes, ARefusedTableIsPushedAgainUntilTaken) {
  EditFixture f;
  // Fill the ring so that the next push is refused.
  while (f.engine->message_ring->try_push(engine::msg::ClearKey{1})) {
  }
  // The route counts as added although the push fails: the patch holds it, and the flag remembers
  // that the engine still lacks it.
  EXPECT_EQ(add_route(f.state, f.sender.get(), 1, 0), AddRouteOutcome::kAdded);
  send_lfo_chaos(f.state, f.sender.get(), 2, 3);
  f.state.patch.lfo_mode[2] = 3;
  EXPECT_TRUE(f.state.routes_unsent);
  EXPECT_TRUE(f.state.lfo_chaos_unsent[2]);
  resend_unsent_mod_messages(f.state, f.sender.get());  // still full
  EXPECT_TRUE(f.state.routes_unsent);
  // Draining makes room and also throws away the filler messages, so the next drain holds nothing
  // but the resent ones.
  f.drain();
  resend_unsent_mod_messages(f.state, f.sender.get());
  EXPECT_FALSE(f.state.routes_unsent);
  EXPECT_FALSE(f.state.lfo_chaos_unsent[2]);
  const std::vector<engine::EngineMessage> sent = f.drain();
  ASSERT_EQ(sent.size(), 2u);
  // The table goes out before the LFO mode, and it is the patch's current one.
  EXPECT_EQ(std::get<engine::msg::SetModRoutes>(sent[0]).routes, f.state.patch.mod_matrix);
  EXPECT_EQ(std::get<engine::msg::SetLfoChaos>(sent[1]).lfo, 2);
  EXPECT_EQ(std::get<engine::msg::SetLfoChaos>(sent[1]).mode, 3);
  // Once both messages are taken the flags are clear, so another call sends nothing.
  resend_unsent_mod_messages(f.state, f.sender.get());
  EXPECT_TRUE(f.drain().empty());
}

TEST(ModRoutes, VelGainAllAddsTheMissingRoutesAndClearsThemAll) {
  EditFixture f;
  ModMatrix& m = f.state.patch.mod_matrix;
  vel_gain_all_click(f.state, f.sender.get());
  EXPECT_TRUE(vel_gain_all_lit(m));
  for (std::uint16_t i = 0; i < 4; ++i) EXPECT_EQ(m[i], (ModRouting{8, static_cast<std::uint16_t>(i * 12), 0.5f, true, 0}));
  // Each of the four adds sends a whole table of its own, while the clearing click below sends a
  // single one.
  EXPECT_EQ(route_messages(f).size(), 4u);
  vel_gain_all_click(f.state, f.sender.get());
  EXPECT_EQ(m, ModMatrix{});
  EXPECT_EQ(route_messages(f).size(), 1u);
  // A bypassed one stays bypassed: three added, still unlit.
  m[9] = {8, 12, 0.3f, false, 0};
  // The bypassed route to 12 counts as present, so only 0, 24 and 36 are added. The button stays
  // unlit because lighting needs all four routes enabled.
  vel_gain_all_click(f.state, f.sender.get());
  EXPECT_FALSE(vel_gain_all_lit(m));
  EXPECT_FALSE(m[9].enabled);
  EXPECT_EQ(collect_matching_indices(m, 8).count, 4u);
  // Only two free slots: the first two oscillators that lack one, then a silent stop.
  m = ModMatrix{};
  // Filling 62 slots leaves 62 and 63 free. The destinations from 300 up cannot be mistaken for
  // gain routes.
  for (std::size_t i = 0; i < 62; ++i) m[i] = {10, static_cast<std::uint16_t>(300 + i), 0.1f, true, 0};
  f.state.status_text.reset();
  vel_gain_all_click(f.state, f.sender.get());
  EXPECT_EQ(m[62].dest, 0);
  EXPECT_EQ(m[63].dest, 12);
  // Unlike add_route_or_notice, this click leaves no status text when the table runs full.
  EXPECT_FALSE(f.state.status_text);
}

TEST(ModRoutes, ListsTabsAndOverlayGeometry) {
  ModMatrix m{};
  m[2] = {1, 4, 0.3f, true, 0};
  m[9] = {1, 4, 0.3f, false, 0};
  m[11] = {3, 4, 0.3f, true, 0};
  m[12] = {3, 7, 0.3f, false, 0};
  const RouteList to4 = collect_dest_routes(m, 4);
  // Bypassed routes are listed too, in slot order.
  EXPECT_EQ(std::vector<std::uint8_t>(to4.items().begin(), to4.items().end()), (std::vector<std::uint8_t>{2, 9, 11}));
  EXPECT_EQ(collect_matching_indices(m, 3).count, 2u);
  EXPECT_TRUE(source_connected(m, 1));
  m[2].enabled = false;
  // Slot 9 still holds source 1 but is bypassed, and a source counts as connected only through an
  // enabled route.
  EXPECT_FALSE(source_connected(m, 1));
  EXPECT_EQ(page_tab_drop_dest(0), 81);
  EXPECT_EQ(page_tab_drop_dest(2), 83);
  // Page 3 is the first envelope, which has no depth destination, so its tab takes no drop.
  EXPECT_EQ(page_tab_drop_dest(3), std::nullopt);
  EXPECT_EQ(page_tab_drop_dest(5), 85);
  EXPECT_EQ(page_tab_drop_dest(7), std::nullopt);
  EXPECT_EQ(page_source(3), 7);
  // Sources do not follow page order: page 3 is source 7, yet page 6 is source 6.
  EXPECT_EQ(page_source(6), 6);
  // Rings 19, 22.2, 25.4; an exact tie between 0 and 1 picks 0.
  EXPECT_FLOAT_EQ(ring_radius(2), 25.4f);
  // 20.6 lies midway between 19 and 22.2, and the lower index wins the tie.
  EXPECT_EQ(nearest_ring(20.6f, 3), 0u);
  EXPECT_EQ(nearest_ring(23.0f, 3), 1u);
  EXPECT_EQ(nearest_bar(100 - 9.3f, 100, 3), 2u);
  // Depth drag: 125 pt up cross 1.0; 0.95 up 20 pt clamps to 1; with the command modifier 20 pt add 0.0192.
  EXPECT_FLOAT_EQ(dragged_depth(0.5f, -25, false), 0.7f);
  EXPECT_FLOAT_EQ(dragged_depth(0.95f, -20, false), 1.0f);
  EXPECT_NEAR(dragged_depth(0.0f, -20, true), 0.0192f, 1e-6f);
  // The arc of 0.25 + 0.5 on radius 19: from 0.7π + 0.4π to 0.7π + 1.2π.
  std::array<ArcPoint, 17> pts{};
  // 16 segments need 17 points. The whole scale spans 1.6π from 0.7π, so 0.25 lands at 0.7π + 0.25
  // * 1.6π = 1.1π and 0.75 at 1.9π.
  arc_points(0.25f, 0.75f, 16, {0, 0}, 19, pts);
  const float pi = 3.14159265f;
  EXPECT_NEAR(pts.front().x, 19 * std::cos(1.1f * pi), 1e-4f);
  EXPECT_NEAR(pts.back().y, 19 * std::sin(1.9f * pi), 1e-4f);
  // Value 0.9 + 0.5: the arc stops at the end of the scale.
  arc_points(0.9f, 1.4f, 16, {0, 0}, 19, pts);
  EXPECT_NEAR(pts.back().x, 19 * std::cos(2.3f * pi), 1e-4f);
}

}  // namespace
}  // namespace qlr
