#include "files/presets/preset_paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/temp_env.hpp"

namespace qlr::files {
namespace {

namespace fs = std::filesystem;
using qlr::testing::read_file;
using qlr::testing::TempDir;
using qlr::testing::write_file;
using Pieces = std::vector<std::string>;

TEST(PresetPaths, TextRules) {
  EXPECT_EQ(split_tag_list("pad, warm , ,dark"), (Pieces{"pad", "warm", "dark"}));
  EXPECT_EQ(split_text_items(" a:b / .c. /d", '/', true, 2), (Pieces{"a-b", "c"}));
  EXPECT_EQ(split_text_items("x\\y/../.", '/', true, 0), (Pieces{"x-y"}));
  EXPECT_EQ(split_tag_list(""), Pieces{});
}

TEST(PresetPaths, FileNamesAreCleanedAndCutTo46Characters) {
  const std::string sixty(60, 'n');
  const std::string e_acute = "\u00e9";
  std::string fifty_accents;
  for (int i = 0; i < 50; ++i) fifty_accents += e_acute;
  std::string forty_six_accents;
  for (int i = 0; i < 46; ++i) forty_six_accents += e_acute;
  const struct {
    std::string name, want;
  } cases[] = {
      {" My: Pad/1. ", "My- Pad-1"},
      {"a/b:c", "a-b-c"},
      {"a\\b", "a-b"},
      {"...", ""},
      {"   ", ""},
      {"a. .", "a"},  // no dot is left at an end
      {sixty, std::string(46, 'n')},
      {fifty_accents, forty_six_accents},                          // characters, not bytes
      {std::string(45, 'x') + " yz", std::string(45, 'x')},        // the cut leaves no space at the end
      {std::string(45, 'x') + "..z", std::string(45, 'x')},        // nor a dot
      {"  " + std::string(46, 'k') + "  ", std::string(46, 'k')},  // trimmed before it is cut
  };
  for (const auto& c : cases) EXPECT_EQ(clean_preset_file_name(c.name), c.want) << c.name;
}

TEST(PresetPaths, SaveTargetStaysInsideThePresetsFolder) {
  const fs::path presets = "/data/Presets";
  struct Case {
    const char* folder;
    const char* new_folder;
    const char* name;
    const char* want_folder;
    std::optional<fs::path> want_path;
  };
  const std::vector<Case> cases = {
      {"", "", "Lead", "", presets / "Lead.qlr2"},
      {"Pads", "", " My: Pad/1. ", "Pads", presets / "Pads" / "My- Pad-1.qlr2"},
      {"Pads", "Pads / :Warm: /", "x", "Pads/-Warm-", presets / "Pads" / "-Warm-" / "x.qlr2"},
      {"", "a/b/c", "x", "a/b", presets / "a" / "b" / "x.qlr2"},        // two levels at most when typed
      {"A/B/C/D", "", "x", "A/B/C/D", presets / "A/B/C/D" / "x.qlr2"},  // a listed folder keeps its depth
      // A listed folder is named as it is on disk: not cleaned like a typed one.
      {"Vol. 1.", "", "Soft", "Vol. 1.", presets / "Vol. 1." / "Soft.qlr2"},
      {" Pads: Old /.x.", "", "Soft", " Pads: Old /.x.", presets / " Pads: Old " / ".x." / "Soft.qlr2"},
      {"Vol. 1.", " Vol. 1. ", "Soft", "Vol. 1", presets / "Vol. 1" / "Soft.qlr2"},  // typed: cleaned
      // A category or group named ".." (or worse) never leads out of the Presets folder.
      {"..", "", "x", "", presets / "x.qlr2"},
      {"../../etc", "", "x", "etc", presets / "etc" / "x.qlr2"},
      {"", " ../.. ", "x", "", presets / "x.qlr2"},
      {"", "", "..", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " | " + c.new_folder + " | " + c.name);
    const SaveTarget t = preset_save_target(c.folder, c.new_folder, c.name, presets);
    EXPECT_EQ(t.folder, c.want_folder);
    EXPECT_EQ(t.path, c.want_path);
    if (t.path) {
      EXPECT_TRUE(path_is_inside(*t.path, presets));
    }
  }
  // Typed levels past the second are not made, and the target says which.
  const SaveTarget deep = preset_save_target("Pads", " Live / : / Sets /Deep", "x", presets);
  EXPECT_EQ(deep.folder, "Live/-");
  EXPECT_TRUE(deep.typed_folder);
  EXPECT_EQ(deep.dropped_levels, (Pieces{"Sets", "Deep"}));
  EXPECT_EQ(deep.path, presets / "Live" / "-" / "x.qlr2");
  EXPECT_TRUE(preset_save_target("A/B/C", "", "x", presets).dropped_levels.empty());
  EXPECT_FALSE(preset_save_target("A/B/C", "", "x", presets).typed_folder);
  EXPECT_EQ(category_of_save_folder("Pads/-Warm-"), "-Warm-");
  EXPECT_EQ(category_of_save_folder("Vol. 1."), "Vol. 1.");
  EXPECT_EQ(category_of_save_folder(""), "");
  const SaveTarget none = preset_save_target("", "", "Lead", std::nullopt);
  EXPECT_EQ(none.file_name, "Lead");
  EXPECT_FALSE(none.path);
}

// A name typed with composed letters finds the preset whose name is stored decomposed (and the other
// way round): the save goes over it, after the window's question, instead of beside it.
TEST(PresetPaths, SaveTargetFindsTheSameNameComposedOtherwise) {
  TempDir presets;
  const std::string decomposed = "cafe\u0301", composed = "caf\u00e9";
  write_file(presets / (decomposed + ".qlr2"), "{}");
  write_file(presets / "Pads" / (composed + ".qlr2"), "{}");
  EXPECT_EQ(preset_save_target("", "", composed, presets.path()).path, presets / (decomposed + ".qlr2"));
  EXPECT_EQ(preset_save_target("Pads", "", decomposed, presets.path()).path,
            presets / "Pads" / (composed + ".qlr2"));
  // A name that is not there keeps its own spelling; so does one that differs in more than composition.
  EXPECT_EQ(preset_save_target("Pads", "", "cafe", presets.path()).path, presets / "Pads" / "cafe.qlr2");
  EXPECT_EQ(preset_save_target("", "", "caf\u00e8", presets.path()).path, presets / "caf\u00e8.qlr2");
}

TEST(PresetPaths, DropTargets) {
  TempDir folder;
  const fs::path presets = folder / "Presets";
  for (const char* sub : {"Strings", "Pads/Warm", "★ TALVEN", "\u27e1 Pack/Keys"})
    fs::create_directories(presets / sub);
  EXPECT_EQ(drop_target_folder(presets, kPresetsGroupLabel), presets);
  EXPECT_EQ(drop_target_folder(presets, "Strings"), presets / "Strings");
  EXPECT_EQ(drop_target_folder(presets, "Pads/Warm"), presets / "Pads" / "Warm");
  EXPECT_EQ(drop_target_folder(presets, "★ TALVEN"), presets / "★ TALVEN");
  // A package folder "⟡ .." is listed as the group ".."; no label may climb out.
  // A package's groups are listed without the folder's prefix: no drop makes "Presets/Pack".
  for (const char* label : {"..", ".", "a/../..", "a//b", "", "/etc", "Pack", "Pack/Keys"}) {
    EXPECT_FALSE(drop_target_folder(presets, label)) << label;
  }
  EXPECT_FALSE(fs::exists(presets / "Pack"));
  const fs::path data = "/data/Presets";
  EXPECT_TRUE(path_is_inside("/data/Presets/a/b", data));
  EXPECT_FALSE(path_is_inside("/data/Presets", data));
  EXPECT_FALSE(path_is_inside("/data/Presets/../x", data));
  EXPECT_FALSE(path_is_inside("/data/PresetsX/a", data));
}

TEST(PresetPaths, MoveTakesTheSideFileAlong) {
  TempDir dir;
  const fs::path src = dir / "a" / "Lead.qlr2";
  const fs::path dst = dir / "b" / "new" / "Lead.qlr2";
  write_file(src, "preset");
  write_file(preset_side_file(src), "png");
  ASSERT_TRUE(move_preset_files(src, dst));
  EXPECT_EQ(read_file(dst), "preset");
  EXPECT_EQ(read_file(dir / "b" / "new" / "Lead.png"), "png");
  EXPECT_FALSE(fs::exists(src));
  EXPECT_FALSE(fs::exists(preset_side_file(src)));

  // A preset without a side file replacing one that had it: the old thumbnail goes with the old file.
  const fs::path plain = dir / "c" / "Lead.qlr2";
  write_file(plain, "plain");
  ASSERT_TRUE(move_preset_files(plain, dst));
  EXPECT_EQ(read_file(dst), "plain");
  EXPECT_FALSE(fs::exists(preset_side_file(dst)));

  // Into a free place, a stray picture there is none of the move's business.
  const fs::path other = dir / "d" / "Pad.qlr2";
  write_file(other, "pad");
  write_file(dir / "e" / "Pad.png", "stray");
  ASSERT_TRUE(move_preset_files(other, dir / "e" / "Pad.qlr2"));
  EXPECT_EQ(read_file(dir / "e" / "Pad.png"), "stray");

  // A source that is gone changes nothing.
  EXPECT_FALSE(move_preset_files(dir / "gone.qlr2", dst));
  EXPECT_EQ(read_file(dst), "plain");
}

TEST(PresetPaths, StoreLinks) {
  EXPECT_EQ(package_store_link("https://maker.example", "strings-vol.2"),
            "https://maker.example/packs/strings-vol.2");
  EXPECT_EQ(package_store_link("https://m", "a b/c?d#é"), "https://m/packs/a%20b%2Fc%3Fd%23%C3%A9");
  EXPECT_EQ(package_store_link("https://m", "..."), "https://m/packs/...");
  for (const char* id : {"", ".", ".."}) EXPECT_FALSE(package_store_link("https://m", id)) << id;
}

}  // namespace
}  // namespace qlr::files
