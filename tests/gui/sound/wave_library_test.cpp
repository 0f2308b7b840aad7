// The wave library over folders made by the tests: the user tree with the factory content merged in,
// the package listing, the flat list, the search test; finding a stored reference; the slot's folder
// and the category text; stepping through the combined list, and a library wave reaching a slot.

#include "gui/sound/wave_library.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "files/preset_fixtures.hpp"
#include "files/temp_env.hpp"
#include "gui/modfx/lfo_wave_list.hpp"
#include "gui/sound/live_wt_position.hpp"
#include "gui/sound/wave_browser.hpp"
#include "gui/sound/wave_lookup.hpp"
#include "gui/sound/wave_selector.hpp"
#include "gui/state/maker_url.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/edit_fixture.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;
using qlr::testing::TempDir;
using qlr::testing::write_file;

// Keeps the order of the listing, so comparing with a written list checks sorting as well as
// content.
std::vector<std::string> names_of(const FolderNode& n) {
  std::vector<std::string> out;
  for (const FolderWave& w : n.waves) out.push_back(w.name);
  return out;
}
std::vector<std::string> folders_of(const FolderNode& n) {
  std::vector<std::string> out;
  for (const FolderNode& s : n.subfolders) out.push_back(s.name);
  return out;
}

TEST(WaveLibrary, UserTreeScan) {
  TempDir d;
  const fs::path root = d / "Wavetables";
  write_file(root / "A.WAV", "x");
  write_file(root / "b.wav", "x");
  write_file(root / "c.wave", "x");
  write_file(root / "d.aiff", "x");
  write_file(root / "Empty" / "Deeper" / "notes.txt", "x");
  // Builds one chain of nested folders, L1 to L7, with one wave at each level named after its
  // depth.
  fs::path deep = root;
  for (int i = 1; i <= 7; ++i) {
    deep /= "L" + std::to_string(i);
    write_file(deep / ("at" + std::to_string(i) + ".wav"), "x");
  }
  const FolderNode tree = scan_wave_folder(root);
  EXPECT_EQ(names_of(tree), (std::vector<std::string>{"A", "b"})) << "only .wav in any letter case";
  EXPECT_EQ(folders_of(tree), (std::vector<std::string>{"L1"})) << "a folder without waves is left out";
  const FolderNode* n = &tree;
  int levels = 0;
  // Follows the first subfolder down until none is left; the number of steps is the depth the scan
  // reached.
  while (!n->subfolders.empty()) {
    n = &n->subfolders[0];
    ++levels;
    EXPECT_EQ(names_of(*n), (std::vector<std::string>{"at" + std::to_string(levels)}));
  }
  EXPECT_EQ(levels, 6) << "a wave six levels down is listed, one seven levels down is not";
}

