// The library's rules without a window: the groups of both tabs, search and selection, the column's
// texts and badge, the save window's folders, the move label, and the metadata edit's SAVE on real
// files in a temporary Presets folder.

#include "gui/library/library_rules.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "common/utf8.hpp"
#include "files/folders.hpp"
#include "files/presets/preset_paths.hpp"
#include "files/temp_env.hpp"
#include "gui/library/save_window.hpp"
#include "common/thread_io.hpp"
#include "state/preset_file.hpp"
#include "state/quillora_state.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;
using files::PresetFolderNode;

// The path is only text here: the grouping tests feed invented paths under "/P" and fill the
// library's caches by hand, so no such file has to exist.
LibraryEntry entry(std::string name, std::string path) {
  return {std::move(name), fs::path(std::move(path))};
}

// Two overloads because the groups come in two shapes: folder_groups() returns them by value,
// while the groups of a BuiltGroups are reached through pointers. Both keep the order, which the
// tests compare along with the labels.
std::vector<std::string> labels(const std::vector<LibraryGroup>& groups) {
  std::vector<std::string> out;
  for (const LibraryGroup& g : groups) out.push_back(g.label);
  return out;
}
std::vector<std::string> labels(const std::vector<const LibraryGroup*>& groups) {
  std::vector<std::string> out;
  for (const LibraryGroup* g : groups) out.push_back(g->label);
  return out;
}
std::vector<std::string> names(const std::vector<LibraryEntry>& entries) {
  std::vector<std::string> out;
  for (const LibraryEntry& e : entries) out.push_back(e.name);
  return out;
}

// The path is "/P" plus the node's own name even for a nested folder: "Deep" inside "Pads" gets
// "/P/Deep". An expected label such as "Pads/Deep" can therefore come from joining names on the
// way down, not from the node's path.
PresetFolderNode folder(std::string name, std::vector<LibraryEntry> presets,
                        std::vector<PresetFolderNode> children = {}) {
  return {name, fs::path("/P") / name, std::move(presets), std::move(children)};
}

