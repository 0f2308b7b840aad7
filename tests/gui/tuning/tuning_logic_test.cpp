// The tuning pages' work without a window: the library scan, reading files as users bring them,
// writing exports, applying tables to a real engine, the live tables and their fingerprint, and the
// composer drafts.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <variant>

#include "core/engine_messages.hpp"
#include "engine/synth_engine.hpp"
#include "files/temp_env.hpp"
#include "gui/tuning/key_pickers.hpp"
#include "gui/tuning/live_tables.hpp"
#include "gui/tuning/scales_folder.hpp"
#include "gui/tuning/tabulae_preview.hpp"
#include "gui/tuning/tuning_apply.hpp"
#include "gui/tuning/tuning_library.hpp"
#include "gui/tuning/tuning_page.hpp"
#include "tuning/edo.hpp"
#include "tuning/live_table.hpp"
#include "tuning/scale_db.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, so the CRLF and Latin-1 texts below reach the parsers
// unchanged. The stream is a temporary: it is flushed and closed at the end of the statement, so a
// test may read the file at once. A failed open is not reported here and shows up as a failing
// read later.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Signed distance: positive when a is the higher one, 1200 for a doubled frequency. Comparing in
// cents gives low and high keys the same tolerance, which a difference in Hz would not.
double cents_between(double a, double b) { return 1200.0 * std::log2(a / b); }

using testing::ScalesFolder;

/// An engine whose ring the editor's sender feeds.
struct RealEngine {
  // The engine must be declared before the sender, whose initialiser dereferences it. Members are
  // destroyed in reverse order, so the sender also goes first.
  std::unique_ptr<engine::SynthEngine> engine = engine::synth_engine_new();
  core::EngineMessageSender sender{*engine};
  RealEngine() { engine::engine_set_sample_rate(*engine, 48000.0f); }
  /// The oscillators of the SetOscTable messages waiting; the messages are then applied.
  std::vector<std::uint64_t> drain_tables() {
    std::vector<std::uint64_t> oscs;
    std::vector<engine::EngineMessage> kept;
    engine::EngineMessage m;
    // The ring is emptied completely before anything is put back. Pushing inside this loop would
    // feed it its own messages and it would never end.
    while (engine->message_ring->try_pop(m)) {
      // The oscillator has to be read before the move in the next line, which may leave m without
      // its contents.
      if (const auto* t = std::get_if<engine::msg::SetOscTable>(&m)) oscs.push_back(t->osc);
      kept.push_back(std::move(m));
    }
    // Put back in the order they were taken, so the engine applies them as they were sent. The
    // ring held them a moment ago, so they fit again.
    for (auto& k : kept) engine->message_ring->try_push(std::move(k));
    // Applying the messages here lets a test look at the engine's key tables and oscillator
    // settings right after the call. Some tests call drain_tables for this effect alone and ignore
    // the list.
    core::drain_engine_messages(*engine);
    return oscs;
  }
};

// Eight names are expected: six from the user folder and two from the package. The order among the
// user's names ignores case, so "b" comes before "beta" although their files end in .TUN and .scl,
// and the package names follow with their title in front.
TEST(TuningLibrary, ScanListsByLowerCasedNameThenPackages) {
  testing::TempDir dir;
  const fs::path user = dir.path() / "Scales";
  write_file(user / "A.scl", "\n1\n2/1\n");
  write_file(user / "b.TUN", "[Tuning]\nnote 69=6900\n");
  // Neither a .scl nor a .tun ending, so it must not appear among the names.
  write_file(user / "C.txt", "");
  write_file(user / "beta.scl", "\n1\n2/1\n");
  write_file(user / "Alpha.sCl", "\n1\n2/1\n");
  write_file(user / "alpha.tun", "[Tuning]\nnote 69=6900\n");
  // The scan does not go down into subfolders: there is no "E" in the expected list.
  write_file(user / "sub" / "E.scl", "\n1\n2/1\n");
  // A folder whose name ends in .scl is listed like a file, as "D". The scan goes by the name here
  // and not by what can be read from it.
  fs::create_directories(user / "D.scl");
  const fs::path pack = dir.path() / "pack";
  write_file(pack / "content" / "dorian.scl", "\n1\n2/1\n");
  write_file(pack / "content" / "Aeolian.tun", "[Tuning]\nnote 69=6900\n");
  // This lies beside the content folder and not in it, so it is not listed. That is why the
  // package yields two entries and not three.
  write_file(pack / "dorian2.scl", "\n1\n2/1\n");
  packages::PackListing listing;
  listing.title = "Modes";
  listing.folder = pack;

  std::vector<std::string> names;
  for (const TuningFileEntry& e : scan_tuning_folders(user, {listing})) names.push_back(e.name);
  // An assertion and not an expectation, because the lines below index into the list and would run
  // past its end if names were missing.
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names[0], "A");
  // Alpha and alpha tie: both come next, in the folder's order.
  EXPECT_TRUE((names[1] == "Alpha" && names[2] == "alpha") || (names[1] == "alpha" && names[2] == "Alpha"));
  EXPECT_EQ(std::vector<std::string>(names.begin() + 3, names.end()),
            (std::vector<std::string>{"b", "beta", "D", "\u27e1Modes \u00b7 Aeolian", "\u27e1Modes \u00b7 dorian"}));
  // No Scales folder: only the packages.
  EXPECT_EQ(scan_tuning_folders(std::nullopt, {listing}).size(), 2u);
  EXPECT_TRUE(scan_tuning_folders(dir.path() / "missing", {}).empty());
}

