// The frame's start-up work in a running editor: the first-run tour and its saved preferences, the
// update notice after it, the demonstration switches, and the save window's SAVE with its file and
// a failure shown on the status line.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/synth_plugin.hpp"
#include "gui/editor_fixture.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/chrome_rules.hpp"
#include "gui/shell/frame_steps.hpp"
#include "workers/file_workers.hpp"
#include "workers/load_handover.hpp"

namespace qlr {
namespace {

struct SwitchFixture : testing::EditorWindowFixture {
  SynthParams* params = nullptr;
  framework::DirectParamGestures host;
  // Null until the codex panel is first drawn, so each window test asserts it before use.
  GuiState* state = nullptr;

  SwitchFixture(files::Prefs prefs, std::initializer_list<std::pair<const char*, const char*>> vars = {}) {
    // Must come before the editor is made and run, so that preferences and presets land in the
    // temporary folder.
    env.set("APPDATA", appdata.path().string());
    for (const auto& [name, value] : vars) env.set(name, value);
    plugin = core::plugin_default();
    params = &synth_params();
    ShellPanels panels;
    // Draws nothing and only notes the address of the state. It captures this, so the fixture must
    // stay in place while the editor lives.
    panels.codex_panel = [this](GuiContext&, GuiState& s, const PanelContext&, ImRect) { state = &s; };
    editor = plugin_editor(*plugin, panels, gui_state_from(process_env, prefs));
  }
  void frames(int n = 6) { run_passes(n); }
  // Reads the file anew at each call, so a test can poll it while a save is under way.
  std::string prefs_text() { return testing::read_file(appdata / "Orvendel/Quillora V2/preferences.json"); }
};

TEST(FrameStart, TheFirstRunStartsTheTourAndTheNoticeFollowsItOnce) {
  QLR_REQUIRE_X_DISPLAY();
  files::Prefs prefs;
  prefs.update_check = true;
  SwitchFixture f(prefs);
  ASSERT_TRUE(f.editor->open(0, f.host).ok());
  f.frames();
  ASSERT_TRUE(f.passes_until([&] { return f.state != nullptr; }));
  // The result is not asserted here: on a timeout the expectation below fails and prints the
  // file's text.
  f.passes_until([&] { return f.prefs_text().find("\"first_run_done\": true") != std::string::npos; });
  // 0 is the running tour and 2 the closed one. Without a tour switch the state starts at 2, so it
  // is the frames that started it.
  EXPECT_EQ(f.state->tour_state, 0);
  EXPECT_EQ(f.state->tour_step, 0);
  EXPECT_TRUE(f.state->prefs.first_run_done);
  EXPECT_NE(f.prefs_text().find("\"first_run_done\": true"), std::string::npos) << f.prefs_text();
  EXPECT_FALSE(f.state->status_line) << "no notice while the tour runs";
  f.state->tour_state = 2;  // closed
  f.frames(2);
  ASSERT_TRUE(f.passes_until([&] { return f.state->status_line.has_value(); }));
  EXPECT_EQ(f.state->status_line->text, UPDATE_NOTICE_TEXT);
  f.passes_until([&] { return f.prefs_text().find("\"update_notice_shown\": true") != std::string::npos; });
  EXPECT_NE(f.prefs_text().find("\"update_notice_shown\": true"), std::string::npos);
  // Cleared by hand, so that a second notice would be seen.
  f.state->status_line.reset();
  f.frames(2);
  EXPECT_FALSE(f.state->status_line) << "shown once";
}

TEST(FrameStart, DemonstrationSwitchesSetTheirParametersOnce) {
  QLR_REQUIRE_X_DISPLAY();
  files::Prefs prefs;
  // With both flags set, neither the tour nor the notice mixes with what is tested here.
  prefs.first_run_done = prefs.update_notice_shown = true;
  SwitchFixture f(
      prefs,
      {{"QLR2_META_DEMO", ""}, {"QLR2_SHAPE", "tri"}, {"QLR2_ROT", "12.5"}, {"QLR2_DRAWER", "delay-clean"}});
  f.env.unset("QLR2_FORGE");
  ASSERT_TRUE(f.editor->open(0, f.host).ok());
  f.frames();
  ASSERT_TRUE(f.passes_until([&] { return f.state != nullptr; }));
  SynthParams& p = *f.params;
  EXPECT_TRUE(p.meta_mode.value());
  EXPECT_EQ(f.state->selected_key, 60);
  // Asserted because at(60) below throws when the key has no entry.
  ASSERT_TRUE(f.state->patch.custom_keys.count(60));
  const OscConfig& o = f.state->patch.custom_keys.at(60)[0];
  EXPECT_FLOAT_EQ(o.gain, 0.35f);
  EXPECT_FLOAT_EQ(o.fine_tuning, 18.0f);
  EXPECT_FLOAT_EQ(o.phase, 0.25f);
  EXPECT_FLOAT_EQ(o.delay, 0.3f);
  EXPECT_FALSE(f.state->start_demo_armed);
  // The one word "tri" sets both shapes, the plate's and the container's, to choice 4.
  EXPECT_EQ(p.plate_shape.unmodulated_index(), 4u);
  EXPECT_EQ(p.container_shape.unmodulated_index(), 4u);
  EXPECT_FLOAT_EQ(p.plate_rotation.unmodulated_value(), 12.5f);
  // "delay-clean" means two settings: the delay on and its repitch off.
  EXPECT_TRUE(p.delay_on.value());
  EXPECT_FALSE(p.delay_repitch.value());
  // Once: a player's later change stays.
  p.plate_shape.set_normalized(0.0f);
  p.delay_on.set_normalized(0.0f);
  // Six more passes, in which switches applied again would put the shape back to 4 and the delay
  // back on.
  f.frames();
  EXPECT_EQ(p.plate_shape.unmodulated_index(), 0u);
  EXPECT_FALSE(p.delay_on.value());
}

TEST(FrameStart, SaveWritesThePresetAndAFailedSaveSaysSo) {
  QLR_REQUIRE_X_DISPLAY();
  files::Prefs prefs;
  prefs.first_run_done = prefs.update_notice_shown = true;
  SwitchFixture f(prefs);
  ASSERT_TRUE(f.editor->open(0, f.host).ok());
  f.frames();
  ASSERT_TRUE(f.passes_until([&] { return f.state != nullptr; }));
  GuiState& s = *f.state;
  s.save_window_open = true;
  s.preset_name = "a/b:c";
  s.save_new_folder = " Live / : / Sets ";  // a typed folder keeps two levels
  s.preset_tags = " ambient , , drone ";
  // True means that the save was started, not that it worked: the blocked folder further down also
  // gives true.
  ASSERT_TRUE(save_from_window(s, *f.params));
  EXPECT_FALSE(s.save_window_open);
  // The typed folder is cut at its slashes and each part trimmed: "Live", ":" and "Sets". The
  // third is dropped and ":" becomes "-", which gives Live/-. In the file name both "/" and ":"
  // become "-", so "a/b:c" is a-b-c.
  const auto file = f.appdata / "Orvendel/Quillora V2/Presets/Live/-/a-b-c.qlr2";
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(file); }));
  const std::optional<PresetMeta> meta = read_preset_meta_file(file);
  ASSERT_TRUE(meta);
  // The metadata keeps the name as typed; only the file name is changed. The category is the last
  // folder level.
  EXPECT_EQ(meta->name, "a/b:c");
  EXPECT_EQ(meta->category, "-");
  // Split at the commas, trimmed, and the blank part in the middle dropped.
  EXPECT_EQ(meta->tags, (std::vector<std::string>{"ambient", "drone"}));

  // Nothing to call it: nothing saved, the window stays.
  s.save_window_open = true;
  s.preset_name = "  ";
  EXPECT_FALSE(save_from_window(s, *f.params));
  EXPECT_TRUE(s.save_window_open);

  // A folder that cannot be made: the status line says so.
  testing::write_file(f.appdata / "Orvendel/Quillora V2/Presets/Blocked", "a file, not a folder");
  s.preset_name = "x";
  s.save_new_folder = "Blocked/Deeper";
  ASSERT_TRUE(save_from_window(s, *f.params));
  f.passes_until([&] { return s.status_line && s.status_line->text.rfind("Save preset failed: ", 0) == 0; });
  ASSERT_TRUE(s.status_line);
  EXPECT_EQ(s.status_line->text.rfind("Save preset failed: ", 0), 0u) << s.status_line->text;
}

