// The tuning room in a real editor window over a plug-in object, driven by real pointer and key events
// through the X server (XTest): opened from the Tabulæ header, browsed by sector and text, an entry
// applied over a key split typed into the key fields, and what the engine then plays.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <variant>

#include "engine/harness.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/tuning/tuning_page.hpp"
#include "gui/tuning/tuning_room.hpp"
#include "tuning/scale_db.hpp"
#include "gui/editor_fixture.hpp"

namespace qlr {
namespace {

/// An editor over a plug-in object showing the Tabulæ tab, with the tuning room as the editor frame
/// hosts it; the named parts of the page and the room are collected every frame.
struct RoomFixture : testing::EditorWindowFixture {
  framework::DirectParamGestures host;
  GuiState* state = nullptr;
  /// The room's parts, and the page's (the room is drawn before the panels, some of which reuse names
  /// such as "OSC 1"; the room's own are looked up first).
  std::map<std::string, ImRect> room_items, items;
  std::unique_ptr<test::FakeInput>& hands = input;

  RoomFixture() {
    use_test_folders();
    plugin = core::plugin_default();
    CodexPages pages;
    // The room is drawn before the panels: the frame's collection starts with it while it is open.
    pages[4] = [this](GuiContext& gui, GuiState& s, const PanelContext& context, ImRect region) {
      state = &s;
      if (!s.tuning_room_open) room_items.clear();
      observe(gui, items);
      tabulae_tab(gui, s, context, region);
    };
    ShellPanels panels = chrome_shell_panels(std::move(pages));
    panels.tuning_room = [this](GuiContext& gui, GuiState& s, core::EngineMessageSender* messages) {
      observe(gui, room_items);
      tuning_room_body(gui, s, messages);
      gui.set_item_observer([](std::string_view, float, float, float, float) {});
    };
    GuiState gs = gui_state_from(process_env, testing::returning_user_prefs());
    gs.codex_tab = 4;
    editor = plugin_editor(*plugin, std::move(panels), std::move(gs));
    initialize_plugin();
  }

  /// Collects the named parts drawn from now on into `into`, emptied first.
  void observe(GuiContext& gui, std::map<std::string, ImRect>& into) {
    into.clear();
    testing::record_items(gui, into);
  }

