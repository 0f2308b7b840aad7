// The editor state of a new editor: its start-up switches, their number readers, and the defaults
// that the frame relies on.

#include "gui/state/gui_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "files/folders.hpp"
#include "files/temp_env.hpp"
#include "gui/state/patch_record.hpp"

namespace qlr {
namespace {

// Builds editor states from a small map in place of the process environment and checks the fields
// that each switch sets. The number readers behind the switches and the copying and comparing of
// patch records are tested directly, with no state around them. The tests of preferences and of
// the data folder use real files, so they point APPDATA at a temporary folder before anything
// looks up a path. No test here opens a window.
GuiState state_with(std::map<std::string, std::string> vars) {
  // The lookup refers to vars, which ends with this call, so the state must not keep it for later.
  return gui_state_from(
      [&vars](std::string_view name) -> std::optional<std::string> {
        const auto it = vars.find(std::string(name));
        // Absent is told apart from set with any text, which the presence switches depend on.
        if (it == vars.end()) return std::nullopt;
        return it->second;
      },
      files::Prefs{});
}

TEST(GuiStateSwitches, NoSwitchGivesTheQuietStart) {
  const GuiState s = state_with({});
  EXPECT_EQ(s.codex_tab, 0);
  EXPECT_EQ(s.tour_state, 2);
  EXPECT_FALSE(s.options_open || s.save_window_open || s.lissajous_view || s.qwerty_play || s.compact_mode);
  EXPECT_FALSE(s.auto_snapshot_at || s.auto_record_secs);
  EXPECT_EQ(s.mod_page, 0);
  EXPECT_EQ(s.start_drawers, 0u);
  EXPECT_EQ(s.selected_key, 60);
  EXPECT_EQ(s.graft_mode, 2);
  // The largest value stands for no generation seen yet, so a count that starts low differs from
  // it at the first look.
  EXPECT_EQ(s.seen_state_generation, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(s.patch, default_patch_record());
  EXPECT_EQ(s.working_osc, s.patch.quick);
}

TEST(GuiStateSwitches, WordsAreWholeAndCaseSensitive) {
  // Each row sets one switch but lists all five fields, so a word that also moved another field
  // would fail.
  const struct {
    const char* var;
    const char* value;
    std::uint8_t codex_tab;
    // These two words open a window and leave the tab at 0.
    bool options, save;
    // One bit for each drawer: 2048 is bit 11, the delay, and 16 is bit 4, modosc.
    std::uint32_t drawers;
    bool liss;
  } cases[] = {
      {"QLR2_TAB", "opzioni", 0, true, false, 0, false},
      {"QLR2_TAB", "salva", 0, false, true, 0, false},
      {"QLR2_TAB", "lib", 1, false, false, 0, false},
      {"QLR2_TAB", "Lib", 0, false, false, 0, false},
      {"QLR2_TAB", "tab", 4, false, false, 0, false},
      {"QLR2_TAB", "fx ", 0, false, false, 0, false},
      {"QLR2_DRAWER", "delay", 0, false, false, 2048, false},
      {"QLR2_DRAWER", "delay-clean", 0, false, false, 2048, false},
      {"QLR2_DRAWER", "Delay", 0, false, false, 0, false},
      {"QLR2_DRAWER", "modosc", 0, false, false, 16, false},
      {"QLR2_VIEW", "liss", 0, false, false, 0, true},
      {"QLR2_VIEW", "lissa", 0, false, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.var) + "=" + c.value);
    const GuiState s = state_with({{c.var, c.value}});
    EXPECT_EQ(s.codex_tab, c.codex_tab);
    EXPECT_EQ(s.options_open, c.options);
    EXPECT_EQ(s.save_window_open, c.save);
    EXPECT_EQ(s.start_drawers, c.drawers);
    EXPECT_EQ(s.lissajous_view, c.liss);
  }
}

TEST(GuiStateSwitches, TourAndModulationPageReadSmallNumbers) {
  const struct {
    const char* value;
    // Held to 4 at most, while the page takes the whole 8-bit range: "12" gives step 4 and page
    // 12. A number beyond 255 counts as unreadable and gives 0; it neither wraps (300 would become
    // 44) nor stops at 255.
    std::uint8_t tour_step;
    std::uint8_t mod_page;
  } cases[] = {{"9", 4, 9}, {"abc", 0, 0}, {"-1", 0, 0},    {"300", 0, 0}, {"+2", 2, 2}, {"", 0, 0},
               {"+", 0, 0}, {"12", 4, 12}, {"255", 4, 255}, {"256", 0, 0}, {" 3", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.value + "'");
    const GuiState s = state_with({{"QLR2_TOUR", c.value}, {"QLR2_MODTAB", c.value}});
    EXPECT_EQ(s.tour_state, 0) << "set, whatever the value";
    EXPECT_EQ(s.tour_step, c.tour_step);
    EXPECT_EQ(s.mod_page, c.mod_page);
  }
}

TEST(GuiStateSwitches, PresenceSwitchesCountAnEmptyValueButNotBrokenText) {
  // "0" still switches the demonstration on, since only presence counts. The byte ff cannot occur
  // in UTF-8.
  const GuiState s = state_with({{"QLR2_QWERTY", ""}, {"QLR2_COMPACT", "\xff"}, {"QLR2_NEXUS_DEMO", "0"}});
  EXPECT_TRUE(s.qwerty_play);
  EXPECT_FALSE(s.compact_mode) << "a value that is not UTF-8 counts as absent";
  EXPECT_TRUE(s.nexus_demo);
  // The demonstration links form a chain: oscillator 3 follows 1, and 1 follows 0 at 3 to 2.
  EXPECT_EQ(s.working_osc[1].follow.mode, FollowMode::kRatio);
  EXPECT_EQ(s.working_osc[1].follow.target, 0);
  EXPECT_EQ(s.working_osc[1].follow.ratio_num, 3u);
  EXPECT_EQ(s.working_osc[1].follow.ratio_den, 2u);
  EXPECT_EQ(s.working_osc[3].follow.mode, FollowMode::kBwe);
  EXPECT_EQ(s.working_osc[3].follow.target, 1);
  EXPECT_FLOAT_EQ(s.working_osc[3].follow.bwe_delta_hz, 7.83f);
  EXPECT_EQ(s.patch, default_patch_record()) << "the links reach the patch only with an installed state";
}

TEST(SwitchNumbers, FloatGrammarIsCheckedBeforeReading) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* text;
    // Empty where the text must be refused. Too large or too small is not refused: 1e99 is beyond
    // a 32-bit float and gives infinity, 1e-99 gives 0.
    std::optional<float> expected;
  } cases[] = {
      {"2.5", 2.5f},   {"+2.5", 2.5f},   {"-0.25", -0.25f}, {".5", 0.5f}, {"5.", 5.0f},
      {"1e3", 1000.f}, {"1E+3", 1000.f}, {"2e-1", 0.2f},    {"INF", inf}, {"-Infinity", -inf},
      {"1e99", inf},   {"-1e99", -inf},  {"1e-99", 0.0f},   {" 2", {}},   {"2 ", {}},
      {"", {}},        {"+", {}},        {".", {}},         {"1..2", {}}, {"1e", {}},
      {"0x10", {}},    {"1,5", {}},      {"infinit", {}},   {"++1", {}},  {"1e+", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    EXPECT_EQ(parse_switch_f32(c.text), c.expected);
  }
  // NaN equals nothing, itself included, so it cannot stand in the table above.
  EXPECT_TRUE(std::isnan(*parse_switch_f32("nan")));
  EXPECT_TRUE(std::isnan(*parse_switch_f64("-NaN")));
  // Reading by way of a 32-bit float would give about 0.1000000015 and fail.
  EXPECT_EQ(parse_switch_f64("0.1"), 0.1) << "read to the nearest 64-bit value";
  EXPECT_EQ(parse_switch_f32("0.1"), 0.1f) << "read to the nearest 32-bit value";
  EXPECT_EQ(parse_switch_f64("1e400"), std::numeric_limits<double>::infinity());
}

TEST(GuiStateSwitches, RecordAndSnapshotTakeTheirNumbers) {
  const GuiState s = state_with({{"QLR2_RECORD", "2.5"}, {"QLR2_SNAPSHOT", "0"}});
  EXPECT_EQ(s.auto_record_secs, 2.5f);
  // A present zero, not an absent value: a snapshot time of 0 is a valid request.
  EXPECT_EQ(s.auto_snapshot_at, 0.0);
  EXPECT_FALSE(state_with({{"QLR2_RECORD", " 2"}}).auto_record_secs);
}

// A save that fails (a folder where the preferences file goes) is told once on the status line, and
// the change is carried by the next save that works; after that a failure is told again.
TEST(EditorPrefs, AFailedSaveIsToldOnceAndItsChangeKept) {
  testing::TempDir appdata;
  testing::ScopedEnv env;
  env.set("APPDATA", appdata.path().string());
  const std::filesystem::path file = *files::app_data_root() / files::kPrefsFileName;
  // A folder in the file's place, and not an empty one, so it cannot simply be removed or replaced
  // by the file.
  std::filesystem::create_directories(file / "inside");
  GuiState s = state_with({});
  s.prefs.theme_navy = true;
  save_editor_prefs(s);
  ASSERT_TRUE(s.status_text);
  EXPECT_EQ(s.status_text->rfind("Preferences not saved  \u00b7  ", 0), 0u) << *s.status_text;
  // Cleared so that a second message would show.
  s.status_text.reset();
  s.prefs.bpm = 90.0f;
  save_editor_prefs(s);
  EXPECT_FALSE(s.status_text) << "told once";

  std::filesystem::remove_all(file);
  s.prefs.library_grid = true;
  save_editor_prefs(s);
  EXPECT_FALSE(s.status_text);
  // The theme and the tempo were changed before the two failed saves, the grid before the one that
  // worked; all three must be in the file.
  const files::Prefs saved = files::load_prefs();
  EXPECT_TRUE(saved.theme_navy && saved.library_grid);
  EXPECT_EQ(saved.bpm, 90.0f);

  // By now a plain file, so remove is enough before the folder blocks the path again.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "inside");
  s.prefs.bpm = 100.0f;
  save_editor_prefs(s);
  EXPECT_TRUE(s.status_text) << "told again after a save that worked";
}

// Without a folder to save into, the editor says so on its status line as it starts.
TEST(GuiStateNew, WithoutADataFolderTheStatusLineSaysNothingCanBeSaved) {
  qlr::testing::TempDir dir;
  qlr::testing::write_file(dir / "appdata", "a file where the folder should be");
  qlr::testing::ScopedEnv env;
  // LOCALAPPDATA names a usable folder, yet the message still comes: it does not stand in for
  // APPDATA.
  env.set("APPDATA", (dir / "appdata").string()).set("LOCALAPPDATA", dir.path().string());
  EXPECT_EQ(gui_state_new().status_text, std::string(files::kNoDataFolderText));
  // This folder does not exist yet, which is no reason for the message.
  env.set("APPDATA", (dir / "data").string());
  EXPECT_EQ(gui_state_new().status_text, std::nullopt);
}

TEST(PatchRecord, DefaultTablesCopiesAndComparisons) {
  const QuilloraState d = default_patch_record();
  for (const auto& table : d.tuning) {
    // Note 69 is the reference and 12 notes double the frequency, so 81 has 864 and note 0 about
    // 8.03. The values are compared exactly, without a tolerance.
    EXPECT_EQ(table[69], 432.0);
    EXPECT_EQ(table[81], 864.0);
    EXPECT_EQ(table[0], 432.0 * std::pow(2.0, -69.0 / 12.0));
  }
  QuilloraState a = d;
  a.custom_keys[64] = a.quick;
  a.custom_wavetables[1] = SampleList(2048, 0.5f);
  // Must copy the samples too. If both records shared one list, the write to b below would turn
  // a's first sample from 0.5 into 1.
  QuilloraState b = clone_patch_record(a);
  b.custom_keys[64][0].gain = 0.1f;
  (*b.custom_wavetables[1])[0] = 1.0f;
  EXPECT_EQ(a.custom_keys[64][0].gain, 0.5f) << "the copy shares nothing";
  EXPECT_EQ((*a.custom_wavetables[1])[0], 0.5f);

  // Records compare by the rules for floats, not by their bytes: a NaN makes a record differ from
  // its own copy, and -0 equals 0.
  QuilloraState nan = d;
  nan.quick[2].pan = std::nanf("");
  EXPECT_FALSE(nan == clone_patch_record(nan));
  QuilloraState zero = d;
  zero.quick[0].pan = -0.0f;
  EXPECT_TRUE(zero == d);
  VisualSettings v;
  VisualSettings w = v;
  w.exposure = std::nanf("");
  EXPECT_TRUE(fx_settings_eq(v, v));
  // The same object on both sides still compares unequal, so there must be no shortcut for equal
  // addresses.
  EXPECT_FALSE(fx_settings_eq(w, w));
}

}  // namespace
}  // namespace qlr
