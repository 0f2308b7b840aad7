// The tuning room's rules without a window: the split and its label, keys typed into the key fields,
// the root line, the split apply on the working patch and the messages it sends, and browsing the
// scale database by text and sector.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

#include "core/engine_messages.hpp"
#include "engine/synth_engine.hpp"
#include "gui/tuning/room_apply.hpp"
#include "gui/tuning/tuning_room.hpp"
#include "tuning/scale_db.hpp"

namespace qlr {
namespace {

std::size_t entry_named(std::string_view name) {
  const auto& db = scale_database();
  for (std::size_t i = 0; i < db.size(); ++i) {
    if (db[i].name == name) return i;
  }
  ADD_FAILURE() << "no entry " << name;
  return 0;
}

/// The SetOscTable messages waiting in the engine's ring, by oscillator, in order.
std::vector<engine::msg::SetOscTable> sent_tables(engine::SynthEngine& e) {
  std::vector<engine::msg::SetOscTable> out;
  engine::EngineMessage m;
  while (e.message_ring->try_pop(m)) {
    if (auto* t = std::get_if<engine::msg::SetOscTable>(&m)) out.push_back(*t);
  }
  return out;
}

TEST(TuningRoom, SplitLabelsAndTypedKeys) {
  EXPECT_EQ(split_label("Pythagorean", key_span(72, 60)), "Pythagorean \u00b7 60\u201372");
  EXPECT_EQ(split_label("Pythagorean", key_span(60, 60)), "Pythagorean \u00b7 60\u201360");
  EXPECT_EQ(split_label("Pythagorean", key_span(127, 0)), "Pythagorean") << "either order is the whole keyboard";

  struct Case {
    const char* text;
    std::optional<std::uint8_t> key;
  };
  const Case cases[] = {
      {"72", 72},   {" 60\t", 60}, {"+5", 5},  {"60.4", 60},  {"60.5", 61},      {"127.6", 127},
      {"300", 127}, {"-3", 0},     {"1e2", 100}, {"", std::nullopt}, {"abc", std::nullopt},
      {"72,5", std::nullopt},      {"nan", std::nullopt}, {"inf", std::nullopt}, {"1e999", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_typed_key(c.text), c.key) << '"' << c.text << '"';
}

TEST(TuningRoom, RootLineIsAbsoluteExactlyForTheFrequencyLists) {
  const auto& db = scale_database();
  ASSERT_EQ(db.size(), 30u);
  for (std::size_t i = 0; i < db.size(); ++i) {
    const std::string line = room_root_line(db[i], 57, 220.5);
    if (i >= 15 && i <= 28) {
      EXPECT_EQ(line, "root key 57 \u2014 absolute set: the Hz ARE the point (root Hz ignored)") << i;
    } else {
      EXPECT_EQ(line, "root: key 57 \u00b7 220.50 Hz (set in TABVL\u00c6)") << i;
    }
  }
  EXPECT_EQ(db[29].name, "Pythagorean @ 432");
}

/// A working patch with its own tables, and an engine ring the apply feeds.
struct ApplyFixture {
  GuiState state;
  std::unique_ptr<engine::SynthEngine> engine = engine::synth_engine_new();
  core::EngineMessageSender sender{*engine};
  ApplyFixture() {
    // Earlier applies left every oscillator a table of its own: key k at 100 × (osc + 1) + k Hz.
    for (std::size_t o = 0; o < OSC_COUNT; ++o) {
      for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) state.patch.tuning[o][k] = 100.0 * (o + 1) + k;
      state.patch.tuning_label[o] = "earlier";
    }
  }
};

TEST(TuningRoom, SplitApplyMergesOverEachOscillatorsOwnTable) {
  ApplyFixture f;
  f.state.tuning_key_low = 72;  // the two ends in either order
  f.state.tuning_key_high = 60;
  f.state.tuning_osc_mask = 0b0101;
  const ScaleEntry& pythagorean = scale_database()[entry_named("Pythagorean")];
  apply_entry_to_oscillators(f.state, &f.sender, pythagorean);

  const std::vector<engine::msg::SetOscTable> sent = sent_tables(*f.engine);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].osc, 0u);
  EXPECT_EQ(sent[1].osc, 2u);
  for (const auto& m : sent) {
    const KeyTable& t = f.state.patch.tuning[m.osc];
    EXPECT_EQ(m.table, t) << "the engine gets the merged table";
    EXPECT_NEAR(t[60], 256.0, 1e-9);
    EXPECT_NEAR(t[72], 512.0, 1e-9);
    EXPECT_NEAR(t[67], 384.0, 1e-9);
    EXPECT_EQ(t[59], 100.0 * (m.osc + 1) + 59) << "below the split: the oscillator's own key";
    EXPECT_EQ(t[73], 100.0 * (m.osc + 1) + 73) << "above the split";
    EXPECT_EQ(f.state.patch.tuning_label[m.osc], "Pythagorean \u00b7 60\u201372");
  }
  EXPECT_EQ(f.state.patch.tuning[1][65], 200.0 + 65) << "oscillator 2 is not targeted";
  EXPECT_EQ(f.state.patch.tuning_label[1], "earlier");
  EXPECT_TRUE(f.state.patch_changed && f.state.undo_dirty && f.state.unsaved_edits);