TEST(TuningLibrary, TheCachedListingIsScannedOnce) {
  // The folder object has to exist before the state is asked for a listing, since the scans below
  // find the files written to f.scales.
  ScalesFolder f;
  write_file(f.scales / "one.scl", "\n1\n2/1\n");
  GuiState state;
  EXPECT_EQ(scanned_tuning_files(state).size(), 1u);
  write_file(f.scales / "two.scl", "\n1\n2/1\n");
  EXPECT_EQ(scan_tuning_files(state).size(), 1u) << "the listing is cached";
  // Dropped: the listing read before stands for it until the worker has read the folder again.
  state.scale_list_cache.reset();
  // Both counts are right, depending on whether the worker has finished by now: 1 is the old
  // listing, 2 the new one. Demanding one of them would make the test depend on timing.
  const std::size_t meanwhile = scan_tuning_files(state).size();
  EXPECT_TRUE(meanwhile == 1u || meanwhile == 2u) << meanwhile;
  // Unlike scan_tuning_files, this call must give the listing as it is on disk now, so the exact
  // count can be checked.
  EXPECT_EQ(scanned_tuning_files(state).size(), 2u);
}

TEST(TuningLibrary, NamesKindsAndTakenNames) {
  // Each separator turns into one dash, so a typed name can't point into another folder.
  EXPECT_EQ(clean_tuning_name("a/b:c\\d"), "a-b-c-d");
  // The length is given because a string built from the bare literal would stop at the zero byte
  // and hold just "x".
  EXPECT_EQ(clean_tuning_name(std::string("x\0y", 3)), "x-y");
  EXPECT_EQ(clean_tuning_name("Just \u00b7 5"), "Just \u00b7 5");
  EXPECT_TRUE(is_tun_path("Foo.TUN"));
  EXPECT_TRUE(is_tun_path("/a/b/x.tUn"));
  EXPECT_FALSE(is_tun_path("Foo.scl"));
  EXPECT_FALSE(is_tun_path("Foo.tune"));
  // Without a dot there is no extension, so a file called just "tun" is not taken for a map.
  EXPECT_FALSE(is_tun_path("tun"));
  testing::TempDir dir;
  write_file(dir.path() / "a-b.scl", "");
  // The name is cleaned before the comparison: "a/b" becomes "a-b", which meets a-b.scl. "a:c"
  // becomes "a-c", and no such file exists.
  EXPECT_TRUE(tuning_name_taken(dir.path(), "a/b"));
  EXPECT_FALSE(tuning_name_taken(dir.path(), "a:c"));
}

TEST(TuningLibrary, ExportWritesWholeOrSaysWhyNot) {
  testing::TempDir dir;
  GuiState state;
  // The second argument is the time of the call; it comes back as shown_at in the status line.
  EXPECT_TRUE(write_tuning_export(state, 5.0, dir.path() / "x.scl", "text"));
  ASSERT_TRUE(state.status_line);
  EXPECT_EQ(state.status_line->text, "Saved  \u00b7  Scales / x.scl");
  EXPECT_EQ(state.status_line->shown_at, 5.0);
  // The byte FF can't occur in UTF-8, so the name can't be shown as text and the status line says
  // "scale" instead. The export itself still succeeds under the name given.
  EXPECT_TRUE(write_tuning_export(state, 6.0, dir.path() / "bad\xFF.scl", "text"));
  EXPECT_EQ(state.status_line->text, "Saved  \u00b7  Scales / scale");
  // A folder where the file should go: the write fails, says so, and leaves nothing behind.
  fs::create_directories(dir.path() / "taken.tun" / "inside");
  EXPECT_FALSE(write_tuning_export(state, 7.0, dir.path() / "taken.tun", "text"));
  EXPECT_TRUE(state.status_line->text.starts_with("Save failed  \u00b7  ")) << state.status_line->text;
  // Something must follow the prefix: the reason of the failure is part of the message.
  EXPECT_GT(state.status_line->text.size(), std::string("Save failed  \u00b7  ").size());
  EXPECT_TRUE(fs::is_directory(dir.path() / "taken.tun" / "inside"));
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
  // The two are x.scl and the one with the FF byte. A temporary file left by the failed export
  // would make it three.
  EXPECT_EQ(files, 2u) << "no temporary file left";
}