TEST(LibraryGroups, FoldersTabFlattensMergesAndPutsFeaturedFirst) {
  // The root holds a preset of its own, which has no folder name to go under; it is expected in
  // the group "· Presets ·", ahead of the folders.
  PresetFolderNode tree{"", "/P", {entry("root", "/P/root.qlr2")}, {}};
  tree.children.push_back(folder("Pads", {entry("warm pad", "/P/Pads/warm pad.qlr2")},
                                 {folder("Deep", {entry("Pad 2", "/P/Pads/Deep/Pad 2.qlr2")})}));
  // A folder without presets of its own makes no group, but its children still do, with its name
  // in front: "empty" is missing from the expected labels and "empty/Leaf" is there.
  tree.children.push_back(folder("empty", {}, {folder("Leaf", {entry("b", "/P/empty/Leaf/b.qlr2")})}));
  tree.children.push_back(folder("talven", {entry("t", "/P/talven/t.qlr2")}));
  // The leading "⟡ " is dropped from the label, giving "FACTORY". The starred child stands alone
  // as "★ TALVEN" instead of becoming "FACTORY/★ TALVEN", unlike "Pads/Deep", which keeps its
  // parent.
  tree.children.push_back(folder("\u27e1 FACTORY", {entry("f", "/P/F/f.qlr2")},
                                 {folder("\u2605 TALVEN", {entry("A", "/P/F/T/A.qlr2")})}));
  // Without its mark this folder is called "Pads" like the first one, so both end up in one group:
  // seven labels are expected, with "Pads" among them once.
  tree.children.push_back(folder("\u27e1 Pads", {entry("pack pad", "/P/pk/pack pad.qlr2")}));

  std::vector<LibraryGroup> groups = folder_groups(tree);
  EXPECT_EQ(labels(groups), (std::vector<std::string>{"\u00b7 Presets \u00b7", "Pads", "Pads/Deep",
                                                      "empty/Leaf", "talven", "FACTORY", "\u2605 TALVEN"}));
  EXPECT_EQ(names(groups[1].entries), (std::vector<std::string>{"warm pad", "pack pad"}))
      << "the user's first";

  LibraryState lib;
  // With the cache filled in advance the groups are built from this tree, so the result doesn't
  // depend on a Presets folder or on a worker.
  lib.folder_cache = tree;
  lib.group_folders = "Pads";
  const BuiltGroups built = build_library_groups(lib, false, "");
  EXPECT_EQ(built.selected, "Pads");
  // ALL comes first, then the featured collections "talven" and "★ TALVEN" are pulled ahead of the
  // root group. The rest stay in the order folder_groups() gave them.
  EXPECT_EQ(labels(built.groups),
            (std::vector<std::string>{"\u00b7 ALL \u00b7", "talven", "\u2605 TALVEN", "\u00b7 Presets \u00b7",
                                      "Pads", "Pads/Deep", "empty/Leaf", "FACTORY"}));
  // ALL is sorted by name without regard to case: "pack pad" stands before "Pad 2" because c comes
  // before d, where a plain byte order would put the capital P first. The selected group below is
  // not sorted this way: "warm pad" stays ahead of "pack pad".
  EXPECT_EQ(names(built.groups[0]->entries),
            (std::vector<std::string>{"A", "b", "f", "pack pad", "Pad 2", "root", "t", "warm pad"}));
  EXPECT_EQ(names(built.entries), (std::vector<std::string>{"warm pad", "pack pad"}));
  // The text shown differs from the label used as key: ALL trades its dots for "✦", and a featured
  // name gets a star unless it already carries one, so "★ TALVEN" isn't starred twice.
  EXPECT_EQ(group_display_text("\u00b7 ALL \u00b7"), "\u2726 ALL");
  EXPECT_EQ(group_display_text("talven"), "\u2605 talven");
  EXPECT_EQ(group_display_text("\u2605 TALVEN"), "\u2605 TALVEN");
  EXPECT_EQ(group_display_text("Pads/Deep"), "Pads/Deep");
}