// Takes the PICK worker's find as the frames do, until it arrives.
bool take_pick_when_it_arrives(GuiState& s, double now) {
  // The call that returns true has already changed the state, so the polling must end with it.
  return testing::eventually([&] { return take_die_pick(s, now); });
}

// The die's PICK over a library made on the spot: the click reads nothing on the GUI thread; the
// worker's find then selects the pick with its file's metadata (empty for a file that has none) and
// it loads; only the signed folder's presets come; an empty library gives the status note only.
TEST(DiePick, ThePickIsSelectedWithItsMetadataAndLoads) {
  testing::TempDir appdata;
  testing::ScopedEnv env;
  env.set("APPDATA", appdata.path().string());
  const auto presets = appdata / "Orvendel/Quillora V2/Presets";
  std::shared_ptr<SynthParams> params = params_default();
  const PanelContext context{.params = params.get(), .params_share = params};
  GuiState s;
  // The result slot is not part of this test's state, so a find left there earlier has to go
  // first.
  die_pick_result().clear();

  die_pick(s, context, 3.0);
  EXPECT_FALSE(s.status_line) << "the click itself lists nothing";
  ASSERT_TRUE(take_pick_when_it_arrives(s, 3.5));
  ASSERT_TRUE(s.status_line);
  EXPECT_EQ(s.status_line->text, kNothingToPickNote);
  // The note bears the time of the take-over, 3.5, not that of the click, 3.0.
  EXPECT_EQ(s.status_line->shown_at, 3.5);
  EXPECT_FALSE(s.library.selected_path);

  std::filesystem::create_directories(presets / "\u2605 Signed");
  std::filesystem::create_directories(presets / "Mine");
  PresetMeta meta;
  meta.name = "Glass";
  meta.author = "Ann";
  QuilloraState sound = quillora_state_default();
  // Marks the signed preset's sound, so that its load can be told in the engine state.
  sound.base_note = 50;
  ASSERT_TRUE(
      save_preset_file(sound, std::nullopt, std::nullopt, presets / "\u2605 Signed/glass.qlr2", meta, {})
          .ok());
  ASSERT_TRUE(save_preset_file(quillora_state_default(), std::nullopt, std::nullopt,
                               presets / "Mine/mine.qlr2", meta, {})
                  .ok());
  // One pick could hit the signed folder by luck. If both presets were drawn evenly, eight hits in
  // a row would come up once in 256 runs.
  for (int round = 0; round < 8; ++round) {
    s.library = {};
    // Taken before the click, because the load that follows raises it.
    const uint64_t generation = params->state_generation.load();
    die_pick(s, context, 4.0);
    EXPECT_FALSE(s.library.selected_path) << "the click reads no folder and no file";
    ASSERT_TRUE(take_pick_when_it_arrives(s, 4.0));
    ASSERT_TRUE(s.library.selected_path);
    EXPECT_EQ(s.library.selected_path->filename(), "glass.qlr2") << "only the signed folder";
    EXPECT_EQ(s.library.selected_meta.author, "Ann");
    testing::eventually([&] { return params->state_generation.load() != generation; });
    EXPECT_GT(params->state_generation.load(), generation);
    EXPECT_EQ(params->engine_state.read()->base_note, 50);
  }
  // A missing path becomes an empty LoadedFile, so the comparison fails instead of throwing.
  EXPECT_EQ(load_handover().loaded_path.take().value_or(LoadedFile{}).path,
            presets / "\u2605 Signed/glass.qlr2");

  // A signed file whose metadata cannot be read is still picked, with empty metadata.
  std::filesystem::remove(presets / "\u2605 Signed/glass.qlr2");
  testing::write_file(presets / "\u2605 Signed/broken.qlr2", "not a preset");
  // Left over on purpose: it must be replaced by empty metadata, not merely stay unset.
  s.library.selected_meta.author = "stale";
  die_pick(s, context, 5.0);
  ASSERT_TRUE(take_pick_when_it_arrives(s, 5.0));
  ASSERT_TRUE(s.library.selected_path);
  EXPECT_EQ(s.library.selected_path->filename(), "broken.qlr2");
  EXPECT_TRUE(s.library.selected_meta.author.empty());
  // At least 100 ms for the load of the broken file to end before the temporary folder goes away.
  for (int i = 0; i < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace
}  // namespace qlr