TEST(TuningFiles, ReadAsUsersBringThem) {
  testing::TempDir dir;
  struct Case {
    const char* file;
    std::string text;
    std::string label;
    std::uint8_t key;
    double hz;  // laid from C4 at 261.63 Hz (maps are absolute)
  };
  // The expected pitches can be followed by hand. Key 64 is four steps above the root 60, so it
  // takes the fourth degree, 5/4: 261.63 * 1.25 = 327.0375. In latin.scl the single degree 3/2 is
  // one step up: 261.63 * 1.5 = 392.445. In exact.tun 1200 cents over 216 Hz give 432. Where a
  // file brings no name of its own, the label is the file name without its ending.
  const Case cases[] = {
      // CRLF, a blank description, tabs, comments after degrees and "!" lines among the degrees.
      {"just major.scl",
       "! from an archive\r\n\r\n 12\r\n!\r\n 16/15\t! semitone\r\n 9/8\r\n 6/5 minor third\r\n! among degrees\r\n"
       " 5/4\r\n 4/3\r\n 45/32\r\n 3/2\r\n 8/5\r\n 5/3\r\n 16/9\r\n 15/8\r\n 2/1\r\n",
       "just major", 64, 327.0375},
      // Latin-1 bytes in a comment and the description.
      {"latin.scl", "! d\xE9j\xE0 vu\nGamme pythagoricienne \xE9tendue\n1\n3/2\n", "Gamme pythagoricienne \u00e9tendue",
       61, 392.445},
      // A map with only [Tuning] (whole cents from the format's reference).
      {"whole.tun", "[Tuning]\r\nnote 69=6900\r\nnote 70=7000\r\n", "whole", 70, 466.1637615},
      // [Exact Tuning] with its own BaseFreq, a name in [Info], and sections we skip.
      {"exact.tun",
       "[Info]\nName=House exact\n[Mapping]\nnote 1=2\n[Exact Tuning]\nBaseFreq=216\nnote 69=1200.0\n"
       "[Functional Tuning]\nnote 69=\"#>-1 % 100 ~0\"\n",
       "House exact", 69, 432.0},
  };
  for (const Case& c : cases) {
    write_file(dir.path() / c.file, c.text);
    // The kind of table follows from the file, so scales and maps go through the same call and
    // come back as one type.
    Result<SelectedTable> read = load_tuning_entry(dir.path() / c.file);
    ASSERT_TRUE(read) << c.file << ": " << read.error();
    EXPECT_EQ(selected_label(*read), c.label) << c.file;
    // Root key and frequency matter to the two scales alone; the maps give the same pitches
    // whatever is passed here.
    EXPECT_NEAR(selected_key_table(*read, 60, 261.63)[c.key], c.hz, 1e-3) << c.file;
  }
  // A file that does not parse says why.
  write_file(dir.path() / "broken.scl", "name\nseven\n");
  // The second line of a .scl file that isn't a comment must be the number of degrees, and "seven"
  // isn't a number.
  Result<SelectedTable> broken = load_tuning_entry(dir.path() / "broken.scl");
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().empty());
}

// A table has to survive the way out to a file and back. The root differs from the default on
// purpose, so that an export which forgot it would be noticed.
TEST(TuningFiles, ExportsAndEqualDivisionsReadBackToTheSameTable) {
  ScalesFolder f;
  GuiState state;
  state.tuning_reference_key = 62;
  state.tuning_reference_hz = 290.5;
  const Scale meantone = *parse_scl(builtin_scala_texts()[3].scala, "m");
  const SelectedTable table{meantone};
  const KeyTable laid = scale_to_key_table(meantone, 62, 290.5);
  // The two formats keep different things. The .scl holds the degrees, and the root is applied
  // again on reading; the .tun holds absolute pitches already laid from key 62 at 290.5 Hz. Both
  // have to arrive at the table in laid.
  for (const bool as_tun : {false, true}) {
    const std::optional<fs::path> path = export_selected(state, 1.0, table, as_tun);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->parent_path(), f.scales);
    Result<SelectedTable> back = load_tuning_entry(*path);
    ASSERT_TRUE(back) << back.error();
    const KeyTable again = selected_key_table(*back, 62, 290.5);
    for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) EXPECT_NEAR(cents_between(again[k], laid[k]), 0.0, 1e-6) << k;
  }
  const std::optional<fs::path> edo = create_edo_file(state, 19);
  ASSERT_TRUE(edo);
  EXPECT_EQ(edo->filename(), "19-EDO.scl");
  Result<SelectedTable> back = load_tuning_entry(*edo);
  ASSERT_TRUE(back);
  const Scale& scale = std::get<Scale>(back->value);
  EXPECT_EQ(scale.name, "19-EDO");
  ASSERT_EQ(scale.degrees.size(), 19u);
  // One step is 1200 / 19 = 63.157894... cents, which the file rounds to 63.15789.
  EXPECT_NEAR(scale.degrees.front().cents(), 63.15789, 1e-5);
  const KeyTable exact = scale_to_key_table(edo_scale(19), 69, 432.0);
  const KeyTable read = scale_to_key_table(scale, 69, 432.0);
  // The file gives cents with five decimals: the table comes back within half of the last one.
  for (std::size_t k = 0; k < KEY_TABLE_SIZE; ++k) EXPECT_NEAR(cents_between(read[k], exact[k]), 0.0, 5e-6) << k;
  // A count of 0 is raised to 2 and still produces a file, so the result holds a path and may be
  // dereferenced.
  EXPECT_FALSE(create_edo_file(state, 0)->empty());
  EXPECT_TRUE(fs::exists(f.scales / "2-EDO.scl")) << "fewer than two steps count as two";
}

