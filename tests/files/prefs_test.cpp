#include "files/prefs.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "files/hostile_files.hpp"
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
  EXPECT_TRUE(save_prefs(loaded));
  EXPECT_EQ(read_file(file()), kDefaultText);
  EXPECT_EQ(prefs_text(Prefs{}), kDefaultText);
}

struct ReadCase {
  const char* name;
  std::string text;
  std::function<void(Prefs&)> expect;  // changes from the default record; empty: the text is not JSON
};

class PrefsReadTest : public PrefsFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(PrefsReadTest, LoadsOrFallsBackToDefaults) {
  const ReadCase& c = GetParam();
  write_prefs_file(c.text);
  Prefs expected;
  if (c.expect) c.expect(expected);
  EXPECT_EQ(load_prefs(), expected);
  EXPECT_EQ(read_file(file()), c.text) << "loading never touches the file";
  const fs::path aside = folder() / "preferences.json.bad";
  EXPECT_EQ(fs::exists(aside), !c.expect) << "only a text that is not JSON is kept aside";
  if (!c.expect) {
    EXPECT_EQ(read_file(aside), c.text);
  }
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The rest of a file whose one bad value is given first: these keys must survive it.
constexpr std::string_view kKeptKeys = R"(, "theme_navy": true, "midi_input": "Keys 1", "bpm": 96})";
void kept_keys(Prefs& p) { p.theme_navy = true, p.midi_input = "Keys 1", p.bpm = 96.0f, p.photo_size = 1024; }

ReadCase one_bad_value(const char* name, std::string_view entry) {
  return ReadCase{name, "{" + std::string(entry) + std::string(kKeptKeys), kept_keys};
}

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
        // One value that does not read as its field: that key takes its default, the others stay.
        one_bad_value("BpmAsString", R"("bpm": "90")"),
        one_bad_value("TextAsNull", R"("audio_output": null)"),
        one_bad_value("U8TooLarge", R"("bend_range": 300)"),
        one_bad_value("U8Negative", R"("bend_range": -1)"),
        one_bad_value("U32Negative", R"("video_fps": -30)"),
        one_bad_value("U32Fraction", R"("snapshot_size": 1.5)"),
        one_bad_value("U32WholeFloat", R"("snapshot_size": 2.0)"),
        one_bad_value("U32TooLarge", R"("drawers_open": 4294967296)"),
        one_bad_value("BoolAsNumber", R"("first_run_done": 1)"),
        one_bad_value("FloatBeyondF32", R"("preset_fade_ms": 1e39)"),
        one_bad_value("ObjectForText", R"("update_dismissed": {"v": 1})"),
        ReadCase{"DuplicateKeyLaterCounts", R"({"bpm": 90, "bpm": 91})",
                 [](Prefs& p) { p.bpm = 91.0f, p.photo_size = 1024; }},
        ReadCase{
            "ArrayWithBadElementAndTooLong",
            R"([true, true, false, false, true, false, 1024, 2, 512, 512, -30, true, true, false, 2, true,
                     false, 2, true, true, 0, 0, "", "", "Keys 1", 120.0, 100.0, 257, true, false, "", 5])",
            [](Prefs& p) { p.show_v1_presets = true, p.first_run_done = true, p.midi_input = "Keys 1"; }},
        // Texts that are not JSON: the defaults, and the file is kept aside.
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF{\"bpm\": 90}", nullptr},
        ReadCase{"TrailingText", R"({"bpm": 90} x)", nullptr},
        ReadCase{"TwoDocuments", R"({"bpm": 90}{})", nullptr}, ReadCase{"NotAnObject", "90", nullptr},
        ReadCase{"Empty", "", nullptr}, ReadCase{"Truncated", R"({"bpm": 90, "theme)", nullptr},
        ReadCase{"DeepSkippedValueBeyondLimit", "{\"x\": " + nested_arrays(128) + "}", nullptr},
        ReadCase{"InvalidUtf8", "{\"audio_output\": \"\xFF\"}", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// What a user had, with one value that this build does not read (another build's range, a hand edit):
// after loading and one change saved, everything else the user had is still in the file.
TEST_F(PrefsFileTest, OneBadValueThenOneChangeKeepsEverythingElse) {
  for (const std::string_view bad :
       {R"("bend_range": 300)", R"("bpm": "fast")", R"("video_fps": -30)", R"("midi_input": null)"}) {
    SCOPED_TRACE(bad);
    Prefs mine;
    mine.theme_navy = true, mine.audio_output = "Studio Out", mine.midi_input = "Keys 1";
    mine.first_run_done = true, mine.update_check = false, mine.update_notice_shown = true;
    mine.update_dismissed = "2.3.0", mine.bend_range = 12, mine.bpm = 96.0f, mine.video_fps = 60;
    std::string text = prefs_text(mine);
    const std::string key(bad.substr(0, bad.find(':')));
    const std::size_t at = text.find(key);
    text.replace(at, text.find_first_of(",\n", at) - at, bad);
    write_prefs_file(text);

    Prefs loaded = load_prefs();
    loaded.library_grid = true;  // the change: the library view switch
    EXPECT_TRUE(save_prefs(loaded));
    Prefs expected = mine;
    expected.library_grid = true;
    const Prefs fresh;
    if (key == "\"bend_range\"") expected.bend_range = fresh.bend_range;
    if (key == "\"bpm\"") expected.bpm = fresh.bpm;
    if (key == "\"video_fps\"") expected.video_fps = fresh.video_fps;
    if (key == "\"midi_input\"") expected.midi_input = fresh.midi_input;
    EXPECT_EQ(load_prefs(), expected);
    EXPECT_FALSE(fs::exists(folder() / "preferences.json.bad"));
  }
}

// A file that is not JSON at all is kept aside before the first save replaces it with the defaults.
TEST_F(PrefsFileTest, AnUnreadableTextIsKeptAsideBeforeTheDefaultsAreWritten) {
  const std::string text = prefs_text(Prefs{}) + "\n}";  // a hand edit gone wrong
  write_prefs_file(text);
  Prefs loaded = load_prefs();
  EXPECT_EQ(loaded, Prefs{});
  EXPECT_TRUE(save_prefs(loaded));
  EXPECT_EQ(read_file(file()), kDefaultText);
  EXPECT_EQ(read_file(folder() / "preferences.json.bad"), text);
}

// A FIFO or a device under the file's name is not opened for a blocking read: the defaults apply.
TEST_F(PrefsFileTest, AFileThatIsNoRegularFileGivesTheDefaults) {
  for (const qlr::testing::HostileFile& f : qlr::testing::hostile_files()) {
    SCOPED_TRACE(f.name);
    fs::remove(file());
    qlr::testing::make_hostile_file(file(), f.kind);
    EXPECT_TRUE(qlr::testing::finishes_in_child([] { return load_prefs() == Prefs{}; }));
  }
}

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

  EXPECT_TRUE(save_prefs(p));
  EXPECT_TRUE(units_imperial_flag.load());
  EXPECT_NE(read_file(file()).find("\"bpm\": 0.1,"), std::string::npos);
  units_imperial_flag.store(false);
  EXPECT_EQ(load_prefs(), p);
  EXPECT_TRUE(units_imperial_flag.load());
}

