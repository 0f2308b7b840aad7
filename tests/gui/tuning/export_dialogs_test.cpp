// The live table's export without a window: the name offered, what an export writes (both formats,
// repaired keys, names that are not file names, the degrees of a table whose root sits high, the
// aperiodic and flat cases), writing into the Scales folder and reading it back, and the one-dialog
// guard of SAVE AS….
#include "gui/tuning/export_dialogs.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <variant>

#include "files/folders.hpp"
#include "files/temp_env.hpp"
#include "gui/painterless_gui.hpp"
#include "gui/tuning/scales_folder.hpp"
#include "gui/tuning/tuning_library.hpp"
#include "gui/tuning/tuning_page.hpp"
#include "gui/widgets/text.hpp"
#include "tuning/anamark.hpp"
#include "tuning/edo.hpp"
#include "tuning/key_tables.hpp"
#include "tuning/scala.hpp"
#include "tuning/text.hpp"
#include "workers/file_workers.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;

using testing::ScalesFolder;

LiveTableInfo live_table(const KeyTable& table, std::string label, std::uint8_t oscs = 0b1111) {
  LiveTableInfo info;
  info.table = table;
  info.shape = analyse_key_table(table);
  info.label = std::move(label);
  info.source_oscs = oscs;
  return info;
}

KeyTable edo12() { return scale_to_key_table(edo_scale(12), 69, 432.0); }

/// A table that stops repeating above key 90.
KeyTable aperiodic() {
  KeyTable t = edo12();
  for (std::size_t k = 91; k < 128; ++k) t[k] *= 1.01;
  return t;
}

TEST(TuningExportNames, TheOfferedNameIsFreeInTheScalesFolder) {
  ScalesFolder f;
  f.touch("Live viva.tun");
  f.touch("Live viva II.scl");
  f.touch("a-b viva.scl");
  EXPECT_EQ(export_default_name(f.scales, "Live"), "Live viva III");
  EXPECT_EQ(export_default_name(f.scales, "a/b"), "a/b viva II");  // checked as the file name a-b viva
  EXPECT_EQ(export_default_name(f.scales, "Other"), "Other viva");
  EXPECT_EQ(export_default_name(std::nullopt, "Live"), "Live viva");
  for (int i = 2; i <= 99; ++i) f.touch("Full viva " + roman_numeral(static_cast<std::uint64_t>(i)) + ".tun");
  f.touch("Full viva.tun");
  EXPECT_EQ(export_default_name(f.scales, "Full"), "Full viva");
}

TEST(TuningExportNames, OpeningTakesTheTableTheRootAndMetaAndClosesTheNotice) {
  GuiState state;
  state.tuning_reference_key = 57;
  state.tuning_with_meta = false;
  LiveTableInfo info = live_table(edo12(), "12-TET", 0b0101);
  info.meta_count = 3;
  state.not_periodic_info = std::make_shared<TableDialogState>(TableDialogState{info, ImVec2(1, 2), true});
  open_tuning_export(state, info, ImVec2(40, 50));
  ASSERT_TRUE(state.export_dialog);
  const ExportDialogState& d = *state.export_dialog;
  EXPECT_FALSE(state.not_periodic_info);
  EXPECT_EQ(d.root_key, 57);
  EXPECT_FALSE(d.meta_count);
  EXPECT_TRUE(d.scl_selected);
  EXPECT_TRUE(d.just_opened);
  EXPECT_EQ(d.source_oscs, 0b0101);
  EXPECT_EQ(d.anchor.x, 40);
  EXPECT_EQ(d.anchor.y, 50);
  // The dialog keeps its own copy: the live table may change under it.
  info.table[60] = 1.0;
  EXPECT_NE(d.table[60], 1.0);

  state.tuning_with_meta = true;
  const LiveTableInfo other = live_table(aperiodic(), "Bent");
  open_tuning_export(state, other, ImVec2(0, 0));
  EXPECT_EQ(state.export_dialog->meta_count, std::optional<std::uint64_t>(0));
  EXPECT_FALSE(state.export_dialog->scl_selected);  // an aperiodic table offers no scale
}