// Bit n of the mask stands for oscillator n counted from 0, so 0b0101 means 0 and 2. The patch and
// the engine are checked separately: the patch changes at once, the engine when drain_tables
// applies the messages.
TEST(TuningApply, MaskedApplySendsOneTablePerOscillatorAndReachesTheEngine) {
  RealEngine e;
  GuiState state;
  state.tuning_reference_key = 69;
  state.tuning_reference_hz = 432.0;
  const KeyTable edo19 = scale_to_key_table(edo_scale(19), 69, 432.0);
  apply_table_to_oscillators(state, &e.sender, edo19, 0b0101, "19-EDO");
  EXPECT_EQ(e.drain_tables(), (std::vector<std::uint64_t>{0, 2}));
  // Applying a table is an edit: it marks the patch as changed, asks for an undo step and counts
  // as unsaved work.
  EXPECT_TRUE(state.patch_changed && state.undo_dirty && state.unsaved_edits);
  EXPECT_EQ(state.patch.tuning_label[0], "19-EDO");
  EXPECT_FALSE(state.patch.tuning_label[1]);
  EXPECT_EQ(state.patch.tuning_label[2], "19-EDO");
  EXPECT_EQ(state.patch.tuning[1], key_table_default());
  for (const std::size_t osc : {0u, 2u}) {
    // One step of 19-EDO above 432 Hz is 432 * 2^(1/19) = 448.051. Keys 88 and 50 lie 19 steps
    // above and below key 69, a whole octave each way: 864 and 216 Hz.
    EXPECT_NEAR(e.engine->key_tables[osc][70], 448.051, 0.02);
    EXPECT_NEAR(e.engine->key_tables[osc][88], 864.0, 0.02);
    EXPECT_NEAR(e.engine->key_tables[osc][50], 216.0, 0.02);
  }
  EXPECT_NEAR(e.engine->key_tables[1][70], key_table_default()[70], 1e-9);

  // An empty label is an empty text; the mask 0 sends nothing.
  apply_table_to_oscillators(state, &e.sender, edo19, 0b1000, "");
  // A label that is present but empty differs from no label at all, which is what oscillator 1
  // still has above.
  EXPECT_EQ(state.patch.tuning_label[3], "");
  EXPECT_EQ(e.drain_tables(), (std::vector<std::uint64_t>{3}));
}

TEST(TuningApply, NonFiniteKeysNeverReachThePatch) {
  GuiState state;
  Scale wild;
  wild.name = "wild";
  // The first degree is finite in cents but overflows once it is turned into a frequency; the
  // second is already infinite, as 1e308 * 10 exceeds the range of a double.
  wild.degrees = {ScaleDegree::cents_of(1e308), ScaleDegree::cents_of(1e308 * 10)};
  const KeyTable laid = scale_to_key_table(wild, 69, 432.0);
  // Makes sure the test has something to prove: at least one of the keys 70 and 71 must really be
  // unusable before the table is applied.
  ASSERT_FALSE(std::isfinite(laid[70]) && std::isfinite(laid[71]));
  // Without a sender the patch is still updated, so no engine is needed here.
  apply_table_to_oscillators(state, nullptr, laid, kAllOscillators, "wild");
  for (const KeyTable& t : state.patch.tuning) {
    for (double hz : t) EXPECT_TRUE(std::isfinite(hz) && hz > 0) << hz;
  }
}

TEST(TuningApply, JustToRootSetTuningAndRelease) {
  RealEngine e;
  GuiState state;
  state.tuning_osc_mask = 0;
  set_tuning(state, &e.sender, SelectedTable{edo_scale(19)});
  EXPECT_TRUE(e.drain_tables().empty()) << "SET TVNING with no oscillator chosen does nothing";
  just_to_root(state, &e.sender);
  EXPECT_EQ(e.drain_tables().size(), 4u) << "JUST -> ROOT with no oscillator chosen retunes all four";
  EXPECT_EQ(state.patch.tuning_label[3], "Just 5-limit major");

  // The calls above set these flags. They are cleared so that the checks below show what
  // release_to_scale does by itself.
  state.patch_changed = state.undo_dirty = false;
  state.tuning_osc_mask = 0b0011;
  release_to_scale(state, &e.sender, state.tuning_osc_mask);
  EXPECT_FALSE(state.undo_dirty) << "nothing fixed: no undo step";
  state.patch.quick[1].frequency_override = 440.0;
  state.patch.quick[2].frequency_override = 330.0;
  // Oscillators 1 and 2, counted from 0, have an override, but the mask 0b0011 covers 0 and 1. One
  // target is left.
  EXPECT_EQ(fixed_targets(state), 1u);
  EXPECT_EQ(fixed_oscillators_text(1), "\u26a0 1 of the targeted oscillators are Osc Fixed and will ignore this scale.");
  release_to_scale(state, &e.sender, state.tuning_osc_mask);
  EXPECT_FALSE(state.patch.quick[1].frequency_override);
  EXPECT_TRUE(state.patch.quick[2].frequency_override) << "not targeted";
  EXPECT_TRUE(state.undo_dirty);
  // Called for its effect: the release must reach the engine before quick_set is read.
  e.drain_tables();
  EXPECT_FALSE(e.engine->quick_set[1].frequency_override);
}