TEST(LibraryGroups, SearchDropsGroupsNotEntriesAndTheLostSelectionStaysOnAll) {
  PresetFolderNode tree{"", "/P", {}, {}};
  tree.children.push_back(
      folder("Keys", {entry("warm pad", "/P/Keys/warm pad.qlr2"), entry("bell", "/P/Keys/bell.qlr2")}));
  tree.children.push_back(folder("Leads", {entry("saw", "/P/Leads/saw.qlr2")}));
  // The second "Pad 2" has the path of "bell" in Keys, so the tree has five entries on four paths.
  // ALL keeps the one met first, "bell", which is why a search for "pad" there finds a single "Pad
  // 2" beside "warm pad".
  tree.children.push_back(
      folder("Pads", {entry("Pad 2", "/P/Pads/Pad 2.qlr2"), entry("Pad 2", "/P/Keys/bell.qlr2")}));

  LibraryState lib;
  lib.folder_cache = tree;
  lib.group_folders = "Leads";
  {
    // "saw" doesn't match "pad", so the selected group "Leads" disappears and the selection falls
    // back to ALL. "Keys" stays for the sake of "warm pad" alone, yet still holds both its
    // entries; the search narrows just the entries listed for the selection.
    const BuiltGroups built = build_library_groups(lib, false, "pad");
    EXPECT_EQ(built.selected, "\u00b7 ALL \u00b7");
    EXPECT_EQ(labels(built.groups), (std::vector<std::string>{"\u00b7 ALL \u00b7", "Keys", "Pads"}));
    EXPECT_EQ(built.groups[1]->entries.size(), 2u) << "counts stay full";
    EXPECT_EQ(built.groups[0]->entries.size(), 4u) << "a path reached twice is listed once";
    EXPECT_EQ(names(built.entries), (std::vector<std::string>{"Pad 2", "warm pad"}));
  }
  // The index asked directly: it filters the entries of one group by the search text, and answers
  // an unknown group with an empty list instead of failing.
  LibraryGroupIndex index(folder_groups(tree));
  EXPECT_EQ(names(index.entries("Keys", "pad")), std::vector<std::string>{"warm pad"});
  EXPECT_TRUE(index.entries("Keys", "zzz").empty());
  EXPECT_EQ(index.entries("Keys", "").size(), 2u);
  EXPECT_TRUE(index.entries("Nowhere", "").empty());
  EXPECT_EQ(labels(index.groups("zzz")), std::vector<std::string>{"\u00b7 ALL \u00b7"})
      << "ALL is never removed";
  // Four are ALL plus the three folders.
  EXPECT_EQ(labels(index.groups("")).size(), 4u);

  lib.group_folders = "Keys";
  // The fallback is written into the library state, not just returned: "Keys" has no "saw", so
  // group_folders becomes ALL, and the next call, though its search is empty, finds ALL there.
  EXPECT_EQ(build_library_groups(lib, false, "saw").selected, "\u00b7 ALL \u00b7");
  EXPECT_EQ(build_library_groups(lib, false, "").selected, "\u00b7 ALL \u00b7")
      << "clearing the search does not bring it back";

  // Categories: the empty category is "· uncategorised ·"; "Bass" and "Bass " are two groups.
  const files::PresetLibrary cats{{"", {entry("x", "/x.qlr2")}},
                                  {"Bass", {entry("b1", "/b1.qlr2")}},
                                  {"Bass ", {entry("b2", "/b2.qlr2")}}};
  lib.tab = LibraryTab::Categories;
  lib.category_cache = cats;
  const BuiltGroups built = build_library_groups(lib, false, "");
  EXPECT_EQ(labels(built.groups),
            (std::vector<std::string>{"\u00b7 ALL \u00b7", "\u00b7 uncategorised \u00b7", "Bass", "Bass "}));
  // Each tab has a selection of its own. The test never set this one, and building the Categories
  // tab fills it in with ALL.
  EXPECT_EQ(lib.group_categories, "\u00b7 ALL \u00b7");
}

// The groups of the current tab once no reading is under way (the listing is read on a worker).
BuiltGroups finished_groups(LibraryState& lib) {
  // Each call both asks for the state and lets a finished reading be picked up, so polling is what
  // moves this forward. The deadline keeps a worker that never finishes from hanging the loop.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (build_library_groups(lib, false, "").building && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return build_library_groups(lib, false, "");
}

// The groups are built once per listing: a listing read again (a tab click, a rescan) shows what the
// folder holds now, an unchanged one is not read again.
TEST(LibraryGroups, GroupsFollowTheListingWhenItIsReadAgain) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  // APPDATA has to point into the temporary folder before app_data_subdir() is asked, or the
  // Presets path would be the one of the user running the tests.
  env.set("APPDATA", dir.path().string());
  const fs::path presets = *files::app_data_subdir(files::kPresetsFolderName);
  // An empty JSON object is enough: a file without any metadata is still listed, under its stem.
  testing::write_file(presets / "a.qlr2", "{}");
  LibraryState lib;
  EXPECT_EQ(finished_groups(lib).groups[0]->entries.size(), 1u);
  testing::write_file(presets / "b.qlr2", "{}");
  EXPECT_EQ(finished_groups(lib).groups[0]->entries.size(), 1u) << "the listing is cached";
  lib.folder_cache.reset();  // the Folders tab clicked
  EXPECT_EQ(names(finished_groups(lib).entries), (std::vector<std::string>{"a", "b"}));
  testing::write_file(presets / "c.qlr2", "{}");
  lib.drop_caches();
  lib.tab = LibraryTab::Categories;
  EXPECT_EQ(names(finished_groups(lib).entries), (std::vector<std::string>{"a", "b", "c"}));
}