  // A one-key split changes that key alone.
  ApplyFixture g;
  g.state.tuning_key_low = g.state.tuning_key_high = 60;
  g.state.tuning_osc_mask = 0b0010;
  apply_entry_to_oscillators(g.state, &g.sender, pythagorean);
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) {
    EXPECT_EQ(g.state.patch.tuning[1][k], k == 60 ? 256.0 : 200.0 + k) << k;
  }
}

TEST(TuningRoom, TheWholeKeyboardTakesTheNameAndBadScalesChangeNothingOrAreRepaired) {
  ApplyFixture f;
  const ScaleEntry& entry = scale_database()[entry_named("Pythagorean")];
  apply_entry_to_oscillators(f.state, &f.sender, entry);
  EXPECT_EQ(sent_tables(*f.engine).size(), 4u);
  for (std::size_t o = 0; o < OSC_COUNT; ++o) {
    EXPECT_EQ(f.state.patch.tuning[o], *tuning_to_key_table(entry, 69, 432.0));
    EXPECT_EQ(f.state.patch.tuning_label[o], "Pythagorean");
  }

  // An entry whose scale does not parse: nothing changes, nothing is sent, no undo step.
  ApplyFixture g;
  ScaleEntry broken;
  broken.name = "broken";
  broken.source.value = TuningSource::ScalaText{"broken\nnot a count\n"};
  const QuilloraState before = g.state.patch;
  apply_entry_to_oscillators(g.state, &g.sender, broken);
  EXPECT_TRUE(sent_tables(*g.engine).empty());
  EXPECT_EQ(g.state.patch.tuning, before.tuning);
  EXPECT_FALSE(g.state.patch_changed || g.state.undo_dirty);

  // A scale whose keys run past the number range reaches neither the patch nor the engine unrepaired.
  ApplyFixture h;
  ScaleEntry wild;
  wild.name = "wild";
  wild.source.value = TuningSource::ScalaText{"wild\n1\n1000000000.0\n"};
  h.state.tuning_key_low = 60;
  h.state.tuning_key_high = 127;
  apply_entry_to_oscillators(h.state, &h.sender, wild);
  const std::vector<engine::msg::SetOscTable> repaired = sent_tables(*h.engine);
  ASSERT_EQ(repaired.size(), 4u);
  EXPECT_FALSE(std::isfinite(tuning_to_key_table(wild, 69, 432.0)->at(127))) << "the scale itself overflows";
  for (const auto& m : repaired) {
    for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) {
      EXPECT_TRUE(std::isfinite(m.table[k]) && m.table[k] > 0) << "osc " << m.osc << " key " << k;
    }
    EXPECT_EQ(m.table[59], 100.0 * (m.osc + 1) + 59);
  }
}

TEST(TuningRoom, BrowsingKeepsTheShownEntryAmongTheResults) {
  TuningRoomState room;
  room.query = "zzzz no such scale";
  EXPECT_TRUE(room_results(room).empty());
  EXPECT_EQ(settled_selection(room_results(room), 12), 0u);

  // A sector that drops the shown entry shows the first remaining one.
  room.query.clear();
  room.sector = "planets";
  const std::vector<std::size_t> planets = room_results(room);
  ASSERT_FALSE(planets.empty());
  const std::size_t pythagorean = entry_named("Pythagorean");
  ASSERT_EQ(std::count(planets.begin(), planets.end(), pythagorean), 0);
  EXPECT_EQ(settled_selection(planets, pythagorean), planets.front());
  EXPECT_EQ(settled_selection(planets, planets.back()), planets.back());
  for (std::size_t i : planets) {
    const auto& sectors = scale_database()[i].sectors;
    EXPECT_NE(std::find(sectors.begin(), sectors.end(), "planets"), sectors.end()) << i;
  }

  // A second click on the chosen sector is OMNIA again.
  EXPECT_EQ(sector_after_click(std::nullopt, "world"), "world");
  EXPECT_EQ(sector_after_click(std::string("world"), "chakra"), "chakra");
  EXPECT_EQ(sector_after_click(std::string("world"), "world"), std::nullopt);
  room.sector.reset();
  EXPECT_EQ(room_results(room).size(), scale_database().size());
}

}  // namespace
}  // namespace qlr