TEST_F(PrefsFileTest, SaveReplacesTheFileWhole) {
  write_prefs_file(std::string(10000, ' ') + "{}");
  EXPECT_TRUE(save_prefs(Prefs{}));
  EXPECT_EQ(read_file(file()), kDefaultText);

  // When the file cannot be replaced, nothing half-written is left behind.
  fs::remove(file());
  fs::create_directories(file() / "blocker");
  EXPECT_FALSE(save_prefs(Prefs{}));
  EXPECT_TRUE(fs::is_directory(file()));
  for (const fs::directory_entry& e : fs::directory_iterator(folder())) {
    EXPECT_TRUE(e.path() == file() || e.path().filename() == "preferences.json.lock") << e.path();
  }
}

// Two editors, each with the copy it read at its start: each change keeps the other's.
TEST_F(PrefsFileTest, TwoProcessesChangingDifferentKeysBothKeepTheirChange) {
  Prefs mine;
  mine.audio_output = "Studio Out", mine.first_run_done = true;
  ASSERT_TRUE(save_prefs(mine));
  Prefs a = load_prefs();
  Prefs a_on_file = a;
  // B, in another process, reads the same file later and sets the tempo.
  ASSERT_TRUE(qlr::testing::finishes_in_child([] {
    Prefs b = load_prefs();
    Prefs b_on_file = b;
    b.bpm = 90.0f;
    return bool(save_prefs_changes(b, b_on_file));
  }));
  a.theme_navy = true;
  ASSERT_TRUE(save_prefs_changes(a, a_on_file));
  EXPECT_EQ(a_on_file, a);
  Prefs expected = mine;
  expected.theme_navy = true, expected.bpm = 90.0f;
  EXPECT_EQ(load_prefs(), expected);

  // Both at once, many times over: the lock keeps every read-modify-write whole.
  constexpr std::uint32_t kRounds = 60;
  const auto changes = [](std::uint32_t Prefs::*key) {
    Prefs p = load_prefs();
    Prefs on_file = p;
    for (std::uint32_t i = 1; i <= kRounds; ++i) {
      p.*key = i;
      // The lock is tried once: a save that finds the other one saving goes again, as the next frame
      // of an editor does.
      Result<void> saved;
      while (!(saved = save_prefs_changes(p, on_file)) && saved.error() == kPrefsLockTakenText) {
      }
      if (!saved) return false;
    }
    return true;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(changes(&Prefs::audio_period) ? 0 : 1);
  EXPECT_TRUE(changes(&Prefs::audio_sample_rate));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Prefs last = load_prefs();
  EXPECT_EQ(last.audio_sample_rate, kRounds);
  EXPECT_EQ(last.audio_period, kRounds);
  EXPECT_TRUE(last.theme_navy);
  EXPECT_EQ(last.bpm, 90.0f);
}

// A save that finds another editor holding the lock answers that at once, writes nothing and keeps
// its change for the next save.
TEST_F(PrefsFileTest, ASaveThatFindsTheLockTakenKeepsItsChangeForTheNext) {
  Prefs mine = load_prefs();
  Prefs on_file = mine;
  mine.bpm = 77.0f;
  fs::create_directories(folder());
  fs::path lock = file();
  lock += kPrefsLockSuffix;
  const int other = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  const Result<void> busy = save_prefs_changes(mine, on_file);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), kPrefsLockTakenText);
  EXPECT_NE(on_file, mine) << "the change is still to be saved";
  EXPECT_NE(load_prefs().bpm, 77.0f);
  ::close(other);
  ASSERT_TRUE(save_prefs_changes(mine, on_file));
  EXPECT_EQ(load_prefs().bpm, 77.0f);
}

