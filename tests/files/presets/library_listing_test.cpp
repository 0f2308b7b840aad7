#include "files/presets/library_listing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/hostile_files.hpp"
#include "files/preset_fixtures.hpp"

namespace qlr::files {
namespace {

namespace fs = std::filesystem;
using qlr::testing::DataFolder;
using qlr::testing::write_file;
using qlr::testing::write_preset;

std::vector<std::string> names(const std::vector<PresetListEntry>& entries) {
  std::vector<std::string> out;
  for (const PresetListEntry& e : entries) out.push_back(e.name);
  return out;
}

// Every listed preset as the names of its folders below the top and its own, joined by "/".
void listed_paths(const PresetFolderNode& node, const std::string& prefix, std::vector<std::string>& out) {
  for (const PresetListEntry& e : node.presets) out.push_back(prefix + e.name);
  for (const PresetFolderNode& child : node.children) listed_paths(child, prefix + child.name + "/", out);
}

std::vector<std::string> listed_paths(const PresetFolderNode& root) {
  std::vector<std::string> out;
  listed_paths(root, "", out);
  return out;
}

PresetMeta with_category(std::string category) {
  PresetMeta meta;
  meta.category = std::move(category);
  return meta;
}

TEST(PresetListing, NamesSortByLowerCaseKeepingTiesInFolderOrder) {
  DataFolder data;
  for (const char* file : {"b.qlr2", "A.QLR2", "a.qlr2", "notes.txt", "c.qlr"})
    write_preset(data.presets() / file);
  // The two "a" names tie: they keep the order in which the folder lists them.
  std::vector<std::string> listed;
  for (const auto& e : fs::directory_iterator(data.presets())) {
    const std::string stem = e.path().stem().string();
    if (stem == "a" || stem == "A") listed.push_back(stem);
  }
  const PresetFolderNode root = scan_presets_folder(false);
  EXPECT_EQ(root.path, data.presets());
  EXPECT_EQ(root.name, "Presets");
  EXPECT_EQ(names(root.presets), (std::vector<std::string>{listed[0], listed[1], "b"}));
  EXPECT_EQ(root.presets[2].path, data.presets() / "b.qlr2");
}

TEST(PresetListing, FoldersDepthAndEmptyFolders) {
  DataFolder data;
  fs::path six = data.presets();
  for (const char* level : {"1", "2", "3", "4", "5", "6"}) six /= level;
  write_preset(six / "deep.qlr2");
  write_preset(six / "7" / "deeper.qlr2");
  fs::create_directories(data.presets() / "Empty" / "Inner");
  write_preset(data.presets() / "b" / "x.qlr2");
  write_preset(data.presets() / "B" / "y.qlr2");

  const PresetFolderNode root = scan_presets_folder(false);
  EXPECT_TRUE(root.presets.empty());
  ASSERT_EQ(root.children.size(), 3u);  // "Empty" holds no preset at any depth
  EXPECT_EQ(root.children[0].name, "1");
  EXPECT_EQ(root.children[1].name, "B");  // sorted by path, case counts
  EXPECT_EQ(root.children[2].name, "b");
  const PresetFolderNode* node = &root.children[0];
  for (int depth = 2; depth <= 6; ++depth) {
    ASSERT_EQ(node->children.size(), 1u) << depth;
    node = &node->children[0];
  }
  EXPECT_EQ(names(node->presets), std::vector<std::string>{"deep"});
  EXPECT_TRUE(node->children.empty());  // the seventh level is not walked

  fs::remove_all(data.presets());
  const PresetFolderNode empty = scan_presets_folder(false);
  EXPECT_TRUE(empty.presets.empty() && empty.children.empty());
  EXPECT_EQ(empty.path, data.presets());  // the root exists, and the folder was made again
}

TEST(PresetListing, PreviousVersionFilesOnlyWhenAsked) {
  DataFolder data;
  write_file(data.presets() / "Old" / "old.QLJ", "{}");
  write_preset(data.presets() / "new.qlr2");
  EXPECT_TRUE(scan_presets_folder(false).children.empty());
  const PresetFolderNode with_v1 = scan_presets_folder(true);
  ASSERT_EQ(with_v1.children.size(), 1u);
  EXPECT_EQ(names(with_v1.children[0].presets), std::vector<std::string>{"old"});

  const PresetLibrary library = build_preset_library(true);
  ASSERT_EQ(library.size(), 2u);
  EXPECT_EQ(library[1].first, kV1Category);
  EXPECT_EQ(names(library[1].second), std::vector<std::string>{"old"});
  EXPECT_EQ(build_preset_library(false).size(), 1u);
}

TEST(PresetListing, CategoriesInByteOrder) {
  DataFolder data;
  write_preset(data.presets() / "pad1.qlr2", with_category("Pads"));
  write_preset(data.presets() / "bass1.qlr2", with_category("bass"));
  write_preset(data.presets() / "blank.qlr2", with_category(" "));
  write_preset(data.presets() / "none.qlr2");
  write_preset(data.presets() / "Z" / "pad2.qlr2", with_category("Pads"));
  write_preset(data.presets() / "A" / "pad3.qlr2", with_category("Pads"));
  write_preset(data.presets() / "spaced.qlr2", with_category("Pads "));
  write_file(data.presets() / "foreign.qlr2", R"({"format":"something-else"})");
  write_file(data.presets() / "garbage.qlr2", "not json");
  write_file(data.presets() / "old.qlj", "{}");

  const PresetLibrary library = build_preset_library(true);
  std::vector<std::string> categories;
  for (const auto& [category, entries] : library) categories.push_back(category);
  EXPECT_EQ(categories, (std::vector<std::string>{"", "Pads", "Pads ", "bass", std::string(kV1Category)}));
  EXPECT_EQ(names(library[0].second), (std::vector<std::string>{"blank", "foreign", "garbage", "none"}));
  // Tree order: the root's own presets first, then its folders in order.
  EXPECT_EQ(names(library[1].second), (std::vector<std::string>{"pad1", "pad3", "pad2"}));
}

// A FIFO, a link to a device or to a FIFO, a file above the cap and a link back to the folder itself:
// the listing and the category groups finish and list only the real preset.
TEST(PresetListing, HostileFilesAreLeftOutAndNeverHang) {
  DataFolder data;
  write_preset(data.presets() / "real.qlr2", with_category("Pads"));
  for (const qlr::testing::HostileFile& f : qlr::testing::hostile_files()) {
    qlr::testing::make_hostile_file(data.presets() / (std::string(f.name) + ".qlr2"), f.kind);
  }
  fs::create_symlink(".", data.presets() / "again");
  fs::create_symlink("nowhere.qlr2", data.presets() / "dangling.qlr2");
  EXPECT_TRUE(qlr::testing::finishes_in_child([] {
    const PresetFolderNode root = scan_presets_folder(false);
    const PresetLibrary library = build_preset_library(false);
    return names(root.presets) == std::vector<std::string>{"real"} && root.children.empty() &&
           library.size() == 1 && library[0].first == "Pads" &&
           names(library[0].second) == std::vector<std::string>{"real"};
  })) << "the listing did not end, aborted, or listed a file that is no regular preset";
}

// Links the user made are followed, but each folder is walked once: a folder two links lead to is
// listed under the first in order, a tree that fans out through links lists its one preset once, and
// links to "." or to a folder above the Presets folder (which holds the Presets folder itself) are not
// entered. A link to a folder elsewhere is followed.
TEST(PresetListing, LinksAreFollowedOnceAndNeverBackUp) {
  DataFolder data;
  const fs::path presets = data.presets();
  write_preset(presets / "Bass" / "b.qlr2");
  fs::create_directory_symlink("Bass", presets / "Again");
  write_preset(data.dir / "elsewhere" / "far.qlr2");
  fs::create_directory_symlink(data.dir / "elsewhere", presets / "Shared");
  write_preset(presets.parent_path() / "Beside" / "beside.qlr2");
  fs::create_directory_symlink("..", presets / "Up");
  for (int level = 0; level < 3; ++level) {
    const fs::path folder = presets / "Fan" / ("L" + std::to_string(level));
    fs::create_directories(folder);
    for (int i = 0; i < 8; ++i) {
      fs::create_directory_symlink("../L" + std::to_string(level + 1), folder / std::to_string(i));
    }
  }
  write_preset(presets / "Fan" / "L3" / "deep.qlr2");
  for (const fs::path& folder : {presets, presets / "Bass", presets / "Fan" / "L3"}) {
    for (int i = 0; i < 24; ++i) fs::create_directory_symlink(".", folder / ("loop" + std::to_string(i)));
  }

  const PresetFolderNode root = scan_presets_folder(false);
  EXPECT_EQ(listed_paths(root), (std::vector<std::string>{"Again/b", "Fan/L0/0/0/0/deep", "Shared/far"}));
  EXPECT_EQ(preset_library_from_tree(root).at(0).second.size(), 3u);
}

// The entry budget holds over the whole walk: what was listed before it ran out is kept, and one line
// names the folder where it ran out.
TEST(PresetListing, TheEntryBudgetEndsTheWalkWithOneLine) {
  DataFolder data;
  for (const char* folder : {"A", "B", "C"}) {
    for (const char* file : {"1.qlr2", "2.qlr2"}) write_preset(data.presets() / folder / file);
  }
  struct Case {
    std::size_t budget;
    std::size_t presets;
    const char* stopped_in;  // nullptr: no line
  };
  // The top lists three entries, then each folder two.
  for (const Case& c : {Case{9, 6, nullptr}, Case{8, 5, "C"}, Case{4, 1, "A"}}) {
    ::testing::internal::CaptureStderr();
    const PresetFolderNode root =
        walk_preset_folder(data.presets(), false, {c.budget, static_cast<int>(kPresetFolderDepth), false});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(listed_paths(root).size(), c.presets) << c.budget;
    const std::string line = "Preset listing stopped after " + std::to_string(c.budget) + " entries in ";
    if (c.stopped_in == nullptr) {
      EXPECT_EQ(err.find(line), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, line + (data.presets() / c.stopped_in).string() + "\n") << c.budget;
    }
  }
}

// The category is read without the rest of the metadata: a long description after it costs nothing,
// one before it (another writer's order) is skipped over, and a tag list of the wrong kind no longer
// costs the category.
TEST(PresetListing, CategoryIsReadAloneFromTheFront) {
  DataFolder data;
  const std::string long_text(std::size_t{3} << 20, 'd');
  write_file(
      data.presets() / "after.qlr2",
      R"({"format": "quillora-preset", "meta": {"category": "Pads", "description": ")" + long_text + "\"}}");
  write_file(data.presets() / "before.qlr2", R"({"meta": {"description": ")" + long_text +
                                                 R"(", "category": "Keys"}, "format": "quillora-preset"})");
  write_file(data.presets() / "badtags.qlr2",
             R"({"format": "quillora-preset", "meta": {"tags": 5, "category": "Bass"}})");
  write_file(data.presets() / "foreign.qlr2", R"({"meta": {"category": "Pads"}, "format": "other"})");
  write_file(data.presets() / "cut.qlr2", R"({"format": "quillora-preset", "meta": {"category": "Pads")");
  EXPECT_EQ(preset_category_of(data.presets() / "after.qlr2"), "Pads");
  EXPECT_EQ(preset_category_of(data.presets() / "before.qlr2"), "Keys");
  EXPECT_EQ(preset_category_of(data.presets() / "badtags.qlr2"), "Bass");
  EXPECT_EQ(preset_category_of(data.presets() / "foreign.qlr2"), "");
  EXPECT_EQ(read_preset_category_front(data.presets() / "cut.qlr2"), "Pads") << "the front is all it reads";
}

TEST(PresetListing, NoDataFolderGivesNothing) {
  qlr::testing::ScopedEnv env;
  qlr::testing::without_app_data(env);
  EXPECT_EQ(scan_presets_folder(true), PresetFolderNode{});
  EXPECT_TRUE(build_preset_library(true).empty());
}

}  // namespace
}  // namespace qlr::files