TEST(WaveLibrary, FactoryMergeAndFlatList) {
  TempDir d;
  const fs::path user = d / "Wavetables", factory = d / "factory";
  write_file(user / "FACTORY" / "Saw.wav", "user");
  write_file(user / "b.wav", "x");
  write_file(user / "A" / "a.wav", "x");
  write_file(factory / "Saw.wav", "pack");
  write_file(factory / "Sine.wav", "pack");
  write_file(factory / "Basic" / "Tri.wav", "pack");
  // The factory content is merged into the user's FACTORY folder. Saw exists in both places and
  // must appear once, while Sine and the Basic folder come from the factory side alone.
  const FolderNode tree = build_user_wave_tree(user, factory);
  ASSERT_EQ(folders_of(tree), (std::vector<std::string>{"A", "FACTORY"}));
  const FolderNode& f = tree.subfolders[1];
  EXPECT_EQ(names_of(f), (std::vector<std::string>{"Saw", "Sine"}));
  EXPECT_EQ(f.waves[0].path, user / "FACTORY" / "Saw.wav") << "the user's own file wins";
  EXPECT_EQ(folders_of(f), (std::vector<std::string>{"Basic"}));
  // Without a FACTORY folder the package's content sits at the top level.
  const FolderNode bare = build_user_wave_tree(std::nullopt, factory);
  EXPECT_EQ(names_of(bare), (std::vector<std::string>{"Saw", "Sine"}));
  EXPECT_EQ(folders_of(bare), (std::vector<std::string>{"Basic"}));
  // With neither root the result is an empty tree, not a failure.
  EXPECT_TRUE(build_user_wave_tree(std::nullopt, std::nullopt).waves.empty());

  // Packages: depth 4 listed, 5 not; .aiff counts; a pack with no waves and the factory pack are absent.
  const fs::path pack = d / "pack1";
  write_file(pack / "content" / "z.aiff", "x");
  write_file(pack / "content" / "1" / "2" / "3" / "4" / "deep4.wav", "x");
  write_file(pack / "content" / "1" / "2" / "3" / "4" / "5" / "deep5.wav", "x");
  write_file(d / "pack2" / "content" / "readme.txt", "x");
  // This folder does hold a wave, so its absence below is due to the factory pack id and not to
  // empty content. Its waves already reach the library through the user tree.
  write_file(d / "pack3" / "content" / "f.wav", "x");
  const std::vector<packages::PackListing> packs{
      {"maker.one", "One", pack, {}, {}},
      {"maker.two", "Two", d / "pack2", {}, {}},
      {std::string(packages::FACTORY_WAVETABLE_PACK_ID), "Factory", d / "pack3", {}, {}}};
  const std::vector<WavePackListing> listing = build_pack_wave_listing(packs);
  ASSERT_EQ(listing.size(), 1u);
  ASSERT_EQ(listing[0].waves.size(), 2u);
  EXPECT_EQ(listing[0].waves[0].name, "deep4");
  // The path is relative to the content folder and uses forward slashes; the package id is put in
  // front of it to form the reference that the flat list carries.
  EXPECT_EQ(listing[0].waves[0].relative_path, "1/2/3/4/deep4.wav");
  EXPECT_EQ(listing[0].waves[1].name, "z");

  // The flat list: the tree's own waves before those of its folders, then the packages.
  const FolderNode small = build_user_wave_tree(user, std::nullopt);
  const std::vector<WaveListingEntry> flat = wave_flat_list(small, listing);
  std::vector<std::string> order;
  for (const auto& e : flat) order.push_back(e.name);
  // Sorting by name alone would put a before b; b leads because it lies at the top level.
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "Saw", "deep4", "z"}));
  // A user file has no package reference, which is how an entry shows where it comes from.
  EXPECT_FALSE(flat[0].pack_ref);
  EXPECT_EQ(flat[3].pack_ref, "pack:maker.one/1/2/3/4/deep4.wav");
}

// Folders from outside: link loops are walked once, links out of a package and the names its digest
// leaves out are passed over. Before, 24 links to "." in a package made the listing run for minutes.
TEST(WaveLibrary, LinkLoopsAndLinksOutOfAPackageAreNotWalked) {
  TempDir d;
  const fs::path user = d / "Wavetables";
  write_file(user / "Pads" / "a.wav", "x");
  write_file(d / "elsewhere" / "far.wav", "x");
  // The same outside folder is linked from the user's tree and, further down, from the package, so
  // one target shows both rules: the user may link out, a package may not.
  fs::create_directory_symlink(d / "elsewhere", user / "Linked");
  const fs::path content = d / "pack.jpkx" / "content";
  write_file(content / "w.wav", "x");
  // A folder can carry a name that the digest leaves out; the wave inside it must be passed over
  // together with the folder.
  write_file(content / "desktop.ini" / "hidden.wav", "x");
  write_file(content / "Thumbs.db", "x");
  fs::create_directory_symlink(d / "elsewhere", content / "out");
  fs::create_symlink(d / "elsewhere" / "far.wav", content / "far.wav");
  // A depth limit alone would not help here: 24 loops at each of six levels make 24 to the sixth
  // power, about 191 million walks. The scan has to notice that it is entering a folder it is
  // already in.
  for (const fs::path& folder : {user, user / "Pads", content}) {
    for (int i = 0; i < 24; ++i) fs::create_directory_symlink(".", folder / ("loop" + std::to_string(i)));
    fs::create_directory_symlink("..", folder / "up");
  }

  const FolderNode tree = scan_wave_folder(user);
  EXPECT_TRUE(tree.waves.empty());
  EXPECT_EQ(folders_of(tree), (std::vector<std::string>{"Linked", "Pads"}))
      << "the user's own folder may link elsewhere; loops are not entered";
  // Index 1 is Pads, after Linked. The link to its parent and the 24 links to itself add no
  // subfolders.
  EXPECT_EQ(names_of(tree.subfolders[1]), std::vector<std::string>{"a"});
  EXPECT_TRUE(tree.subfolders[1].subfolders.empty());

  const std::vector<PackWave> waves = scan_pack_waves(content);
  ASSERT_EQ(waves.size(), 1u) << "only the package's own, covered wave";
  EXPECT_EQ(waves[0].relative_path, "w.wav");
  // The second argument asks for the package rules in a tree scan: the linked folder and the
  // linked file are dropped here, where the plain scan of the user folder above kept its link.
  const FolderNode factory = scan_wave_folder(content, true);
  EXPECT_EQ(names_of(factory), std::vector<std::string>{"w"});
  EXPECT_TRUE(factory.subfolders.empty());
}