// Runs `body` as the unprivileged user "nobody" when the test runs as root (who reads any file), and
// as it is otherwise; true when it returned true. `folder` is given to that user so it can write there.
bool as_unprivileged_user(const fs::path& folder, const std::function<bool()>& body) {
  if (::geteuid() != 0) return body();
  constexpr uid_t kNobody = 65534;
  for (fs::path p = folder; p.has_relative_path() && p != fs::temp_directory_path(); p = p.parent_path()) {
    if (::chown(p.c_str(), kNobody, kNobody) != 0) return false;
  }
  return qlr::testing::finishes_in_child([&] {
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && body();
  });
}

// Something the program cannot read at the file's name holds what the user had, or is not ours: a
// change neither replaces it nor is lost silently.
TEST_F(PrefsFileTest, WhatCannotBeReadIsNeverWrittenOver) {
  Prefs user;
  user.theme_navy = true, user.midi_input = "Keys 1";
  const std::string theirs = prefs_text(user);
  const auto change_fails = [] {
    Prefs p = load_prefs();
    Prefs on_file = p;
    p.bpm = 80.0f;
    const Result<void> saved = save_prefs_changes(p, on_file);
    return !saved && saved.error().find("cannot be read") != std::string::npos && on_file == Prefs{};
  };
  struct Case {
    const char* name;
    std::function<void()> make;
    bool unprivileged;
  };
  const std::vector<Case> cases{
      {"no_rights",
       [&] {
         write_prefs_file(theirs);
         fs::permissions(file(), fs::perms::none);
       },
       true},
      {"folder", [&] { fs::create_directories(file() / "inside"); }, false},
      {"fifo", [&] { qlr::testing::make_hostile_file(file(), qlr::testing::HostileKind::kFifo); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    c.make();
    const fs::file_status before = fs::symlink_status(file());
    EXPECT_TRUE(c.unprivileged ? as_unprivileged_user(folder(), change_fails)
                               : qlr::testing::finishes_in_child(change_fails));
    EXPECT_EQ(fs::symlink_status(file()).type(), before.type());
    if (fs::is_regular_file(before)) {
      fs::permissions(file(), fs::perms::owner_read);
      EXPECT_EQ(read_file(file()), theirs);
    }
    EXPECT_FALSE(fs::exists(folder() / "preferences.json.bad"));
  }
}

TEST(PrefsWithoutDataFolder, DefaultsAndNoWrite) {
  ScopedEnv env;
  qlr::testing::without_app_data(env);
  Prefs p;
  p.units_imperial = true;
  EXPECT_FALSE(save_prefs(p));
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