/// One frame of the two dialogs; `press` says where a pointer press lands (none: a press whose
/// position nobody knows), `escape` adds the key.
void dialogs_frame(GuiContext& gui, GuiState& state, std::optional<ImVec2> press, bool escape = false,
                   bool pressed = true) {
  ImGuiIO& io = ImGui::GetIO();
  FrameInput& in = gui.input();
  in = FrameInput{};
  io.MousePos = press.value_or(ImVec2(-FLT_MAX, -FLT_MAX));
  if (press) {
    in.pointer_x = press->x;
    in.pointer_y = press->y;
  }
  io.MouseDown[0] = pressed;
  in.pointer_pressed = pressed;
  if (escape)
    in.key_events.push_back(KeyEvent{
        .logical = Key::Escape, .physical = Key::Escape, .pressed = true, .repeat = false, .modifiers = {}});
  ImGui::NewFrame();
  host_table_dialogs(gui, state);
  ImGui::Render();
  io.MouseDown[0] = false;
  in.pointer_pressed = false;
  ImGui::NewFrame();  // the release, with nothing drawn
  ImGui::Render();
}

TEST(TuningExportDialogs, APressClosesThemOnlyAtAKnownPlaceOutside) {
  GuiContext gui(nullptr, 1.0f);
  testing::start_painterless_frames(gui);
  GuiState state;
  open_tuning_export(state, live_table(edo12(), "12-TET"), ImVec2(100, 100));
  state.export_dialog->just_opened = false;
  state.not_periodic_info = std::make_shared<TableDialogState>(
      TableDialogState{live_table(aperiodic(), "Bent"), ImVec2(600, 100), false});
  for (int i = 0; i < 3; ++i) dialogs_frame(gui, state, ImVec2(0, 0), false, false);  // they take their size
  ASSERT_TRUE(state.export_dialog && state.not_periodic_info);
  dialogs_frame(gui, state, ImVec2(110, 110));  // inside the export dialog, outside the notice
  EXPECT_TRUE(state.export_dialog);
  EXPECT_FALSE(state.not_periodic_info);
  dialogs_frame(gui, state, std::nullopt);
  EXPECT_TRUE(state.export_dialog) << "a press nobody knows the place of is not outside";
  dialogs_frame(gui, state, std::nullopt, true);
  EXPECT_FALSE(state.export_dialog) << "Escape closes it";
}

TEST(TuningExportWrite, WhatAnExportHolds) {
  // The name: trimmed, "Tabvla viva" when empty; only the file stem loses "/", "\" and ":".
  ExportDialogState d = export_state_for(live_table(edo12(), "x"), ImVec2(), false, 69, std::nullopt);
  d.name = "  \t ";
  TuningSaveJob job = prepare_tuning_export(d);
  EXPECT_EQ(job.file_name, "Tabvla viva");
  EXPECT_EQ(job.label, "Tabvla viva");
  d.name = " a/b:c\\d ";
  job = prepare_tuning_export(d);
  EXPECT_EQ(job.file_name, "a-b-c-d");
  EXPECT_EQ(job.label, "a/b:c\\d");
  ASSERT_TRUE(job.scala_text);
  const Result<TuningMap> map = parse_tun(job.anamark_text, "fallback");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->name, "a/b:c\\d");

  // A repeating table with the root high: degrees from key 108, the description names key 120.
  d.root_key = 120;
  job = prepare_tuning_export(d);
  const Result<Scale> scale = parse_scl(*job.scala_text, "fallback");
  ASSERT_TRUE(scale) << scale.error();
  ASSERT_EQ(scale->degrees.size(), 12u);
  EXPECT_NEAR(scale->degrees[0].cents(), 100.0, 1e-5);
  EXPECT_NEAR(scale->degrees[11].cents(), 1200.0, 1e-5);
  EXPECT_EQ(scale->description, scale->name);  // the description line holds the name
  EXPECT_EQ(export_scale(d, edo12())->description, "from OSC 1+2+3+4 \u00b7 root 120 @ " +
                                                       tuning::format_fixed(edo12()[120], 3) +
                                                       " Hz \u00b7 without meta");

  // The Scala scale unticked, a flat table and an aperiodic one: the map alone.
  d.scl_selected = false;
  EXPECT_FALSE(prepare_tuning_export(d).scala_text);
  KeyTable flat;
  flat.fill(440.0);
  ExportDialogState f = export_state_for(live_table(flat, "Flat"), ImVec2(), true, 69, std::nullopt);
  f.scl_selected = true;  // even when forced
  EXPECT_FALSE(prepare_tuning_export(f).scala_text);
  ExportDialogState a = export_state_for(live_table(aperiodic(), "Bent"), ImVec2(), true, 69, std::nullopt);
  a.scl_selected = true;
  EXPECT_FALSE(prepare_tuning_export(a).scala_text);

  // No source oscillators: an empty list; META counted when "with meta" was on.
  ExportDialogState m = export_state_for(live_table(edo12(), "x", 0), ImVec2(), true, 69, std::nullopt);
  m.meta_count = 2;
  const std::optional<Scale> described = export_scale(m, edo12());
  ASSERT_TRUE(described);
  EXPECT_EQ(described->description, "from OSC  \u00b7 root 69 @ 432.000 Hz \u00b7 with 2 meta");

  // Keys no file may hold are repaired, the first one is named.
  KeyTable broken = edo12();
  broken[5] = std::numeric_limits<double>::quiet_NaN();
  broken[9] = -1.0;
  ExportDialogState r = export_state_for(live_table(broken, "R"), ImVec2(), false, 69, std::nullopt);
  job = prepare_tuning_export(r);
  EXPECT_EQ(job.repaired_keys, std::optional<std::size_t>(5));
  const Result<TuningMap> repaired = parse_tun(job.anamark_text, "R");
  ASSERT_TRUE(repaired);
  EXPECT_NEAR(repaired->table[5], 8.1757989156437, 1e-6);
  EXPECT_NEAR(repaired->table[9], 8.1757989156437, 1e-6);
}