TEST(TuningApply, DoubleClickedRowsApplyToAllFourFromTheRoot) {
  ScalesFolder f;
  RealEngine e;
  GuiState state;
  // A single oscillator is chosen to show that applying a row widens the mask to all four.
  state.tuning_osc_mask = 0b0100;
  state.tuning_reference_key = 60;
  state.tuning_reference_hz = 256.0;
  apply_builtin_row(state, &e.sender, 1);  // Pythagorean
  EXPECT_EQ(state.tuning_osc_mask, kAllOscillators);
  EXPECT_EQ(e.drain_tables().size(), 4u);
  for (std::size_t o = 0; o < OSC_COUNT; ++o) {
    EXPECT_NEAR(state.patch.tuning[o][60], 256.0, 1e-9);
    // Key 67 is seven steps above the root, the pure fifth of this scale: 256 * 3/2 = 384 Hz.
    EXPECT_NEAR(state.patch.tuning[o][67], 384.0, 1e-9);
    EXPECT_EQ(state.patch.tuning_label[o], "Pythagorean 12");
  }
  write_file(f.scales / "map.tun", "[Exact Tuning]\nnote 69=6868.2\n");
  write_file(f.scales / "broken.scl", "x\ny\n");
  // Narrowed again, so the four tables sent for map.tun prove that files widen the choice just as
  // built-in rows do.
  state.tuning_osc_mask = 1;
  EXPECT_FALSE(apply_library_file(state, &e.sender, f.scales / "broken.scl"));
  // A file that can't be read must leave the engine's tables alone, so no message may be waiting.
  EXPECT_TRUE(e.drain_tables().empty());
  EXPECT_TRUE(apply_library_file(state, &e.sender, f.scales / "map.tun"));
  EXPECT_EQ(e.drain_tables().size(), 4u);
  // 6868.2 cents above the format's reference is about 432 Hz. The root set above, key 60 at 256
  // Hz, plays no part.
  EXPECT_NEAR(state.patch.tuning[2][69], kTunReferenceHz * std::pow(2.0, 6868.2 / 1200), 1e-9) << "absolute";
  EXPECT_EQ(state.patch.tuning_label[2], "map");
}

TEST(TuningSelection, ThePathIsTheSelectionAndAGoneFileIsNone) {
  ScalesFolder f;
  GuiState state;
  write_file(f.scales / "b.scl", "b\n1\n3/2\n");
  // A new state starts on a built-in row, as the end of this test shows. That choice has to be
  // cleared before a path in selected_table can be the selection.
  tuning_page_state(state).builtin_selection.reset();
  state.selected_table = f.scales / "b.scl";
  scanned_tuning_files(state);
  const SelectedTable* picked = resolve_selected_table(state);
  ASSERT_TRUE(picked);
  EXPECT_EQ(selected_label(*picked), "b");
  // A new file sorts before it: the selection stays with b.
  write_file(f.scales / "a.scl", "a\n1\n2/1\n");
  state.scale_list_cache.reset();
  ASSERT_TRUE(resolve_selected_table(state));
  // Resolved anew after each change, instead of going on with the pointer in picked, which belongs
  // to an earlier state of the files.
  EXPECT_EQ(selected_label(*resolve_selected_table(state)), "b");
  // Changed on disk: read again.
  write_file(f.scales / "b.scl", "b changed\n2\n5/4\n3/2\n");
  // The listing isn't dropped this time: a changed file is noticed by the resolving itself.
  EXPECT_EQ(selected_label(*resolve_selected_table(state)), "b changed");
  // Broken, then gone: no selection.
  write_file(f.scales / "b.scl", "b\nnot a count\n");
  EXPECT_FALSE(resolve_selected_table(state));
  fs::remove(f.scales / "b.scl");
  EXPECT_FALSE(resolve_selected_table(state));
  // Built-in row 0 at start.
  GuiState fresh;
  ASSERT_TRUE(resolve_selected_table(fresh));
  EXPECT_EQ(selected_label(*resolve_selected_table(fresh)), "12-TET");
}

TEST(TuningPageTexts, HeadersAndSummaries) {
  EXPECT_EQ(live_tables_header(1), "TABVLA VIVA \u00b7 I tabvla");
  EXPECT_EQ(live_tables_header(4), "TABVLA VIVA \u00b7 IV tabvlae");
  // A scale without degrees has no last degree to serve as its period, so the line shows a factor
  // of 2.
  Scale none{"Empty", "", {}};
  EXPECT_EQ(scale_summary_line(none), "Empty \u2014 0 degrees, formal octave \u00d72.0000");
  const Scale twelve = edo_scale(12);
  EXPECT_EQ(scale_cents_line(twelve), "cents: 0 \u00b7 100 \u00b7 200 \u00b7 300 \u00b7 400 \u00b7 500 \u00b7 600 \u00b7 "
                                      "700 \u00b7 800 \u00b7 900 \u00b7 1000 \u00b7 1100 \u00b7 1200");
  // The line starts with 0, so 12 degrees make 13 numbers and still fit in full. With 13 degrees
  // there would be 14, and the line is cut with an ellipsis.
  EXPECT_TRUE(scale_cents_line(edo_scale(13)).ends_with(" \u00b7 \u2026"));
  TuningMap map{"M", scale_to_key_table(edo_scale(12), 69, 440.0)};
  EXPECT_EQ(map_summary_line(map), "M \u2014 AnaMark map, 128 absolute keys");
  EXPECT_EQ(map_root_line(map), "A4 = 440.00 Hz \u00b7 the map is absolute: Root does not apply");
}