// The listing is made by a worker: the frame that asks first holds an empty listing at once, a later
// frame takes the finished one, and after the library is forgotten the frame keeps drawing the last
// finished listing until the new one is there. An unsigned package holding 24 links to its own
// content folder is refused and the listing finishes; the other package is listed.
TEST(WaveLibrary, TheListingIsMadeOffTheGuiThread) {
  qlr::testing::DataFolder data;
  write_file(data.wavetables() / "a.wav", "x");
  // The packages folder lies beside the wavetables folder inside the same data folder.
  const fs::path packages = data.wavetables().parent_path() / "Packages";
  for (const char* id : {"loops", "good"}) {
    const fs::path package = packages / (std::string(id) + ".jpkx");
    // The package id equals the folder name without its ending, and both manifests differ in
    // nothing else, so the links alone decide which package is refused.
    write_file(package / "manifest.json", std::string(R"({"jpkx": 1, "id": ")") + id +
                                              R"(", "kind": "wavetables", "title": ")" + id +
                                              R"(", "targets": ["quillora-v2"]})");
    write_file(package / "content" / "w.wav", "x");
  }
  for (int i = 0; i < 24; ++i) {
    fs::create_directory_symlink(".", packages / "loops.jpkx" / "content" / ("l" + std::to_string(i)));
  }
  GuiState s;
  // The first call must leave both listings set, though empty, so that a frame can draw from them
  // without checking for null.
  ensure_user_wave_tree(s);
  ASSERT_TRUE(s.user_wave_tree && s.pack_wave_listing);
  EXPECT_TRUE(s.user_wave_tree->waves.empty()) << "the first frame does not wait for the listing";
  // Polls every 5 ms for up to 30 s and then returns the state once more, so a worker that never
  // finishes fails the test instead of hanging it.
  const auto wait_ready = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!wave_library_ready(s) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return wave_library_ready(s);
  };
  ASSERT_TRUE(wait_ready());
  // Nothing is called between the wait and this read: once the library reports ready, the state
  // already holds the finished listing.
  EXPECT_EQ(names_of(*s.user_wave_tree), std::vector<std::string>{"a"});
  ASSERT_EQ(s.pack_wave_listing->size(), 1u);
  EXPECT_EQ(s.pack_wave_listing->front().id, "good");

  write_file(data.wavetables() / "b.wav", "x");
  // Forgetting clears the tree in the state, and ready must turn false again with the next
  // request. The new file is on disk by now but belongs to no listing yet.
  forget_wave_library(s);
  EXPECT_FALSE(s.user_wave_tree);
  ensure_user_wave_tree(s);
  EXPECT_EQ(names_of(*s.user_wave_tree), std::vector<std::string>{"a"}) << "the last finished listing";
  ASSERT_TRUE(wait_ready());
  EXPECT_EQ(names_of(*s.user_wave_tree), (std::vector<std::string>{"a", "b"}));
}

