#include "files/prefs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "files/temp_env.hpp"

namespace qlr::files {
namespace {

namespace fs = std::filesystem;
using qlr::testing::read_file;
using qlr::testing::ScopedEnv;
using qlr::testing::TempDir;

// Written out by hand: the file a fresh installation saves.
constexpr std::string_view kDefaultText = R"({
  "show_v1_presets": false,
  "preset_thumbnails": true,
  "theme_navy": false,
  "library_grid": false,
  "bench_pulse": true,
  "render_half_rate": false,
  "snapshot_size": 1024,
  "video_quality": 2,
  "photo_size": 512,
  "video_size": 512,
  "video_fps": 30,
  "keep_bounce_data": true,
  "first_run_done": false,
  "units_imperial": false,
  "freq_decimals": 2,
  "note_stack": true,
  "note_choke": false,
  "bend_range": 2,
  "dice_forge": true,
  "key_hover_info": true,
  "audio_sample_rate": 0,
  "audio_period": 0,
  "audio_output": "",
  "audio_input": "",
  "midi_input": "",
  "bpm": 120.0,
  "preset_fade_ms": 100.0,
  "drawers_open": 257,
  "update_check": true,
  "update_notice_shown": false,
  "update_dismissed": ""
})";

class PrefsFileTest : public ::testing::Test {
 protected:
  PrefsFileTest() { env_.set("APPDATA", appdata_.path().string()); }

  fs::path folder() const { return appdata_ / "Orvendel" / "Quillora V2"; }
  fs::path file() const { return folder() / "preferences.json"; }
  void write_prefs_file(std::string_view text) const {
    fs::create_directories(folder());
    std::ofstream(file(), std::ios::binary) << text;
  }

  TempDir appdata_;
  ScopedEnv env_;
};

TEST_F(PrefsFileTest, FreshInstallationSavesTheDefaultText) {
  const Prefs loaded = load_prefs();
  EXPECT_EQ(loaded, Prefs{});
  EXPECT_EQ(loaded.photo_size, 512u);
  save_prefs(loaded);
  EXPECT_EQ(read_file(file()), kDefaultText);
  EXPECT_EQ(prefs_text(Prefs{}), kDefaultText);
}

struct ReadCase {
  const char* name;
  std::string text;
  std::function<void(Prefs&)> expect;  // changes from the default record; empty: the file is rejected
};