TEST(SipHash, MatchesTheReferenceVectorAndFingerprintsTheInputs) {
  std::vector<std::uint8_t> msg(15);
  for (std::size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<std::uint8_t>(i);
  // The published SipHash-2-4 vector (key 00..0f, message 00..0e); the fingerprint uses 1-3 rounds.
  EXPECT_EQ(siphash(msg, 0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull, 2, 4), 0xa129ca6149be45e5ull);
  GuiState state;
  const std::uint64_t base = live_tables_fingerprint(state);
  // The same state must give the same value twice, otherwise a cache built on it would never hold.
  EXPECT_EQ(live_tables_fingerprint(state), base);
  state.tuning_reference_key = 60;
  EXPECT_NE(live_tables_fingerprint(state), base);
  state.tuning_reference_key = 69;
  OscSet meta = state.patch.quick;
  meta[0].gain = 0.1f;
  state.patch.custom_keys[60] = meta;
  // Taken after the META key was added, so the comparisons below differ from it by one changed
  // field at a time.
  const std::uint64_t with_key = live_tables_fingerprint(state);
  state.patch.custom_keys[60][0].gain = 0.2f;
  EXPECT_EQ(live_tables_fingerprint(state), with_key) << "only frequencies of META keys count";
  state.patch.custom_keys[60][0].frequency_override = 300.0;
  EXPECT_NE(live_tables_fingerprint(state), with_key);
}

TEST(LiveTables, MergeNameAliasesFixedAndMeta) {
  GuiState state;
  std::vector<LiveTableInfo> tables = build_live_tables(state);
  ASSERT_EQ(tables.size(), 1u);
  // The sources are a bit mask: 15 means that all four oscillators share this one table.
  EXPECT_EQ(tables[0].source_oscs, 15);
  EXPECT_EQ(tables[0].label, identify_builtin_table(key_table_default(), 69, 432.0).value_or("?"));
  EXPECT_TRUE(std::holds_alternative<KeyTableShape::Periodic>(tables[0].shape.value));

  // Within 1e-9 of each other: one table; 1e-6 apart on one key: two.
  state.patch.tuning[1][40] *= 1 + 5e-10;
  EXPECT_EQ(build_live_tables(state).size(), 1u);
  // This multiplies on top of the first change, so key 40 is now about 1.0005e-6 off, well beyond
  // the limit for merging.
  state.patch.tuning[1][40] *= 1 + 1e-6;
  tables = build_live_tables(state);
  ASSERT_EQ(tables.size(), 2u);
  // Tables come in the order of their lowest oscillator: 0, 2 and 3 share the first, and 1 stands
  // alone in the second.
  EXPECT_EQ(tables[0].source_oscs, 0b1101);
  EXPECT_EQ(tables[1].source_oscs, 0b0010);
  state.patch.tuning[1] = state.patch.tuning[0];

  state.patch.tuning_label[0] = "A";
  state.patch.tuning_label[1] = "B";
  tables = build_live_tables(state);
  // The first oscillator's label names the merged table, and differing labels of the others become
  // aliases. An equal label adds none.
  EXPECT_EQ(tables[0].label, "A");
  EXPECT_EQ(tables[0].aliases, std::vector<std::string>{"B"});
  state.patch.tuning_label[1] = "A";
  EXPECT_TRUE(build_live_tables(state)[0].aliases.empty());

  // Oscillator 2 fixed at 440 Hz: flat with meta on, its bare table with meta off.
  state.patch.quick[1].fixed = true;
  state.patch.quick[1].frequency_override = 440.0;
  tables = build_live_tables(state);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_TRUE(tables[1].fixed);
  EXPECT_EQ(tables[1].fixed_hz, 440.0);
  EXPECT_TRUE(std::holds_alternative<KeyTableShape::Flat>(tables[1].shape.value));
  EXPECT_EQ(no_scale_reason(tables[1].shape), "all keys equal \u2014 no scale");
  state.tuning_with_meta = false;
  EXPECT_EQ(build_live_tables(state).size(), 1u);
  state.tuning_with_meta = true;
  // Oscillator 2 was never touched, so copying its settings removes the fixed pitch from
  // oscillator 1.
  state.patch.quick[1] = state.patch.quick[2];

  // A META key moving oscillator 1's key 60 by a few cents.
  OscSet meta = state.patch.quick;
  // Seven cents up is a factor of about 1.00405. One moved key is enough to break the repetition
  // of the octave, so the table counts as aperiodic until META keys are left out.
  meta[0].frequency_override = state.patch.tuning[0][60] * std::pow(2.0, 7.0 / 1200);
  state.patch.custom_keys[60] = meta;
  tables = build_live_tables(state);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].source_oscs, 1);
  EXPECT_EQ(tables[0].meta_count, 1u);
  EXPECT_TRUE(std::holds_alternative<KeyTableShape::Aperiodic>(tables[0].shape.value));
  EXPECT_TRUE(tables[0].periodic_without_meta);
  EXPECT_TRUE(scala_status(tables[0]).hover.ends_with("\nperiodic without meta \u2014 toggle 'with meta' off"));
  state.tuning_with_meta = false;
  tables = build_live_tables(state);
  ASSERT_EQ(tables.size(), 1u);
  // The override no longer shapes the table, so the four merge again, but it is still counted.
  EXPECT_EQ(tables[0].meta_count, 1u) << "shown dimmed";
  EXPECT_TRUE(has_meta_frequency_overrides(state.patch.custom_keys));
}