TEST(WaveLibrary, SearchMatchesWaveNamesNotFolders) {
  FolderNode root;
  // The fields are name, path, waves and subfolders. This folder is called saw but holds only Pad,
  // while the other holds a wave with SAW in its name.
  FolderNode saw{"saw", "/x/saw", {{"Pad", "/x/saw/Pad.wav"}}, {}};
  FolderNode big{"B", "/x/B", {{"Big SAW", "/x/B/Big SAW.wav"}}, {}};
  root.subfolders = {saw, big};
  EXPECT_TRUE(folder_tree_matches(root.subfolders[1], "saw"));
  EXPECT_FALSE(folder_tree_matches(root.subfolders[0], "saw")) << "folder names are not searched";
  // An empty search text matches every wave, yet a tree without waves still does not match, so
  // empty folders stay hidden while nothing is typed.
  EXPECT_TRUE(folder_tree_matches(root, ""));
  EXPECT_FALSE(folder_tree_matches(FolderNode{}, ""));
  EXPECT_TRUE(name_matches("NOISE", "noi"));
  EXPECT_FALSE(name_matches("SINE", "noi"));
  EXPECT_EQ(library_row_text(std::string(30, 'x')), std::string(30, 'x'));
  // Thirty characters fit. A longer name keeps 29 and gets the ellipsis as its thirtieth.
  EXPECT_EQ(library_row_text(std::string(31, 'x')), std::string(29, 'x') + "\u2026");
  // The name has 23 plain and 8 accented letters, 31 characters in 39 bytes. 29 characters are
  // kept, 23 plus 6; counting bytes would cut earlier and could split a two-byte letter.
  EXPECT_EQ(library_row_text(std::string(15, 'x') + std::string(8, 'x') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
            std::string(23, 'x') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u2026")
      << "characters, not bytes";
}

TEST(WaveLookup, StoredReferencesFindTheirEntry) {
  // The first root is the user's folder, the second the factory content; a relative reference may
  // match an entry under either.
  const WaveRefRoots roots{fs::path("/u/Wavetables"), fs::path("/pk/content")};
  const std::vector<WaveListingEntry> list{
      {"/u/Wavetables/Pads/a.wav", std::nullopt, "a"},
      {"/u/Wavetables/FACTORY/Basic/Saw.wav", std::nullopt, "Saw"},
      {"/pk/content/Keys/k.wav", std::nullopt, "k"},
      {"/p/one/content/x/y.wav", "pack:maker.one/x/y.wav", "y"},
  };
  struct Case {
    std::string ref;
    std::optional<std::size_t> index;
  };
  // Basic/Saw.wav also finds the copy in the user's FACTORY folder, and so does a reference to the
  // factory pack. Another package must match by id, so maker.two finds nothing although maker.one
  // has the same path. Backslashes are read as slashes. Absolute paths and paths with two dots
  // find nothing, even where they would lead to a listed file.
  for (const Case& c : {Case{"Pads/a.wav", 0}, Case{"Basic/Saw.wav", 1}, Case{"FACTORY/Basic/Saw.wav", 1},
                        Case{"Keys/k.wav", 2}, Case{"pack:orvendel.wavetables.factory/Keys/k.wav", 2},
                        Case{"pack:orvendel.wavetables.factory/Basic/Saw.wav", 1}, Case{"pack:maker.one/x/y.wav", 3},
                        Case{"pack:maker.two/x/y.wav", std::nullopt}, Case{"Pads\\a.wav", 0},
                        Case{"/u/Wavetables/Pads/a.wav", std::nullopt}, Case{"Pads/../Pads/a.wav", std::nullopt},
                        Case{"missing.wav", std::nullopt}}) {
    EXPECT_EQ(find_wave_index_by_ref(list, c.ref, roots), c.index) << c.ref;
  }
}

TEST(WaveSelector, StepTargets) {
  // Positions 0 to 4 are the five basic shapes and the library waves follow from 5. With three
  // waves there are eight positions, so the last is 7 and a step past either end wraps round.
  EXPECT_EQ(step_target(4, 1, 0), 0u) << "NOISE +1 with an empty library: SINE";
  EXPECT_EQ(step_target(0, -1, 0), 4u) << "SINE -1: NOISE";
  EXPECT_EQ(step_target(0, -1, 3), 7u) << "SINE -1 with three waves: the third library wave";
  // With no current position a step forward lands on the first entry and a step back on the last.
  EXPECT_EQ(step_target(std::nullopt, 1, 3), 0u);
  EXPECT_EQ(step_target(std::nullopt, -1, 3), 7u);
  EXPECT_EQ(step_target(std::nullopt, -1, 0), 4u);
  EXPECT_EQ(step_target(7, 1, 3), 0u);
  // NOISE has kind 8 but position 4, because kinds 4 to 7 are custom slots and have no place among
  // the basic shapes.
  EXPECT_EQ(basic_shape_position(8), 4u);
  EXPECT_FALSE(basic_shape_position(5));
}

TEST(WaveSelector, SlotFolderAndCategoryText) {
  TempDir d;
  const WaveRefRoots roots{d / "Wavetables", d / "factory"};
  write_file(d / "Wavetables" / "FACTORY" / "Basic" / "Saw.wav", "x");
  write_file(d / "Wavetables" / "FACTORY" / "Basic" / "aa.WAV", "x");
  // Saw lies both in the user's FACTORY folder and in the factory content, so the count of three
  // below holds only if duplicates are merged by name.
  write_file(d / "factory" / "Basic" / "Saw.wav", "x");
  write_file(d / "factory" / "Basic" / "Tri.wav", "x");
  write_file(d / "factory" / "Basic" / "skip.txt", "x");
  write_file(d / "Wavetables" / "Pads" / "Warm" / "w1.wav", "x");
  write_file(d / "Wavetables" / "Pads" / "Warm" / "w2.wav", "x");
  GuiState s;
  s.working_osc[0].wavetable_idx = 1;
  EXPECT_EQ(wave_category_position(s, 0, roots), "BASIC SHAPES \u00b7 2/5");
  s.working_osc[0].wavetable_idx = 8;
  EXPECT_EQ(wave_category_position(s, 0, roots), "BASIC SHAPES \u00b7 5/5");
  // Kind 5 plays custom slot 1, whose stored path then decides the category.
  s.working_osc[0].wavetable_idx = 5;
  s.patch.custom_wavetable_paths[1] = "FACTORY/Basic/Saw.wav";
  EXPECT_EQ(wave_category_position(s, 0, roots), "FACTORY/BASIC \u00b7 2/3") << "aa, Saw, Tri without duplicates";
  s.patch.custom_wavetable_paths[1] = "Pads/Warm/w2.wav";
  EXPECT_EQ(wave_category_position(s, 0, roots), "PADS/WARM \u00b7 2/2");
  // The folder exists but the file does not, so there is no position to show and the whole text is
  // left out.
  s.patch.custom_wavetable_paths[1] = "Pads/Warm/gone.wav";
  EXPECT_FALSE(wave_category_position(s, 0, roots));
  // Stored paths from a preset that leave the roots give no folder and list nothing.
  for (const char* ref : {"/etc/x.wav", "../x.wav", "Pads/../../x.wav", "pack:maker.one/a/b.wav"}) {
    s.patch.custom_wavetable_paths[1] = ref;
    EXPECT_EQ(wave_slot_folder(s, 5).kind, SlotFolder::Kind::NoFolder) << ref;
    EXPECT_FALSE(wave_category_position(s, 0, roots)) << ref;
  }
  s.patch.custom_wavetable_paths[1] = "pack:orvendel.wavetables.factory/Basic/Tri.wav";
  // A reference to the factory pack gives the folder inside its content, without the package
  // prefix.
  EXPECT_EQ(wave_slot_folder(s, 5).folder, fs::path("Basic"));
  s.patch.custom_wavetable_paths[1] = "top.wav";
  EXPECT_EQ(wave_slot_folder(s, 5).kind, SlotFolder::Kind::Folder);
  // A wave directly in the root has an empty folder path, which is still a folder; the kind is
  // what tells it apart from NoFolder.
  EXPECT_EQ(wave_slot_folder(s, 5).folder, fs::path());
  EXPECT_EQ(wave_slot_folder(s, 2).kind, SlotFolder::Kind::NotCustom);
  s.patch.custom_wavetable_paths[2].reset();
  // A custom slot without a stored path reports NoFolder, whereas the basic shape above reports
  // NotCustom.
  EXPECT_EQ(wave_slot_folder(s, 6).kind, SlotFolder::Kind::NoFolder);
  // The name box and its tooltip.
  s.slot_missing_package[1] = "maker.pads";
  const WaveNameBox box = wave_name_box(s, 5);
  EXPECT_TRUE(box.orange);
  // Searching backwards from position 0 can match only there, so a result of 0 means the text
  // starts with the warning sign.
  EXPECT_EQ(box.text.rfind("\u26a0 ", 0), 0u);
  EXPECT_EQ(wave_name_tooltip(std::string("maker.pads"), std::nullopt, "https://m.example"),
            "\u26a0 Missing content from package maker.pads\nGet it: https://m.example/packs/maker.pads\n\nClick: browse "
            "the library to load a replacement");
  // The build's own maker address: a whole https address before "/packs/".
  const std::string built = wave_name_tooltip(std::string("maker.pads"), std::nullopt, maker_url());
  // The marker is nine characters long with its line break, so the rest of the text starts at the
  // address.
  const std::string get_it = built.substr(built.find("\nGet it: ") + 9);
  EXPECT_TRUE(get_it.starts_with("https://")) << built;
  // The scheme takes positions 0 to 7, so a path found past 8 leaves at least one character for
  // the host.
  EXPECT_GT(get_it.find("/packs/maker.pads"), 8u) << "a host before the path: " << built;
  EXPECT_EQ(wave_name_tooltip(std::nullopt, std::string("PADS/WARM \u00b7 3/12"), ""),
            "PADS/WARM \u00b7 3/12\nClick: browse the library \u00b7 arrows/scroll: step through the category");
  EXPECT_EQ(wave_name_tooltip(std::nullopt, std::nullopt, ""), "Click: browse the library");
  // Counts one unit for each byte, so the ellipsis is three units wide. Ten letters do not fit
  // into 8, and five letters plus the ellipsis fill it exactly.
  const auto measure = [](std::string_view t) { return static_cast<float>(t.size()); };
  EXPECT_EQ(shorten_to_width("ABCDEFGH", 8, measure), "ABCDEFGH");
  EXPECT_EQ(shorten_to_width("ABCDEFGHIJ", 8, measure), "ABCDE\u2026");
}

// A library wave given to an oscillator: by stepping, from a slot that holds it already, and by a
// worker that reads the file; an unreadable file leaves no pending record behind.
TEST(WaveSelector, LibraryWavesReachTheirSlot) {
  qlr::testing::DataFolder data;
  const fs::path wt = data.wavetables();
  // a.wav and z.wav are the whole library and sort in this order, so a step forward from NOISE
  // meets the good file and a step back from SINE the broken one.
  write_file(wt / "a.wav", qlr::testing::wav_bytes(4096));
  write_file(wt / "z.wav", "not a wave file");
  qlr::testing::EditFixture f;
  RowContext row{f.state, 0, *f.sender, false, false, f.params.get(), &f.host, f.params};
  // The arrows step through the listing the worker made.
  for (int i = 0; i < 3000 && !wave_library_ready(f.state); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(wave_library_ready(f.state));
  // Stepping back from SINE goes to the last library wave, z.wav: it cannot be read.
  const uint64_t before = f.params->state_generation.load();
  step_osc_wave(row, -1);
  ASSERT_TRUE(f.state.pending_wav_import);
  // The record names the slot by wave kind: 4 is the first custom slot, found at index 0 in the
  // engine state further down.
  EXPECT_EQ(f.state.pending_wav_import->slot, 4u);
  // Waits up to two seconds for the worker to report that it ended without a wave. Settling
  // earlier would meet a load still under way.
  for (int i = 0; i < 200 && !f.state.pending_wav_import->ended_empty->load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  settle_wave_loads(f.state);
  EXPECT_FALSE(f.state.pending_wav_import) << "a load that stored nothing leaves no record";
  // A failed load must not raise the generation, because nothing in the state has changed.
  EXPECT_EQ(f.params->state_generation.load(), before);
  // Forward from NOISE: a.wav is read into slot 4 and the generation rises.
  f.state.working_osc[0].wavetable_idx = 8;
  step_osc_wave(row, 1);
  ASSERT_TRUE(f.state.pending_wav_import);
  // Here the rise of the generation is the sign that the worker has stored the wave.
  for (int i = 0; i < 200 && f.params->state_generation.load() == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(f.params->state_generation.load(), before + 1);
  settle_wave_loads(f.state);
  EXPECT_TRUE(f.state.pending_wav_import) << "a stored load keeps its record for the frame";
  {
    // The block ends the life of this read access before the later steps touch the state again.
    auto st = f.params->engine_state.read();
    ASSERT_TRUE(st->custom_wavetables[0]);
    EXPECT_EQ(st->custom_wavetables[0]->size(), 4096u);
    EXPECT_EQ(st->custom_wavetable_paths[0], "a.wav");
    // No frame runs in this test, so the loaded wave is copied into the interface's patch by hand.
    // Without data and path there, the second oscillator could not find the wave in slot 4 and
    // would load it again.
    f.state.patch.custom_wavetables[0] = st->custom_wavetables[0];
    f.state.patch.custom_wavetable_paths[0] = st->custom_wavetable_paths[0];
  }
  // Clears the record and the sent messages of the first load, so that the checks below see only
  // what the second oscillator causes.
  f.state.pending_wav_import.reset();
  f.drain();
  // Oscillator 2 picks a.wav again: it switches to slot 4 without reading the file.
  RowContext second{f.state, 1, *f.sender, false, false, f.params.get(), &f.host, f.params};
  f.state.working_osc[1].wavetable_idx = 3;
  step_osc_wave(second, 1);  // TRIANGLE -> NOISE
  step_osc_wave(second, 1);  // NOISE -> a.wav
  // No new record and an unchanged generation together show that the file was not read again.
  EXPECT_FALSE(f.state.pending_wav_import);
  EXPECT_EQ(f.state.working_osc[1].wavetable_idx, 4u);
  // One message for each step: first to NOISE, then to the wave in slot 4.
  EXPECT_EQ(f.drain().size(), 2u);
  EXPECT_EQ(f.params->state_generation.load(), before + 1);
}

TEST(LfoLibrary, ShapeAndChaosChoices) {
  qlr::testing::EditFixture f;
  // The last value is the zero-based LFO index, so every call below acts on the second LFO.
  LfoLibraryContext lfo{f.state, *f.sender, *f.params, f.host, f.params, 1};
  lfo_choose_chaos(lfo, 1);
  EXPECT_EQ(f.state.patch.lfo_mode[1], 1);
  EXPECT_EQ(f.drain().size(), 1u);
  lfo_choose_chaos(lfo, 1);
  EXPECT_TRUE(f.drain().empty()) << "DRUNK again sends nothing";
  // Set directly, without a message, so that choosing a shape finds a chaos mode it has to turn
  // off.
  f.state.patch.lfo_mode[1] = 3;
  f.host.calls.clear();
  lfo_choose_shape(lfo, 1);
  EXPECT_EQ(f.params->lfos[1].shape.unmodulated_index(), 1u);
  // Three host calls make up one gesture. The shape travels as a parameter, so the only engine
  // message expected is the one that sets the chaos mode to 0.
  EXPECT_EQ(f.host.calls.size(), 3u);
  const auto messages = f.drain();
  ASSERT_EQ(messages.size(), 1u);
  const auto* chaos = std::get_if<engine::msg::SetLfoChaos>(&messages[0]);
  ASSERT_TRUE(chaos);
  EXPECT_EQ(chaos->lfo, 1);
  EXPECT_EQ(chaos->mode, 0);
  lfo_choose_shape(lfo, 1);
  // The count rises from 3 to 6, while no message follows because the chaos mode is already off.
  EXPECT_EQ(f.host.calls.size(), 6u) << "the same shape still makes its gesture";
  EXPECT_TRUE(f.drain().empty());
}

TEST(LiveWtPosition, RoutesToWtPosMoveTheThumbnail) {
  GuiState s;
  s.working_osc[2].wt_pos = 0.4f;
  EXPECT_FALSE(live_wt_position(s, 2).modulated);
  EXPECT_EQ(live_wt_position(s, 2).position, 0.4f);
  // The destination is the oscillator index times 12 plus 1, here 25 for oscillator 3. Source
  // numbers start at 1, so source 1 reads telemetry value 0 and source 8 reads value 7.
  s.patch.mod_matrix[0] = ModRouting{1, 2 * 12 + 1, 0.5f, true, 0};  // LFO 1, bipolar
  s.patch.mod_matrix[1] = ModRouting{8, 2 * 12 + 1, 1.0f, true, 1};  // velocity, mirrored
  s.patch.mod_matrix[2] = ModRouting{8, 2 * 12 + 1, 1.0f, false, 0};  // bypassed
  s.engine_telemetry[0] = -0.4f;
  s.engine_telemetry[7] = 0.75f;
  const LiveWtPosition live = live_wt_position(s, 2);
  EXPECT_TRUE(live.modulated);
  // Mirroring turns 0.75 into 2 * 0.75 - 1 = 0.5. The routes add up to 0.5 * -0.4 + 1.0 * 0.5 =
  // 0.3, half of which moves the position from 0.4 to 0.55. The bypassed route adds nothing.
  EXPECT_FLOAT_EQ(live.position, 0.4f + 0.5f * (0.5f * -0.4f + 1.0f * 0.5f));
  s.engine_telemetry[7] = 1.0f;
  s.patch.mod_matrix[1].depth = 4.0f;
  // The sum is now -0.2 + 4 * 1 = 3.8, which would put the position at 0.4 + 1.9 = 2.3; it is held
  // to 1.
  EXPECT_EQ(live_wt_position(s, 2).position, 1.0f);
}

}  // namespace
}  // namespace qlr