  bool open() {
    if (!open_window(host)) return false;
    run();
    return true;
  }
  void run(double seconds = 0.2) { run_window(seconds); }
  ImRect item(const std::string& name) {
    if (const auto it = room_items.find(name); it != room_items.end()) return it->second;
    const auto it = items.find(name);
    EXPECT_NE(it, items.end()) << "no " << name;
    return it == items.end() ? ImRect() : it->second;
  }
  bool has(const std::string& name) const { return room_items.count(name) != 0 || items.count(name) != 0; }
  void hover(const std::string& name) {
    hands->move(item(name).GetCenter());
    run();
  }
  void click(const std::string& name) {
    hover(name);
    press(1, 0.05);
    run();
  }
  /// Types a key into a key field: a double-click opens its text entry, the old text is replaced.
  void type_key(const std::string& field, std::string_view text) {
    hover(field);
    testing::double_click_here(*editor, [this](bool down) { hands->button(1, down); });
    run();
    hands->chord({XK_Control_L}, XK_a);
    type(text);
    hands->tap(XK_Return);
    run();
  }
  void type(std::string_view text) {
    for (char c : text) {
      hands->tap(c == ' ' ? XK_space : static_cast<KeySym>(c));
      run(0.03);
    }
  }
  RgbaImage shot(const std::string& name) { return capture_as(name); }
  /// The oscillators of the SetOscTable messages waiting for the engine; the messages stay queued.
  std::vector<std::uint64_t> queued_tables() {
    std::vector<std::uint64_t> oscs;
    testing::peek_messages<engine::msg::SetOscTable>(plugin->engine(), [&](const auto& t) { oscs.push_back(t.osc); });
    return oscs;
  }
  /// Renders blocks of 512 frames with the events of the first block; returns the left channel.
  std::vector<float> render(int blocks, std::vector<fw::NoteEvent> events = {}) {
    return testing::render_blocks(*plugin, static_cast<std::size_t>(blocks), std::move(events));
  }
  /// The pitch of a rendered note on the key, measured by zero crossings after its onset; the note is
  /// then released and left to fall silent.
  double sounding_pitch(std::uint8_t key) {
    const std::vector<float> note = render(100, {testing::note_on_event(key)});
    render(200, {testing::note_off_event(key)});
    return engine::testing::measure_frequency(std::vector<float>(note.begin() + 4800, note.end()), 48000.0);
  }
};

TEST(TuningRoomWindow, BrowseThenApplyPythagoreanOverASplitTypedIntoTheKeyFields) {
  QLR_REQUIRE_X_DISPLAY();
  RoomFixture f;
  ASSERT_TRUE(f.open());
  ASSERT_TRUE(f.has("STVDIVM"));
  EXPECT_FALSE(f.has("room_query")) << "the room starts closed";

  // The header's STVDIVM opens the room, which starts on OMNIA with every entry listed.
  f.click("STVDIVM");
  ASSERT_TRUE(f.state->tuning_room_open);
  EXPECT_TRUE(f.has("room_query"));
  EXPECT_FALSE(f.has("room_clear")) << "no ✕ while the query is empty";
  for (const ScaleEntry& e : scale_database()) EXPECT_TRUE(f.has("room_entry_" + e.name)) << e.name;
  EXPECT_FALSE(f.has("split_whole")) << "no ⟲ while the split is the whole keyboard";
  f.shot("room_open");

  // Sectors: planets lists only its entries; a second click on it is OMNIA again.
  f.click("planets");
  ASSERT_EQ(tuning_room_state(*f.state).sector, std::optional<std::string>("planets"));
  EXPECT_FALSE(f.has("room_entry_Pythagorean"));
  EXPECT_EQ(tuning_room_state(*f.state).selection, search_scale_database("", "planets", std::nullopt).front());
  f.shot("room_sector_planets");
  f.click("planets");
  EXPECT_FALSE(tuning_room_state(*f.state).sector);

  // Text: "pyth" finds the Pythagorean entries; the ✕ appears and clears.
  f.click("room_query");
  f.type("pyth");
  f.run();
  EXPECT_EQ(tuning_room_state(*f.state).query, "pyth");
  EXPECT_TRUE(f.has("room_entry_Pythagorean"));
  EXPECT_FALSE(f.has("room_entry_12-TET"));
  ASSERT_TRUE(f.has("room_clear"));
  f.click("room_entry_Pythagorean");
  EXPECT_EQ(scale_database()[tuning_room_state(*f.state).selection].name, "Pythagorean");
  f.shot("room_search");
  // Nothing matches under a sector that has no Pythagorean entry: no detail column.
  f.click("planets");
  EXPECT_FALSE(f.has("room_detail_name"));
  f.shot("room_nothing_sings");
  f.click("planets");
  f.click("room_entry_Pythagorean");

  // CLAVES 72 and 60, typed: the two ends in either order; ⟲ appears.
  f.type_key("split_first", "72");
  f.type_key("split_last", "60");
  EXPECT_EQ(f.state->tuning_key_low, 72);
  EXPECT_EQ(f.state->tuning_key_high, 60);
  EXPECT_TRUE(f.has("split_whole"));

  // No oscillator picked: APPLICA is greyed, shows why on hover and takes no click.
  for (const char* osc : {"OSC 1", "OSC 2", "OSC 3", "OSC 4"}) f.click(osc);
  EXPECT_EQ(f.state->tuning_osc_mask, 0);
  f.hover("APPLICA \u00b7 SET TVNING");
  f.run(0.8);
  f.shot("room_apply_disabled");
  f.click("APPLICA \u00b7 SET TVNING");
  EXPECT_TRUE(f.queued_tables().empty());
  f.click("OSC 1");
  f.click("OSC 3");
  f.shot("room_split_ready");

  const std::size_t steps_before = f.state->undo_entries.size();
  const auto tables_before = f.state->patch.tuning;
  const auto labels_before = f.state->patch.tuning_label;
  f.click("APPLICA \u00b7 SET TVNING");
  EXPECT_EQ(f.queued_tables(), (std::vector<std::uint64_t>{0, 2}));
  f.run(0.5);
  EXPECT_EQ(f.state->undo_entries.size(), steps_before + 1) << "one apply, one undo step";
  for (std::size_t o : {0u, 2u}) EXPECT_EQ(f.state->patch.tuning_label[o], "Pythagorean \u00b7 60\u201372");
  EXPECT_FALSE(f.state->patch.tuning_label[1].has_value() && *f.state->patch.tuning_label[1] == "Pythagorean \u00b7 60\u201372");

  // What the engine plays (oscillator 1 is the one that sounds in the default sound).
  EXPECT_NEAR(f.sounding_pitch(60), 256.0, 0.05);
  EXPECT_NEAR(f.sounding_pitch(72), 512.0, 0.1);
  EXPECT_NEAR(f.sounding_pitch(59), 242.45, 0.05);
  const engine::SynthEngine& e = f.plugin->engine();
  EXPECT_NEAR(e.key_tables[0][59], 432.0 * std::pow(2.0, -10.0 / 12.0), 1e-9);
  EXPECT_NEAR(e.key_tables[0][73], 432.0 * std::pow(2.0, 4.0 / 12.0), 1e-9);
  // And what the host saves.
  const QuilloraState saved = dynamic_cast<SynthParams&>(*f.plugin->params().set).engine_state.copy();
  EXPECT_EQ(saved.tuning_label[0], "Pythagorean \u00b7 60\u201372");
  EXPECT_NEAR(saved.tuning[2][72], 512.0, 1e-9);

  // One undo brings back both oscillators' tables and names.
  f.hands->chord({XK_Control_L}, XK_z);
  f.run(0.5);
  EXPECT_EQ(f.state->patch.tuning, tables_before);
  EXPECT_EQ(f.state->patch.tuning_label, labels_before);

  // ⟲ brings the whole keyboard back and goes away.
  f.click("split_whole");
  EXPECT_EQ(f.state->tuning_key_low, 0);
  EXPECT_EQ(f.state->tuning_key_high, 127);
  EXPECT_FALSE(f.has("split_whole"));

  // Closing and reopening shows the same place.
  f.click("STVDIVM");
  EXPECT_FALSE(f.has("room_query"));
  f.click("STVDIVM");
  EXPECT_EQ(tuning_room_state(*f.state).query, "pyth");
  EXPECT_TRUE(f.has("room_detail_name"));
}

TEST(TuningRoomWindow, HeaderArrowsHoldTheSectionsUntilTheEditorCloses) {
  QLR_REQUIRE_X_DISPLAY();
  RoomFixture f;
  ASSERT_TRUE(f.open());
  EXPECT_TRUE(f.has("builtin_0")) << "BIBLIOTHECA starts open";
  f.click("\u23f6");
  EXPECT_FALSE(f.has("builtin_0"));
  EXPECT_FALSE(f.has("rescan"));
  EXPECT_EQ(f.state->tabulae_request, 0) << "the request holds";
  f.shot("tabulae_header_collapsed");
  // A header's click is undone on the next frame.
  f.click("BIBLIOTHECA TABVLARVM");
  f.run_passes(2);
  EXPECT_FALSE(f.has("builtin_0")) << "held closed";
  f.click("\u23f7");
  EXPECT_TRUE(f.has("builtin_0"));
  EXPECT_TRUE(f.has("osc_row_1")) << "LOADED PER OSC opened too";
  f.click("LOADED PER OSC");
  f.run_passes(2);
  EXPECT_TRUE(f.has("osc_row_1")) << "held open";
}

}  // namespace
}  // namespace qlr