TEST(LiveTables, CacheFollowsTheFingerprint) {
  GuiState state;
  // The address is used for the next check alone; after the patch changes, the list is fetched
  // again.
  const std::vector<LiveTableInfo>* first = &live_tables(state);
  EXPECT_EQ(first->size(), 1u);
  state.patch.tuning[3] = scale_to_key_table(edo_scale(19), 69, 432.0);
  // Nobody drops the cache here. The changed table alters the fingerprint, and that alone must
  // cause the rebuild.
  EXPECT_EQ(live_tables(state).size(), 2u);
  EXPECT_EQ(live_tables(state)[1].label, "19-EDO");
}

TEST(ComposerDrafts, PeriodFromTheRootAndThePartialOctave) {
  GuiState state;
  // Copied out of the vector, which is a temporary and gone after this statement.
  LiveTableInfo live = build_live_tables(state)[0];
  live.label = "Just";
  // An octave above key 124 would end at 136, past the last key 127. As the table is known to
  // repeat, the draft still gets its 12 degrees and the root stays where it is.
  state.tuning_reference_key = 124;
  open_live_table_in_composer(state, live);
  TuningPageState& page = tuning_page_state(state);
  EXPECT_TRUE(state.composer_open);
  EXPECT_EQ(page.composer_name, "Just viva");
  EXPECT_FALSE(page.composer_target);
  ASSERT_EQ(page.composer_degrees.size(), 12u);
  EXPECT_NEAR(page.composer_degrees.back().cents(), 1200.0, 1e-9);
  EXPECT_EQ(state.tuning_reference_key, 124);
  EXPECT_NEAR(state.tuning_reference_hz, live.table[124], 1e-9);
  EXPECT_EQ(page.composer_story, live_table_description(15, 124, live.table[124], std::uint64_t{0}));

  // A table that does not repeat opens nothing here.
  GuiState other;
  LiveTableInfo aperiodic = live;
  aperiodic.shape = KeyTableShape{KeyTableShape::Aperiodic{60}};
  open_live_table_in_composer(other, aperiodic);
  EXPECT_FALSE(other.composer_open);

  other.tuning_reference_key = 120;
  partial_octave_draft(other, aperiodic);
  EXPECT_TRUE(other.composer_open);
  // Here the octave is read key by key, so it must fit on the keyboard: 115 + 12 = 127 is the
  // highest root possible, and 120 is moved down to it.
  EXPECT_EQ(other.tuning_reference_key, 115);
  EXPECT_EQ(tuning_page_state(other).composer_name, "~Just viva");
  ASSERT_EQ(tuning_page_state(other).composer_degrees.size(), 12u);
  EXPECT_NEAR(tuning_page_state(other).composer_degrees[0].cents(), 100.0, 1e-6) << "key 116 over 115";
  EXPECT_TRUE(tuning_page_state(other).composer_story.starts_with("PARTIAL: octave from root, remaining keys dropped"));

  GuiState muted;
  LiveTableInfo zero = aperiodic;
  // Key 69 is the root of a new state, and at 0 Hz no interval can be measured from it, so no
  // draft opens.
  zero.table[69] = 0.0;
  partial_octave_draft(muted, zero);
  EXPECT_FALSE(muted.composer_open);
}