class PrefsReadTest : public PrefsFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(PrefsReadTest, LoadsOrFallsBackToDefaults) {
  const ReadCase& c = GetParam();
  write_prefs_file(c.text);
  Prefs expected;
  if (c.expect) c.expect(expected);
  EXPECT_EQ(load_prefs(), expected);
  EXPECT_EQ(read_file(file()), c.text) << "loading never touches the file";
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PrefsReadTest,
    ::testing::Values(
        // Absent keys, then the repairs of the stored sizes.
        ReadCase{"OnlyBpm", R"({"bpm": 90})", [](Prefs& p) { p.bpm = 90.0f, p.photo_size = 1024; }},
        ReadCase{"EmptyObject", "{}", [](Prefs& p) { p.photo_size = 1024; }},
        ReadCase{"PhotoFromLargeSnapshot", R"({"snapshot_size": 2048, "photo_size": 0})",
                 [](Prefs& p) { p.snapshot_size = 2048, p.photo_size = 2048; }},
        ReadCase{"PhotoFromSmallSnapshot", R"({"snapshot_size": 100})",
                 [](Prefs& p) { p.snapshot_size = 100, p.photo_size = 512; }},
        ReadCase{"RepairedZeros",
                 R"({"photo_size": 4096, "video_size": 0, "video_fps": 0, "freq_decimals": 0})",
                 [](Prefs& p) { p.photo_size = 4096, p.freq_decimals = 1; }},
        ReadCase{"DecimalsCapped", R"({"photo_size": 512, "freq_decimals": 9})",
                 [](Prefs& p) { p.freq_decimals = 3; }},
        ReadCase{"UnknownKeysSkipped",
                 R"({"zzz": {"a": [1, {"b": null}]}, "theme_navy": true, "BPM": "x", "list": [[], {}]})",
                 [](Prefs& p) { p.theme_navy = true, p.photo_size = 1024; }},
        ReadCase{"IntegerForFloat", R"({"photo_size": 512, "preset_fade_ms": 0})",
                 [](Prefs& p) { p.preset_fade_ms = 0; }},
        ReadCase{
            "ArrayFormShort", "[true, false]",
            [](Prefs& p) { p.show_v1_presets = true, p.preset_thumbnails = false, p.photo_size = 1024; }},
        ReadCase{"WhiteSpaceAround", " \t\r\n{\"photo_size\": 512}\n ", [](Prefs&) {}},
        ReadCase{"DeepSkippedValueAtLimit", "{\"x\": " + nested_arrays(127) + ", \"photo_size\": 512}",
                 [](Prefs&) {}},
        // Rejections: one bad entry and the whole file is ignored.
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF{\"bpm\": 90}", nullptr},
        ReadCase{"BpmAsString", R"({"bpm": "90"})", nullptr},
        ReadCase{"TextAsNull", R"({"audio_output": null})", nullptr},
        ReadCase{"U8TooLarge", R"({"bend_range": 300})", nullptr},
        ReadCase{"U8Negative", R"({"bend_range": -1})", nullptr},
        ReadCase{"U32Fraction", R"({"snapshot_size": 1.5})", nullptr},
        ReadCase{"U32WholeFloat", R"({"snapshot_size": 2.0})", nullptr},
        ReadCase{"U32TooLarge", R"({"drawers_open": 4294967296})", nullptr},
        ReadCase{"BoolAsNumber", R"({"theme_navy": 1})", nullptr},
        ReadCase{"FloatBeyondF32", R"({"bpm": 1e39})", nullptr},
        ReadCase{"DuplicateKey", R"({"bpm": 90, "bpm": 91})", nullptr},
        ReadCase{"TrailingText", R"({"bpm": 90} x)", nullptr},
        ReadCase{"TwoDocuments", R"({"bpm": 90}{})", nullptr}, ReadCase{"NotAnObject", "90", nullptr},
        ReadCase{"Empty", "", nullptr}, ReadCase{"Truncated", R"({"bpm": 90, "theme)", nullptr},
        ReadCase{"ArrayTooLong",
                 "[" +
                     [] {
                       std::string items = "false";
                       for (int i = 1; i < 32; ++i) items += ", false";
                       return items;
                     }() +
                     "]",
                 nullptr},
        ReadCase{"DeepSkippedValueBeyondLimit", "{\"x\": " + nested_arrays(128) + "}", nullptr},
        ReadCase{"InvalidUtf8", "{\"audio_output\": \"\xFF\"}", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrefsFileTest, EveryFieldRoundTrips) {
  Prefs p;
  p.show_v1_presets = true, p.preset_thumbnails = false, p.theme_navy = true, p.library_grid = true;
  p.bench_pulse = false, p.render_half_rate = true, p.snapshot_size = 0, p.video_quality = 0;
  p.photo_size = 4096, p.video_size = 2048, p.video_fps = 60, p.keep_bounce_data = false;
  p.first_run_done = true, p.units_imperial = true, p.freq_decimals = 3, p.note_stack = false;
  p.note_choke = true, p.bend_range = 255, p.dice_forge = false, p.key_hover_info = false;
  p.audio_sample_rate = 96000, p.audio_period = 4294967295u;
  p.audio_output = "Out \"A\"\\B\t\xC3\xA9", p.audio_input = "in/1", p.midi_input = "\x01port";
  p.bpm = 0.1f, p.preset_fade_ms = -0.0f, p.drawers_open = 0, p.update_check = false;
  p.update_notice_shown = true, p.update_dismissed = "2.3.0";

  save_prefs(p);
  EXPECT_TRUE(units_imperial_flag.load());
  EXPECT_NE(read_file(file()).find("\"bpm\": 0.1,"), std::string::npos);
  units_imperial_flag.store(false);
  EXPECT_EQ(load_prefs(), p);
  EXPECT_TRUE(units_imperial_flag.load());
}

TEST_F(PrefsFileTest, SaveReplacesTheFileWhole) {
  write_prefs_file(std::string(10000, ' ') + "{}");
  save_prefs(Prefs{});
  EXPECT_EQ(read_file(file()), kDefaultText);

  // When the file cannot be replaced, nothing half-written is left behind.
  fs::remove(file());
  fs::create_directories(file() / "blocker");
  save_prefs(Prefs{});
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST(PrefsWithoutDataFolder, DefaultsAndNoWrite) {
  ScopedEnv env;
  qlr::testing::without_app_data(env);
  Prefs p;
  p.units_imperial = true;
  save_prefs(p);
  EXPECT_TRUE(units_imperial_flag.load()) << "the flag follows even an unsaved record";
  EXPECT_EQ(load_prefs(), Prefs{});
  EXPECT_FALSE(units_imperial_flag.load());
}

TEST(PrefsFieldIndex, ExactKeysOnly) {
  EXPECT_EQ(prefs_field_index("show_v1_presets"), 0u);
  EXPECT_EQ(prefs_field_index("bpm"), 25u);
  EXPECT_EQ(prefs_field_index("update_dismissed"), 30u);
  EXPECT_EQ(prefs_field_index("BPM"), kPrefsFieldCount);
  EXPECT_EQ(prefs_field_index("bpm "), kPrefsFieldCount);
}

}  // namespace
}  // namespace qlr::files