// The first open of a big library returns at once with the "reading" state, the listing shows once the
// worker is done, and a rescan keeps drawing the last finished listing until the new one is there.
TEST(LibraryGroups, TheListingIsReadOnAWorkerAndARescanKeepsTheLastOne) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("APPDATA", dir.path().string());
  const fs::path presets = *files::app_data_subdir(files::kPresetsFolderName);
  // So many files that the worker is still busy when the first call returns; the checks below look
  // at the state during the reading.
  for (int i = 0; i < 2000; ++i) testing::write_file(presets / ("p" + std::to_string(i) + ".qlr2"), "{}");
  for (const LibraryTab tab : {LibraryTab::Folders, LibraryTab::Categories}) {
    SCOPED_TRACE(static_cast<int>(tab));
    // A fresh state for each tab, so that there is no earlier listing to draw and the first call
    // has to report `reading`.
    LibraryState lib;
    lib.tab = tab;
    const BuiltGroups first = build_library_groups(lib, false, "");
    // `building` says a listing is under way, `reading` that there is nothing to draw meanwhile. A
    // rescan may still have the first set, but not the second.
    EXPECT_TRUE(first.reading && first.building && first.groups.empty() && first.entries.empty());
    EXPECT_EQ(finished_groups(lib).entries.size(), 2000u);

    testing::write_file(presets / "new.qlr2", "{}");
    lib.drop_caches();
    const BuiltGroups during = build_library_groups(lib, false, "");
    EXPECT_FALSE(during.reading) << "the last listing stays drawn";
    // At least, not exactly: the worker may already have finished, and then the new file is
    // counted too (2001).
    EXPECT_GE(during.entries.size(), 2000u);
    EXPECT_EQ(finished_groups(lib).entries.size(), 2001u);
    std::error_code ignored;
    // Removed again so that the second tab also starts from 2000 files.
    fs::remove(presets / "new.qlr2", ignored);
  }
}

TEST(LibraryGroups, BadgesColumnsAndTexts) {
  // The badge grows by 5 for each further digit: 8, 13, 18. The pairs sit on both sides of each
  // step (9 and 10, 99 and 100), and zero counts as one digit.
  for (auto [n, w] : {std::pair<size_t, float>{0, 8}, {9, 8}, {10, 13}, {99, 13}, {100, 18}, {999, 18}}) {
    EXPECT_EQ(count_badge_width(n), w) << n;
  }
  for (auto [width, columns] : {std::pair<float, size_t>{50, 1}, {100, 1}, {156, 2}, {400, 5}}) {
    EXPECT_EQ(grid_columns(width), columns) << width;
  }
  // The whole name is compared, without regard to case: "tolvane" is featured, "Tolvanes" with one
  // letter more is not.
  EXPECT_TRUE(is_featured_collection("PELLANDRO"));
  EXPECT_TRUE(is_featured_collection("tolvane"));
  EXPECT_FALSE(is_featured_collection("Tolvanes"));
  PresetMeta meta;
  meta.name = "Dust";
  meta.author = "Ann";
  meta.tags = {"pad", "warm"};
  EXPECT_EQ(preset_summary_line(meta), "Dust \u2014 Ann  \u00b7  pad, warm");
  meta.author.clear();
  meta.tags.clear();
  EXPECT_EQ(preset_summary_line(meta), "Dust");
  // Megabytes of tags or description are cut for the details strip, at a whole character.
  for (int t = 0; t < 10000; ++t) meta.tags.push_back("t\u00e9" + std::to_string(t));
  const std::string line = preset_summary_line(meta);
  // The cut line may exceed the limit by the ellipsis put after it, which is three bytes in UTF-8;
  // the last three bytes are compared with it below.
  EXPECT_LE(line.size(), kDetailsTextBytes + 3);
  EXPECT_EQ(line.rfind("Dust  \u00b7  t\u00e90, t\u00e91, ", 0), 0u);
  EXPECT_EQ(line.substr(line.size() - 3), "\u2026");
  EXPECT_TRUE(is_valid_utf8(line));
  const std::string wide(5000, 'x');
  EXPECT_EQ(cut_details_text(wide), std::string(kDetailsTextBytes, 'x') + "\u2026");
  EXPECT_EQ(cut_details_text("short"), "short");
  // The first "é" takes bytes 4095 and 4096 (counted from zero), so a cut after 4096 bytes would
  // split it and leave invalid UTF-8.
  EXPECT_TRUE(is_valid_utf8(cut_details_text(std::string(4095, 'x') + "\u00e9\u00e9")));
  // A typed new folder wins over the chosen one and is trimmed at its ends. Blank text counts as
  // nothing typed, and an empty choice means the root.
  EXPECT_EQ(save_folder_combo_text("Pads", "  Live / Sets "), "\u2795 Live / Sets");
  EXPECT_EQ(save_folder_combo_text("Pads", " "), "Pads");
  EXPECT_EQ(save_folder_combo_text("", ""), "\u00b7 Presets \u00b7 (root)");
  EXPECT_EQ(move_conflict_text("a.qlr2", "Pads/Deep"), "\"a.qlr2\" already exists in Pads/Deep.");
}