TEST(TuningExportWrite, ToLibraryWritesReadsBackAndSaysSo) {
  ScalesFolder f;
  GuiState state;
  state.scale_list_cache = std::make_shared<ScaleListCache>();
  ExportDialogState d = export_state_for(live_table(edo12(), "12-TET"), ImVec2(), false, 69, f.scales);
  d.root_key = 60;  // the root moves the scale's description, never the frequencies written
  save_live_table_to_library(state, d, 12.5);
  ASSERT_TRUE(state.status_line);
  EXPECT_EQ(state.status_line->text, "Saved \u00b7 12-TET viva (.tun + .scl)");
  EXPECT_EQ(state.status_line->shown_at, 12.5);
  EXPECT_FALSE(state.scale_list_cache);
  const Result<SelectedTable> map = load_tuning_entry(f.scales / "12-TET viva.tun");
  ASSERT_TRUE(map) << map.error();
  const KeyTable back = selected_key_table(*map, 0, 1.0);
  for (std::size_t k = 0; k < 128; ++k) EXPECT_NEAR(1200 * std::log2(back[k] / edo12()[k]), 0.0, 1e-6) << k;
  const Result<SelectedTable> scl = load_tuning_entry(f.scales / "12-TET viva.scl");
  ASSERT_TRUE(scl) << scl.error();
  const KeyTable laid = selected_key_table(*scl, 60, edo12()[60]);
  for (std::size_t k = 0; k < 128; ++k) EXPECT_NEAR(1200 * std::log2(laid[k] / edo12()[k]), 0.0, 1e-4) << k;
  // The name is offered again as taken.
  EXPECT_EQ(export_default_name(f.scales, "12-TET"), "12-TET viva II");

  // A repaired key ends the notice; the same name replaces the file once the user answered OVERWRITE….
  KeyTable broken = edo12();
  broken[3] = 0.0;
  ExportDialogState r = export_state_for(live_table(broken, "12-TET"), ImVec2(), false, 69, std::nullopt);
  r.name = "12-TET viva";
  save_live_table_to_library(state, r, 13.0, true);
  EXPECT_EQ(state.status_line->text, "Saved \u00b7 12-TET viva (.tun) \u00b7 key 3 repaired");
  const Result<SelectedTable> replaced = load_tuning_entry(f.scales / "12-TET viva.tun");
  ASSERT_TRUE(replaced);
  EXPECT_NEAR(selected_key_table(*replaced, 0, 1.0)[3], 8.1757989156437, 1e-6);
}