TEST(TablePreview, ScaleMarksFallInThePeriodAndTheMapShowsEachKeysDistanceFromEqualTemperament) {
  // 12-TET: eleven degrees at k/12 and eleven grid lines; the period's own degree is not a mark.
  const ScalePreviewMarks tet = scale_preview_marks(edo_scale(12));
  ASSERT_EQ(tet.degrees.size(), 11u);
  for (std::size_t k = 0; k < 11; ++k) EXPECT_NEAR(tet.degrees[k], (k + 1) / 12.0, 1e-6);
  EXPECT_EQ(tet.grid.size(), 11u);
  EXPECT_DOUBLE_EQ(tet.period_cents, 1200.0);
  // A tritave scale (1901.955 c): 19 grid lines; a degree past the period or not a number is left out.
  Scale odd{"odd", "", {ScaleDegree::ratio_of(9, 7), ScaleDegree::cents_of(2500.0), ScaleDegree::cents_of(NAN),
                        ScaleDegree::ratio_of(3, 1)}};
  const ScalePreviewMarks bp = scale_preview_marks(odd);
  // Of the four degrees 9/7 alone remains: 2500 cents lie beyond the period, NAN has no place on
  // the line, and 3/1 is the period itself. The mark sits at about 435 / 1902 = 0.229.
  ASSERT_EQ(bp.degrees.size(), 1u);
  EXPECT_NEAR(bp.degrees[0], std::log2(9.0 / 7.0) / std::log2(3.0), 1e-6);
  EXPECT_EQ(bp.grid.size(), 19u);
  // A period that is not positive shows nothing.
  EXPECT_TRUE(scale_preview_marks(Scale{"down", "", {ScaleDegree::ratio_of(1, 2)}}).degrees.empty());
  EXPECT_TRUE(scale_preview_marks(Scale{}).degrees.empty());

  // A map: 12-TET from 440 is flat; key 70 30 c sharp; a silent key is NaN; far keys clamp at ±100.
  KeyTable table{};
  // The cast comes before the subtraction because k is unsigned: k - 69 would wrap to a huge
  // number for the keys below 69.
  for (std::size_t k = 0; k < 128; ++k) table[k] = 440.0 * std::exp2((static_cast<double>(k) - 69) / 12.0);
  table[70] *= std::exp2(30.0 / 1200);
  table[10] = 0.0;
  table[11] = INFINITY;
  // Four times the frequency is 2400 cents sharp, far outside the range shown.
  table[100] *= 4.0;
  const std::array<float, 128> d = map_preview_deviation(table);
  EXPECT_NEAR(d[69], 0.0f, 1e-4f);
  EXPECT_NEAR(d[20], 0.0f, 1e-4f);
  EXPECT_NEAR(d[70], 30.0f, 1e-3f);
  EXPECT_TRUE(std::isnan(d[10]) && std::isnan(d[11]));
  EXPECT_FLOAT_EQ(d[100], 100.0f);
  // Without a sounding A4 the first sounding key is the measure.
  table[69] = -1.0;
  const std::array<float, 128> moved = map_preview_deviation(table);
  EXPECT_TRUE(std::isnan(moved[69]));
  // Key 0 is now the measure, so its own distance is 0. It lies on the same equal-tempered grid as
  // A4 did, so key 70 keeps its 30 cents.
  EXPECT_NEAR(moved[0], 0.0f, 1e-4f);
  EXPECT_NEAR(moved[70], 30.0f, 1e-3f);

  EXPECT_EQ(table_preview_caption(SelectedTable{edo_scale(12)}), "12 degrees \u00b7 period 1200.00 c");
  // The caption uses the singular for one degree, and 1901.955 cents are rounded up to 1901.96.
  EXPECT_EQ(table_preview_caption(SelectedTable{Scale{"one", "", {ScaleDegree::ratio_of(3, 1)}}}),
            "1 degree \u00b7 period 1901.96 c");
  EXPECT_EQ(table_preview_caption(SelectedTable{TuningMap{"m", table}}), "AnaMark map \u00b7 128 keys");
}

// A root that is typed but not applied: the page says what the SET TVNING targets play at the root.
TEST(TuningRootWaiting, TheTargetsPlayAtTheRootUntilApplied) {
  GuiState state;
  state.patch = quillora_state_default();  // 12-TET at 432 Hz
  EXPECT_FALSE(root_waiting_text(state)) << "the fresh page plays its root";
  struct Case {
    double typed;
    std::uint8_t mask;
    double osc2_at_root;  // what oscillator 2 plays at A4
    bool osc2_fixed;
    const char* text;  // none: nothing waits
  };
  // Without fixed oscillators or a narrower mask, two pitches at the root are shown as a range, as
  // with 432.00–440.00. An empty mask counts as all four, as in JUST -> ROOT. A typed 432.004
  // differs too little to show in two decimals, and nothing waits. Whole typed numbers are written
  // without decimals, others with two.
  const Case cases[] = {
      {440.0, 15, 432.0, false, "A4 plays 432.00 Hz \u00b7 440 Hz waits for SET TVNING"},
      {432.004, 15, 432.0, false, nullptr},
      {431.5, 15, 432.0, false, "A4 plays 432.00 Hz \u00b7 431.50 Hz waits for SET TVNING"},
      {432.0, 15, 440.0, false, "A4 plays 432.00\u2013440.00 Hz \u00b7 432 Hz waits for SET TVNING"},
      {432.0, 0, 440.0, false, "A4 plays 432.00\u2013440.00 Hz \u00b7 432 Hz waits for SET TVNING"},
      {432.0, 1, 440.0, false, nullptr},  // oscillator 2 is no target
      {432.0, 15, 440.0, true, nullptr},  // a fixed oscillator takes no table
      {440.0, 2, 440.0, false, nullptr},
  };
  for (const Case& c : cases) {
    // A new state for each case, so no mask, pitch or override carries over from the one before.
    GuiState s;
    s.patch = quillora_state_default();
    s.tuning_reference_hz = c.typed;
    s.tuning_osc_mask = c.mask;
    s.patch.tuning[1][69] = c.osc2_at_root;
    // The override alone makes the oscillator fixed for this text; its flag named fixed is left as
    // it was.
    if (c.osc2_fixed) s.patch.quick[1].frequency_override = 100.0;
    const std::optional<std::string> text = root_waiting_text(s);
    // The null case needs its own branch, since a std::string must not be built from a null
    // pointer.
    if (c.text) {
      EXPECT_EQ(text, std::optional<std::string>(c.text)) << c.typed << " mask " << int(c.mask);
    } else {
      EXPECT_FALSE(text) << c.typed << " mask " << int(c.mask) << ": " << text.value_or("");
    }
  }
}

}  // namespace
}  // namespace qlr