TEST(SaveWindowFolders, StartFolderAndFolderList) {
  const std::optional<fs::path> presets = fs::path("/P");
  const std::optional<fs::path> loaded = fs::path("/P/Pads/Deep/x.qlr2");
  const std::optional<std::string> none;
  struct Case {
    bool clicked;
    LibraryTab tab;
    std::optional<std::string> folders, categories;
    std::optional<fs::path> loaded;
    // The folder relative to Presets, "" for Presets itself. With `clicked` the current tab's
    // group decides, a category "A/B" by its last part "B"; ALL and uncategorised name no folder,
    // so the loaded preset's folder is used. Without `clicked` the group is ignored. A preset
    // outside Presets gives "".
    std::string want;
  } cases[] = {
      {true, LibraryTab::Folders, "Leads", none, loaded, "Leads"},
      {true, LibraryTab::Folders, "\u00b7 ALL \u00b7", none, loaded, "Pads/Deep"},
      {true, LibraryTab::Folders, "\u00b7 ALL \u00b7", none, std::nullopt, ""},
      {true, LibraryTab::Categories, "Leads", "A/B", loaded, "B"},
      {true, LibraryTab::Categories, none, "\u00b7 uncategorised \u00b7", loaded, "Pads/Deep"},
      {false, LibraryTab::Folders, "Leads", none, loaded, "Pads/Deep"},
      {false, LibraryTab::Folders, none, none, fs::path("/P/top.qlr2"), ""},
      {false, LibraryTab::Folders, none, none, fs::path("/elsewhere/x.qlr2"), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(save_window_start_folder(c.clicked, c.tab, c.folders, c.categories, c.loaded, presets), c.want)
        << c.want;
  }
  PresetFolderNode tree{
      "", "/P", {}, {folder("A", {}, {folder("B", {}, {folder("C", {})})}), folder("D", {})}};
  std::vector<std::string> list;
  // Parents come before their children, joined with "/". Unlike the groups of the library, folders
  // without presets are listed too, since a preset can be saved into them.
  flatten_preset_folders(tree, "", list);
  EXPECT_EQ(list, (std::vector<std::string>{"A", "A/B", "A/B/C", "D"}));

  EXPECT_EQ(move_folder_label("/P/Pads/x.qlr2", presets), "Pads");
  EXPECT_EQ(move_folder_label("/P/x.qlr2", presets), "\u00b7 Presets \u00b7");
  EXPECT_EQ(move_folder_label("/Q/x.qlr2", presets), "\u00b7 Presets \u00b7");
  EXPECT_EQ(move_folder_label("/P/a/b/x.qlr2", std::nullopt), "\u00b7 Presets \u00b7");
}

/// A Presets folder of its own with presets written by the preset writer.
struct PresetsFixture {
  testing::ScopedEnv env;
  testing::TempDir appdata;
  fs::path presets;
  PresetsFixture() {
    env.set("APPDATA", appdata.path().string());
    // The tests put files straight into this folder, so they rely on app_data_subdir() having
    // created it.
    presets = *files::app_data_subdir(files::kPresetsFolderName);
  }
  fs::path write(const fs::path& relative, PresetMeta meta = {}) {
    const fs::path path = presets / relative;
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(
        save_preset_file(quillora_state_default(), std::nullopt, std::nullopt, path, std::move(meta), {})
            .ok());
    return path;
  }
};

TEST(MetaEdit, SaveRenamesWritesAndFilesIntoTheCategoryFolder) {
  PresetsFixture fx;
  PresetMeta old;
  old.name = "Old";
  old.thumb = "aGk=";
  const fs::path a = fx.write("Old.qlr2", old);
  std::ofstream(files::preset_side_file(a)) << "png";
  PresetMetaEdit edit = open_meta_edit(a);
  EXPECT_EQ(edit.file, "Old");
  // The ends are trimmed and the colon becomes "-", giving "New-Name". The slash in the category
  // below is replaced likewise, so it makes one folder "Pads-Warm" and not two nested ones.
  edit.file = "  New:Name ";
  edit.category = " Pads/Warm ";
  edit.tags = " a, , b ,";
  edit.name = "";
  // The rename happens in the preset's own folder first and the move to the category's folder
  // after it; the places of the image and the preset show the two steps.
  const std::optional<fs::path> saved = save_meta_edit(edit, fx.presets);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, fx.presets / "Pads-Warm" / "New-Name.qlr2");
  EXPECT_TRUE(fs::exists(fx.presets / "New-Name.png")) << "the side image follows the rename, not the move";
  const PresetMeta meta = *read_preset_meta_file(*saved);
  EXPECT_EQ(meta.category, "Pads-Warm");
  EXPECT_EQ(meta.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(meta.name, "New-Name") << "an empty name reads back as the stem";
  EXPECT_EQ(meta.thumb, "aGk=") << "the thumbnail is kept";
  EXPECT_FALSE(edit.message);

  // A taken name: the message, nothing changed, the form stays.
  const fs::path b = fx.write("Pads-Warm/Other.qlr2");
  PresetMetaEdit clash = open_meta_edit(b);
  clash.file = "New-Name";
  EXPECT_FALSE(save_meta_edit(clash, fx.presets));
  EXPECT_EQ(clash.message,
            "\"New-Name.qlr2\" already exists in this folder \u2014 pick another name (e.g. \"New-Name-2\")");
  EXPECT_TRUE(fs::exists(b));

  // Two folders deep never moves; clearing the category of a direct sub-folder's preset moves it up.
  const fs::path deep = fx.write("x/y/Deep.qlr2");
  PresetMetaEdit d = open_meta_edit(deep);
  d.category = "Elsewhere";
  EXPECT_EQ(save_meta_edit(d, fx.presets), deep);
  PresetMetaEdit up = open_meta_edit(b);
  up.category = "";
  EXPECT_EQ(save_meta_edit(up, fx.presets), fx.presets / "Other.qlr2");
  // ".." moves nothing; a file of the same name in the target keeps it in place without a message.
  PresetMetaEdit dots = open_meta_edit(fx.presets / "Other.qlr2");
  dots.category = "..";
  EXPECT_EQ(save_meta_edit(dots, fx.presets), fx.presets / "Other.qlr2");
  fx.write("Taken/Other.qlr2");
  PresetMetaEdit taken = open_meta_edit(fx.presets / "Other.qlr2");
  taken.category = "Taken";
  EXPECT_EQ(save_meta_edit(taken, fx.presets), fx.presets / "Other.qlr2");
  EXPECT_FALSE(taken.message);

  // A file that is not a V2 preset: the writer's message.
  const fs::path foreign = fx.presets / "v1.qlj";
  std::ofstream(foreign) << R"({"oscSet_quick": []})";
  PresetMetaEdit v1 = open_meta_edit(foreign);
  EXPECT_FALSE(save_meta_edit(v1, fx.presets));
  EXPECT_EQ(v1.message, "Metadata can only be edited on V2 presets");
}

// A typed File text becomes a file name as the save window makes one, before anything is renamed.
TEST(MetaEdit, TheFileTextIsCleanedBeforeTheRename) {
  struct Case {
    const char* typed;
    std::optional<std::string> stem;  // nothing: refused, the preset keeps its name
  };
  const std::string long_name(240, 'a');  // with its temporary name, past what a folder entry holds
  // The pointers in `typed` lead into long_name, which must outlive the cases. Line breaks and
  // control characters each turn into "-", a leading dot is dropped after trimming, and blank text
  // keeps the old stem "Start".
  const std::vector<Case> cases{
      {long_name.c_str(), std::string(files::kPresetFileNameCharacters, 'a')},
      {".", std::nullopt},
      {"..", std::nullopt},
      {" .hidden", "hidden"},
      {"two\nlines\x1b", "two-lines-"},
      {"   ", "Start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    PresetsFixture fx;
    PresetMeta meta;
    meta.name = "Start";
    const fs::path start = fx.write("Start.qlr2", meta);
    PresetMetaEdit edit = open_meta_edit(start);
    edit.file = c.typed;
    edit.name = "Edited";
    const std::optional<fs::path> saved = save_meta_edit(edit, fx.presets);
    if (!c.stem) {
      EXPECT_FALSE(saved);
      EXPECT_TRUE(edit.message);
      // One entry means that the refused SAVE left neither a renamed copy nor a temporary file
      // behind.
      EXPECT_EQ(std::distance(fs::directory_iterator(fx.presets), fs::directory_iterator()), 1);
      EXPECT_EQ(read_preset_meta_file(start)->name, "Start");
      continue;
    }
    ASSERT_TRUE(saved) << edit.message.value_or("");
    EXPECT_EQ(*saved, fx.presets / (*c.stem + ".qlr2"));
    const std::optional<PresetMeta> back = read_preset_meta_file(*saved);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Edited");
    EXPECT_TRUE(load_v2_preset(*saved).ok());
  }

  // A rename whose metadata write fails is undone: here a file that is no V2 preset.
  PresetsFixture fx;
  const fs::path foreign = fx.presets / "v1.qlj";
  std::ofstream(foreign) << R"({"oscSet_quick": []})";
  PresetMetaEdit v1 = open_meta_edit(foreign);
  v1.file = "Renamed";
  EXPECT_FALSE(save_meta_edit(v1, fx.presets));
  EXPECT_EQ(v1.message, "Metadata can only be edited on V2 presets");
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_FALSE(fs::exists(fx.presets / "Renamed.qlr2"));
  // The form points at the original file again, so a further SAVE from it finds the preset.
  EXPECT_EQ(v1.path, foreign);
}

// A category that cannot be the preset's folder is said, and the preset stays; the metadata is saved.
TEST(MetaEdit, ACategoryThatCannotBeAFolderIsSaid) {
  for (const char* category : {"..", ".hidden", "Blocked"}) {
    SCOPED_TRACE(category);
    PresetsFixture fx;
    std::ofstream(fx.presets / "Blocked") << "a file where the folder would go";
    const fs::path start = fx.write("Start.qlr2");
    PresetMetaEdit edit = open_meta_edit(start);
    edit.category = category;
    // Returning the old path means saved but not moved; the message tells this apart from a plain
    // success.
    EXPECT_EQ(save_meta_edit(edit, fx.presets), start);
    ASSERT_TRUE(edit.message);
    EXPECT_NE(edit.message->find(category), std::string::npos) << *edit.message;
    EXPECT_EQ(read_preset_meta_file(start)->category, category);
    // Unlike a typed file name, a category doesn't lose its leading dot to become a usable folder:
    // neither spelling is created.
    EXPECT_FALSE(fs::exists(fx.presets / "hidden"));
    EXPECT_FALSE(fs::exists(fx.presets / ".hidden"));
  }
}

// A big shared file whose metadata lies far past the front (after tens of MB of sound), and a long
// document that is no object: opening the edit and its SAVE read at most the front on the calling
// (GUI) thread and leave the rest to workers; the form then shows the file's metadata, and SAVE keeps
// the save date, the version and everything else the file holds, or says why it cannot.
TEST(MetaEdit, ABigFileIsReadAndSavedOnWorkers) {
  // Placed ahead of "meta" in the first case, it pushes the metadata far beyond what is read at
  // the front.
  const std::string blob(20'000'000, 'w');
  struct Case {
    const char* file;
    std::string text;
    std::vector<std::string> fields;     // name, author, category, tags, description, file once read
    std::optional<std::string> refused;  // SAVE's message when it cannot write
  };
  const std::vector<Case> cases{
      {"Bell.qlr2",
       R"({"format": "quillora-preset", "version": 1, "liquid_lab": {"blob": ")" + blob +
           R"("}, "meta": {"name": "Bell", "author": "Ann", "category": "Keys", "tags": ["soft", "glass"],)"
           R"( "description": "struck", "created": "2021-03-04", "app_version": "2.0.1"}})",
       {"Bell", "Ann", "Keys", "soft, glass", "struck", "Bell"},
       std::nullopt},
      {"Array.qlr2", "[\"" + blob + "\"]", {"Array", "", "", "", "", "Array"},
       "Metadata can only be edited on V2 presets"},
  };
  // Waits up to 30 seconds (3000 times 10 ms). `done` is called once more after it first holds, so
  // it must keep answering true, also when it takes over a result as take_meta_edit_read() does.
  const auto wait = [](const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PresetsFixture fx;
    const fs::path path = fx.presets / c.file;
    testing::write_file(path, c.text);

    // The counter is read on this thread before and after, so the difference is what the call
    // itself read and wrote here; the workers' share is not in it.
    std::uint64_t before = testing::thread_io_bytes();
    PresetMetaEdit edit = open_meta_edit(path);
    EXPECT_LE(testing::thread_io_bytes() - before, 2 * kMetaFrontCap) << "opening reads only the front";
    EXPECT_TRUE(edit.reading);
    ASSERT_TRUE(wait([&] { return take_meta_edit_read(edit); }));
    EXPECT_EQ((std::vector{edit.name, edit.author, edit.category, edit.tags, edit.description, edit.file}),
              c.fields);

    edit.author = "Bo";
    before = testing::thread_io_bytes();
    const std::shared_ptr<MetaEditSave> save = start_meta_edit_save(edit, fx.presets);
    EXPECT_LE(testing::thread_io_bytes() - before, kMetaFrontCap) << "SAVE reads and writes on a worker";
    // The worker sets `finished` under the same mutex. Once it is seen set, the save's other
    // fields are read without the lock.
    ASSERT_TRUE(wait([&] {
      std::lock_guard lock(save->mutex);
      return save->finished;
    }));
    EXPECT_EQ(save->edit.message, c.refused);
    if (c.refused) {
      EXPECT_FALSE(save->saved);
      EXPECT_EQ(testing::read_file(path), c.text) << "a refused SAVE changes nothing";
      continue;
    }
    EXPECT_EQ(save->saved, fx.presets / "Keys" / c.file) << "filed into its category's folder";
    const std::optional<PresetMeta> back = read_preset_meta_file(fx.presets / "Keys" / c.file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Bell");
    EXPECT_EQ(back->author, "Bo");
    EXPECT_EQ(back->created, "2021-03-04") << "the save date is kept";
    EXPECT_EQ(back->app_version, "2.0.1");
    EXPECT_NE(testing::read_file(fx.presets / "Keys" / c.file).find(blob), std::string::npos)
        << "the sound is kept";
  }
}

}  // namespace
}  // namespace qlr