// What the user made is replaced only when asked for: TO LIBRARY after OVERWRITE…, SAVE AS only the
// file chosen in the dialog.
TEST(TuningExportWrite, NothingOfTheUsersIsReplacedUnasked) {
  ScalesFolder f;
  GuiState state;
  ExportDialogState d = export_state_for(live_table(edo12(), "x"), ImVec2(), false, 69, f.scales);
  d.name = "Mine";
  std::ofstream(f.scales / "Mine.scl") << "mine";
  // Only the scale is there: taken while a scale is to be written, free for the map alone.
  EXPECT_TRUE(library_export_taken(d, f.scales));
  d.scl_selected = false;
  EXPECT_FALSE(library_export_taken(d, f.scales));
  d.scl_selected = true;
  EXPECT_FALSE(save_live_table_to_library(state, d, 1.0));
  EXPECT_EQ(state.status_line->text, "Save failed  \u00b7  Mine is already in your Scales");
  EXPECT_FALSE(fs::exists(f.scales / "Mine.tun"));
  EXPECT_EQ(testing::read_file(f.scales / "Mine.scl"), "mine");

  // SAVE AS: the chosen map replaces what is there, the scale beside it does not.
  const TuningSaveJob job = prepare_tuning_export(d);
  std::ofstream(f.scales / "Mine.tun") << "old map";
  EXPECT_EQ(write_tuning_files(job, f.scales / "Mine.tun", {.tun = true, .scl = false}),
            "Saved \u00b7 Mine (.tun) \u00b7 Mine.scl already exists: left as it is");
  EXPECT_NE(testing::read_file(f.scales / "Mine.tun"), "old map");
  EXPECT_EQ(testing::read_file(f.scales / "Mine.scl"), "mine");
  // A map under another name than the one chosen (the extension changed) replaces nothing.
  std::ofstream(f.scales / "Other.tun") << "other";
  EXPECT_EQ(write_tuning_files(job, f.scales / "Other.tun", {}),
            "Save failed  \u00b7  Other.tun already exists");
  EXPECT_EQ(testing::read_file(f.scales / "Other.tun"), "other");
  EXPECT_FALSE(fs::exists(f.scales / "Other.scl"));
}

TEST(TuningExportWrite, FailuresAreReportedAndStopTheScale) {
  ScalesFolder f;
  GuiState state;
  state.scale_list_cache = std::make_shared<ScaleListCache>();
  ExportDialogState d = export_state_for(live_table(edo12(), "Blocked"), ImVec2(), false, 69, f.scales);
  fs::create_directories(f.scales / "Blocked viva.tun" / "inside");
  save_live_table_to_library(state, d, 1.0);
  ASSERT_TRUE(state.status_line);
  EXPECT_EQ(state.status_line->text.rfind("Save failed  \u00b7  ", 0), 0u) << state.status_line->text;
  EXPECT_FALSE(fs::exists(f.scales / "Blocked viva.scl"));
  EXPECT_TRUE(fs::exists(f.scales / "Blocked viva.tun" / "inside"));

  // The Scala file fails after the map was written (the user answered OVERWRITE…): the map stays.
  d.name = "Half";
  fs::create_directories(f.scales / "Half.scl" / "inside");
  save_live_table_to_library(state, d, 2.0, true);
  EXPECT_EQ(state.status_line->text.rfind("Save failed  \u00b7  ", 0), 0u) << state.status_line->text;
  EXPECT_TRUE(fs::is_regular_file(f.scales / "Half.tun"));

  // No user folder at all.
  testing::ScopedEnv none;
  none.unset("APPDATA");
  none.unset("HOME");
  none.unset("XDG_DATA_HOME");
  state.scale_list_cache = std::make_shared<ScaleListCache>();
  ASSERT_FALSE(files::scales_dir());
  save_live_table_to_library(state, d, 3.0);
  EXPECT_EQ(state.status_line->text, "Save failed  \u00b7  no user folder available");
  EXPECT_TRUE(state.scale_list_cache);
}

TEST(TuningExportWrite, ANameTooLongForAFileNameIsRefusedWithANotice) {
  ScalesFolder f;
  GuiState state;
  ExportDialogState d = export_state_for(live_table(edo12(), "x"), ImVec2(), false, 69, f.scales);
  // 228 bytes (a two-byte letter counts twice): refused whole, nothing written, the dialog stays open.
  d.name = std::string(226, 'a') + "\u00e6";
  save_live_table_to_library(state, d, 4.0);
  ASSERT_TRUE(state.status_line);
  EXPECT_EQ(state.status_line->text, "Save failed  \u00b7  the name is too long for a file name");
  EXPECT_TRUE(fs::is_empty(f.scales)) << "no file, not a shortened one";
  EXPECT_FALSE(save_live_table_to_library(state, d, 4.0));
  // 227 bytes: written under the whole name.
  d.name = std::string(225, 'a') + "\u00e6";
  EXPECT_TRUE(save_live_table_to_library(state, d, 5.0));
  EXPECT_TRUE(fs::is_regular_file(f.scales / (d.name + ".tun"))) << state.status_line->text;
}

TEST(TuningExportWrite, SaveAsStartsNothingWhileAnotherDialogIsOpen) {
  ASSERT_TRUE(claim_file_dialog());
  const ExportDialogState d = export_state_for(live_table(edo12(), "x"), ImVec2(), false, 69, std::nullopt);
  EXPECT_FALSE(save_live_table_as(d));
  EXPECT_TRUE(file_dialog_busy().load());
  file_dialog_busy().store(false);
}

}  // namespace
}  // namespace qlr
