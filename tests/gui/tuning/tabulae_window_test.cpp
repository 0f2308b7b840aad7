// The Tabulæ tab in a real editor window over a plug-in object, driven by real pointer and key events
// through the X server (XTest): creating and double-clicking an equal division, picking a tuning file,
// the root and the target oscillators and applying it, and what the engine then plays and the host
// saves; the two-click delete, a broken file, and the inspector's sole target.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <variant>

#include "gui/tuning/tabulae_fixture.hpp"
#include "tuning/text.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST(TabulaeWindow, FreshPageThenEqualDivisionAndFileApplyReachTheEngineAndTheSavedSound) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f;
  ASSERT_TRUE(f.open());
  RgbaImage image = f.shot("tabulae_fresh");
  // Closed: LOADED PER OSC and TABVLA VIVA; open: the other three.
  EXPECT_FALSE(f.has("osc_row_1"));
  EXPECT_FALSE(f.has("live_header_1"));
  EXPECT_TRUE(f.has("builtin_12"));
  EXPECT_TRUE(f.has("rescan"));
  EXPECT_EQ(f.state->tuning_reference_key, 69);
  EXPECT_EQ(f.state->tuning_reference_hz, 432.0);
  // The first built-in row is selected (fill slot 2); the "432" chip is lit (slot 4).
  const ImRect first = f.item("builtin_0");
  EXPECT_LE(distance(pixel(image, static_cast<int>(first.Max.x) - 6, static_cast<int>(first.GetCenter().y)),
                     AUREO.slots[2]),
            2);
  const ImRect house = f.item("432");
  EXPECT_LE(distance(pixel(image, static_cast<int>(house.Min.x) + 2, static_cast<int>(house.GetCenter().y)),
                     AUREO.slots[4]),
            2);

  // CREATE 19-EDO (the field's default), then double-click its row.
  f.scroll_down(12);
  f.click("CREATE");
  EXPECT_TRUE(fs::exists(f.scales / "19-EDO.scl"));
  ASSERT_TRUE(f.listed());
  f.shot("tabulae_created");
  f.double_click("file_0");  // 19-EDO sorts first
  EXPECT_EQ(f.state->tuning_osc_mask, 15);
  EXPECT_EQ(f.engine_tables(), (std::vector<std::uint64_t>{0, 1, 2, 3}));
  const engine::SynthEngine& e = f.plugin->engine();
  for (std::size_t o = 0; o < OSC_COUNT; ++o) {
    EXPECT_NEAR(e.key_tables[o][70], 448.051, 0.02);
    EXPECT_NEAR(e.key_tables[o][88], 864.0, 0.02);
    EXPECT_NEAR(e.key_tables[o][50], 216.0, 0.02);
  }
  // The rendered note of key 70 sounds at 19-EDO's pitch.
  const std::vector<float> note = f.render(120, 70);
  const double measured =
      engine::testing::measure_frequency(std::vector<float>(note.begin() + 4800, note.end()), 48000.0);
  EXPECT_NEAR(measured, 448.051, 0.05);
  f.render(20, -1);

  // Root C4 at 261.63 Hz, through the popup's filter and the field's text entry.
  f.scroll_down(-12);
  f.click("root_note");
  f.type("c4");
  f.shot("tabulae_root_popup");
  f.click("root_key_C4");
  EXPECT_EQ(f.state->tuning_reference_key, 60);
  f.double_click("root_hz");
  f.hands->key(XK_Control_L, true);
  f.hands->tap(XK_a);
  f.hands->key(XK_Control_L, false);
  f.type("261.63");
  f.hands->tap(XK_Return);
  f.run();
  EXPECT_NEAR(f.state->tuning_reference_hz, 261.63, 1e-9);

  // The file, oscillators 1 and 3, SET TVNING: two tables, one undo step, kept by the host's state.
  f.scroll_down(12);
  f.click("file_2");  // just major
  f.run();
  f.click("2");
  f.click("4");
  EXPECT_EQ(f.state->tuning_osc_mask, 0b0101);
  f.run(0.3);
  const std::size_t steps_before = f.state->undo_entries.size();
  f.shot("tabulae_file_selected");
  f.click("SET TVNING");
  EXPECT_EQ(f.engine_tables(), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_NEAR(e.key_tables[0][64], 327.0375, 1e-6);
  EXPECT_NEAR(e.key_tables[2][64], 327.0375, 1e-6);
  EXPECT_NEAR(e.key_tables[1][64], 432.0 * std::pow(2.0, 1.0 / 19 * -5), 1e-6) << "still 19-EDO";
  f.run(0.5);
  EXPECT_EQ(f.state->undo_entries.size(), steps_before + 1) << "one apply, one undo step";
  const QuilloraState saved = f.persisted();
  EXPECT_NEAR(saved.tuning[0][64], 327.0375, 1e-6);
  EXPECT_NEAR(saved.tuning[2][64], 327.0375, 1e-6);
  EXPECT_EQ(saved.tuning_label[0], "just major");
  EXPECT_EQ(saved.tuning_label[1], "19-EDO");
  // What the host saves and restores into a new instance keeps the tables and their names.
  const std::string text = framework::saved_state_text(*f.plugin->params().set, "test");
  const std::shared_ptr<SynthParams> restored = params_default();
  ASSERT_TRUE(framework::apply_saved_state_text(*restored, text).ok());
  const QuilloraState back = restored->engine_state.copy();
  EXPECT_NEAR(back.tuning[2][64], 327.0375, 1e-6);
  EXPECT_NEAR(back.tuning[3][70], 448.051, 0.02);
  EXPECT_EQ(back.tuning_label[2], "just major");
  EXPECT_EQ(back.tuning_label[3], "19-EDO");
}

TEST(TabulaeWindow, TheApplyPanelShowsWholeInTheFrameTheTabOpensWith) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f(0);
  ASSERT_TRUE(f.open());
  ASSERT_TRUE(f.state);
  // The window at rest; the tab opens in one pass. That pass lays the apply panel out at the height it
  // has before it is measured, so it asks for the next frame itself, which shows it whole.
  ASSERT_TRUE(f.until([&] { return f.editor->window()->settled(); }));
  f.state->codex_tab = 4;
  f.pass(1);
  EXPECT_TRUE(f.tab_asked) << "the measured height waits for input";
  f.pass(1);
  EXPECT_FALSE(f.tab_asked) << "the height holds";
  f.run();
  ASSERT_TRUE(f.has("SET TVNING") && f.has("JUST \u2192 ROOT"));
  for (const char* name : {"SET TVNING", "EXPORT .SCL", "EXPORT .TUN", "JUST \u2192 ROOT"}) {
    EXPECT_LE(f.item(name).Max.y, f.page.Max.y) << name << " below the tab's bottom";
  }
  f.shot("tabulae_apply_first_frame");
}

TEST(TabulaeWindow, TwoClickDeleteBrokenFileAndTheSoleTarget) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f;
  // The file manager is a fake on PATH that writes down its arguments.
  const fs::path bin = f.appdata.path() / "bin", opened = f.appdata.path() / "opened.txt";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << opened.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  f.env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
  // A folder whose name looks like a scale is listed; deleting it never empties it.
  fs::create_directories(f.scales / "D.scl" / "keep");
  ASSERT_TRUE(f.open());
  // A built-in scale, double-clicked: all four oscillators, laid from A4 at 432 Hz.
  f.state->tuning_osc_mask = 0b0010;
  f.double_click("builtin_1");  // Pythagorean
  EXPECT_EQ(f.state->tuning_osc_mask, 15);
  EXPECT_EQ(f.engine_tables(), (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_NEAR(f.plugin->engine().key_tables[3][76], 648.0, 1e-9) << "a fifth above A4";
  EXPECT_EQ(f.state->patch.tuning_label[0], "Pythagorean 12");
  f.scroll_down(12);
  // EXPORT .TUN of the built-in scale: written into the Scales folder, whose folder is then shown.
  f.click("EXPORT .TUN");
  EXPECT_TRUE(fs::exists(f.scales / "Pythagorean 12.tun"));
  ASSERT_TRUE(f.state->status_line);
  EXPECT_EQ(f.state->status_line->text, "Saved  \u00b7  Scales / Pythagorean 12.tun");
  for (int i = 0; i < 100 && !fs::exists(opened); ++i) f.run(0.02);
  // A broken file: its error where it is listed, the hint line, only JUST -> ROOT.
  f.click("file_0");  // broken
  f.run();
  const RgbaImage idle = f.shot("tabulae_broken");
  EXPECT_FALSE(f.has("SET TVNING"));
  EXPECT_TRUE(f.has("JUST \u2192 ROOT"));
  // First click arms (orange), Escape disarms, two clicks delete.
  f.click("delete_0");
  RgbaImage armed = f.shot("tabulae_armed");
  ASSERT_TRUE(f.state->tuning_page);
  EXPECT_TRUE(f.state->tuning_page->pending_delete);
  // The thin glyph is smoothed at its edges: its core comes near the orange, far nearer than before.
  EXPECT_LE(closest(armed, f.item("delete_0"), AUREO.slots[8]), 36);
  EXPECT_GT(closest(idle, f.item("delete_0"), AUREO.slots[8]), 90);
  f.hands->tap(XK_Escape);
  f.run();
  EXPECT_FALSE(f.state->tuning_page->pending_delete);
  f.click("delete_0");
  f.click("COMPOSE");  // a click elsewhere
  EXPECT_FALSE(f.state->tuning_page->pending_delete);
  f.click("COMPOSE");
  f.click("delete_0");
  f.click("delete_0");
  EXPECT_FALSE(fs::exists(f.scales / "broken.scl"));
  ASSERT_TRUE(f.listed());
  EXPECT_TRUE(fs::exists(f.scales / "just major.scl"));
  EXPECT_FALSE(f.state->selected_table);
  f.click("delete_0");  // D.scl, the folder
  f.click("delete_0");
  EXPECT_TRUE(fs::is_directory(f.scales / "D.scl" / "keep"));
  ASSERT_TRUE(f.listed());
  EXPECT_EQ(f.state->scale_list_cache->entries.size(), 3u) << "D, just major and the export: D still listed";
  EXPECT_EQ(f.state->scale_list_cache->entries[0].name, "D");
  std::string shown_folder;
  std::ifstream opened_file(opened);
  std::getline(opened_file, shown_folder);
  EXPECT_EQ(shown_folder, f.scales.string()) << "the exported file's folder";

  // LOADED PER OSC: a click on row 1 makes oscillator 1 the sole target: outlined, its caption in
  // slot 5; row 3 then makes 3 the target, whose caption stays muted (oscillator 3 is off).
  f.scroll_down(-12);
  f.click("LOADED PER OSC");
  f.click("osc_row_1");
  EXPECT_EQ(f.state->tuning_osc_mask, 0b0001);
  f.hands->move(f.item("rescan").GetCenter());
  f.run();
  RgbaImage sole = f.shot("tabulae_sole_target");
  const ImRect row = f.item("osc_row_1");
  // The outline: slot 4 at 40 % over the panel, one pixel wide, 2 px left of the labels.
  const int ox = static_cast<int>(row.Min.x) - 2, oy = static_cast<int>(row.GetCenter().y);
  const Rgba8 line = linear_multiply(AUREO.slots[4], 0.4f), ground = pixel(sole, ox - 4, oy);
  const auto over = [&](uint8_t s, uint8_t g) {
    return static_cast<uint8_t>(std::lround(s + g * (1 - line.a / 255.0)));
  };
  const Rgba8 expected{over(line.r, ground.r), over(line.g, ground.g), over(line.b, ground.b), 255};
  EXPECT_LE(closest(sole, ImRect(ox, oy - 2, ox + 1, oy + 2), expected), 3);
  EXPECT_GT(closest(sole, ImRect(ox, oy + 20, ox + 1, oy + 24), expected), 3) << "row 2 has none";
  EXPECT_GT(brightest_blue_to_red(sole, f.item("osc_caption_1")), 0.56) << "slot 5";
  f.click("osc_row_3");
  EXPECT_EQ(f.state->tuning_osc_mask, 0b0100);
  EXPECT_FALSE(f.has("with meta")) << "no META frequency override yet";
  f.hands->move(f.item("rescan").GetCenter());
  f.run();
  const RgbaImage other = f.shot("tabulae_sole_target_3");
  EXPECT_LT(brightest_blue_to_red(other, f.item("osc_caption_1")), 0.52)
      << "slot 4 once another is the target";

  // A META key overriding a frequency brings the "with meta" chip; a click turns it off.
  OscSet meta = f.state->patch.quick;
  meta[0].frequency_override = 300.0;
  f.state->patch.custom_keys[60] = meta;
  f.pass();
  ASSERT_TRUE(f.has("with meta"));
  EXPECT_GT(f.item("with meta").Min.x, f.item("TABVLA VIVA").GetCenter().x) << "at the header's right end";
  EXPECT_TRUE(f.state->tuning_with_meta);
  f.click("with meta");
  EXPECT_FALSE(f.state->tuning_with_meta);
  f.shot("tabulae_with_meta_off");

  // Collapse all: every section closes and stays closed; a click on a header is undone on the next frame.
  f.state->tabulae_request = 0;
  f.pass(1);
  EXPECT_EQ(f.state->tabulae_request, 0) << "the request holds";
  EXPECT_FALSE(f.has("osc_row_1"));
  EXPECT_FALSE(f.has("builtin_0"));
  EXPECT_FALSE(f.has("rescan"));
  f.click("BIBLIOTHECA TABVLARVM");
  f.pass();
  EXPECT_FALSE(f.has("builtin_0")) << "held closed";
  // Without a request (as in a new editor) a header opens again by a click.
  f.state->tabulae_request = 2;
  f.click("BIBLIOTHECA TABVLARVM");
  f.run();
  EXPECT_TRUE(f.has("builtin_0"));

  // A fixed oscillator's table is flat: its SCRIPTORIVM chip is disabled and still says why.
  f.state->patch.quick[1].fixed = true;
  f.state->patch.quick[1].frequency_override = 440.0;
  f.state->tuning_with_meta = true;
  f.state->patch.custom_keys.clear();  // a META key would keep its own frequency on the fixed oscillator
  f.click("TABVLA VIVA");
  f.pass();
  ASSERT_TRUE(f.has("live_header_2"));
  f.hands->move(f.item("SCRIPTORIVM").GetCenter());  // the last one drawn: the flat table's
  f.run();
  f.pass();
  f.shot("tabulae_disabled_chip");
  f.click("SCRIPTORIVM");
  EXPECT_FALSE(f.state->composer_open) << "a disabled chip does nothing";

  // A package's row carries its mark before the package's title (drawn: no face has the glyph).
  f.scroll_down(12);  // below the tab's two top panels the section starts under the fold
  f.click("YOUR TABLES");
  auto listing = std::make_shared<ScaleListCache>();
  listing->entries.push_back({"\u27e1Modes \u00b7 dorian", f.scales / "just major.scl"});
  f.state->scale_list_cache = listing;
  f.pass();
  f.shot("tabulae_package_row");
  EXPECT_TRUE(f.has("file_0"));
}

TEST(TabulaeWindow, ExportingTheSelectedTableAsksBeforeReplacingAFileOfTheScalesFolder) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f;
  const fs::path bin = f.appdata.path() / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 0\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  f.env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
  const std::string mine = "! mine\nby hand\n 1\n!\n 2/1\n";
  std::ofstream(f.scales / "Pythagorean 12.scl", std::ios::binary) << mine;
  ASSERT_TRUE(f.open());
  f.click("builtin_1");  // Pythagorean
  f.scroll_down(12);
  EXPECT_FALSE(f.has("export_overwrite_warning"));

  // EXPORT .SCL over the user's scale of that name: nothing written, the question instead.
  f.click("EXPORT .SCL");
  EXPECT_EQ(read_file(f.scales / "Pythagorean 12.scl"), mine);
  ASSERT_TRUE(f.state->status_line);
  EXPECT_EQ(f.state->status_line->text, "Save failed  \u00b7  Pythagorean 12 is already in your Scales");
  ASSERT_TRUE(f.has("export_overwrite_warning"));
  f.shot("tabulae_export_selected_overwrite");
  f.click("export_overwrite");
  EXPECT_EQ(f.state->status_line->text, "Saved  \u00b7  Scales / Pythagorean 12.scl");
  const Result<SelectedTable> scl = load_tuning_entry(f.scales / "Pythagorean 12.scl");
  ASSERT_TRUE(scl) << scl.error();
  EXPECT_EQ(selected_label(*scl), "Pythagorean 12");
  f.run();
  EXPECT_FALSE(f.has("export_overwrite_warning"));

  // A free name is written at once; the same export again asks, and picking another table lets the
  // question go.
  f.click("EXPORT .TUN");
  EXPECT_EQ(f.state->status_line->text, "Saved  \u00b7  Scales / Pythagorean 12.tun");
  const std::string map = read_file(f.scales / "Pythagorean 12.tun");
  std::ofstream(f.scales / "Pythagorean 12.tun", std::ios::binary) << mine;
  f.click("EXPORT .TUN");
  EXPECT_EQ(read_file(f.scales / "Pythagorean 12.tun"), mine);
  EXPECT_TRUE(f.has("export_overwrite_warning"));
  f.scroll_down(-12);
  f.click("builtin_2");
  f.scroll_down(12);
  EXPECT_FALSE(f.has("export_overwrite_warning"));
  EXPECT_EQ(read_file(f.scales / "Pythagorean 12.tun"), mine);
}

TEST(TabulaeWindow, SaveOpensTheExportDialogWhichWritesTheLiveTableIntoTheScalesFolder) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f;
  // The save dialog is a fake on PATH that writes down its arguments and answers a path elsewhere.
  const fs::path bin = f.appdata.path() / "bin", asked = f.appdata.path() / "asked.txt";
  const fs::path elsewhere = f.appdata.path() / "elsewhere";
  fs::create_directories(bin);
  fs::create_directories(elsewhere);
  std::ofstream(bin / "zenity") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << asked.string()
                                << "'; done\necho '" << (elsewhere / "chosen.txt").string() << "'\n";
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  f.env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
  ASSERT_TRUE(f.open());
  f.click("TABVLA VIVA");
  ASSERT_TRUE(f.has("live_header_1"));
  const KeyTable playing = f.plugin->engine().key_tables[0];

  // SAVE opens the dialog under the button; the opening click does not dismiss it.
  const ImRect save = f.item("SAVE");
  f.click("SAVE");
  ASSERT_TRUE(f.state->export_dialog);
  ASSERT_TRUE(f.has("##tuning_export_dialog"));
  const ImRect window = f.item("##tuning_export_dialog");
  // Under the button, moved left only as far as the editor's right edge asks.
  EXPECT_NEAR(window.Min.y, save.Max.y + 2, 1.0);
  EXPECT_LE(window.Min.x, save.Min.x + 1.0f);
  EXPECT_LE(window.Max.x, static_cast<float>(f.shot("tabulae_export_fits").width));
  EXPECT_EQ(f.state->export_dialog->name, "12-TET viva");
  EXPECT_TRUE(f.state->export_dialog->scl_selected);
  EXPECT_TRUE(f.has(".scl \u00b7 12 degrees"));
  const RgbaImage image = f.shot("tabulae_export_dialog");
  // The ".tun" chip is filled gold (slot 4).
  EXPECT_LE(closest(image, f.item(".tun"), AUREO.slots[4]), 2);
  f.hands->move(f.item("export_root_hz").GetCenter());
  f.run();
  f.shot("tabulae_export_root_hover");
  // The dialog raises itself in every frame, but its hover texts stay above it.
  f.hands->move(f.item(".tun").GetCenter());
  f.run(0.6);
  f.pass(3);
  EXPECT_TRUE(shown_above("##tuning_export_dialog", ImGuiWindowFlags_Tooltip))
      << "the .tun chip's hover text";
  f.shot("tabulae_export_tun_hover");

  // A new name typed into the field, then TO LIBRARY.
  f.retype("export_name", "room one");
  EXPECT_EQ(f.state->export_dialog->name, "room one");
  f.click("TO LIBRARY");
  EXPECT_FALSE(f.state->export_dialog);
  ASSERT_TRUE(f.state->status_line);
  EXPECT_EQ(f.state->status_line->text, "Saved \u00b7 room one (.tun + .scl)");
  const Result<SelectedTable> map = load_tuning_entry(f.scales / "room one.tun");
  ASSERT_TRUE(map) << map.error();
  EXPECT_EQ(selected_label(*map), "room one");
  const KeyTable back = selected_key_table(*map, 0, 1.0);
  for (std::size_t k = 0; k < 128; ++k) EXPECT_NEAR(1200 * std::log2(back[k] / playing[k]), 0.0, 1e-6) << k;
  const Result<SelectedTable> scl = load_tuning_entry(f.scales / "room one.scl");
  ASSERT_TRUE(scl) << scl.error();
  const KeyTable laid = selected_key_table(*scl, 69, playing[69]);
  for (std::size_t k = 0; k < 128; ++k) EXPECT_NEAR(1200 * std::log2(laid[k] / playing[k]), 0.0, 1e-4) << k;
  // YOUR TABLES lists it once the folder is read again.
  ASSERT_TRUE(f.listed());
  EXPECT_TRUE(std::any_of(f.state->scale_list_cache->entries.begin(),
                          f.state->scale_list_cache->entries.end(),
                          [](const TuningFileEntry& e) { return e.name == "room one"; }));

  // The same name again over a scale the user wrote by hand: the dialog warns and its button reads
  // OVERWRITE…; nothing is replaced until that is clicked.
  const std::string mine = "! mine\nby hand\n 1\n!\n 2/1\n";
  std::ofstream(f.scales / "room one.scl", std::ios::binary) << mine;
  f.click("SAVE");
  ASSERT_TRUE(f.state->export_dialog);
  EXPECT_FALSE(f.has("export_overwrite_warning")) << "the offered name is free";
  f.retype("export_name", "room one");
  ASSERT_TRUE(f.has("export_overwrite_warning"));
  EXPECT_TRUE(f.has("OVERWRITE\u2026"));
  EXPECT_FALSE(f.has("TO LIBRARY"));
  f.shot("tabulae_export_overwrite");
  EXPECT_EQ(read_file(f.scales / "room one.scl"), mine);
  f.click("OVERWRITE\u2026");
  EXPECT_FALSE(f.state->export_dialog);
  EXPECT_EQ(f.state->status_line->text, "Saved \u00b7 room one (.tun + .scl)");
  EXPECT_NE(read_file(f.scales / "room one.scl"), mine);

  // Escape closes it; so does a press outside; a click on the Scala chip leaves the map alone.
  f.click("SAVE");
  ASSERT_TRUE(f.state->export_dialog);
  f.hands->tap(XK_Escape);
  f.run();
  EXPECT_FALSE(f.state->export_dialog);
  f.click("SAVE");
  f.click(".scl \u00b7 12 degrees");
  ASSERT_TRUE(f.state->export_dialog);
  EXPECT_FALSE(f.state->export_dialog->scl_selected);
  f.click("live_header_1");
  EXPECT_FALSE(f.state->export_dialog);

  // SAVE AS… through the system dialog: the files take ".tun" and ".scl", the status line says so.
  f.click("SAVE");
  f.click("SAVE AS\u2026");
  EXPECT_FALSE(f.state->export_dialog);
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (file_dialog_busy().load() && Clock::now() < end) f.run(0.05);
  f.run();
  EXPECT_TRUE(fs::is_regular_file(elsewhere / "chosen.tun"));
  EXPECT_TRUE(fs::is_regular_file(elsewhere / "chosen.scl"));
  ASSERT_TRUE(f.state->status_line);
  EXPECT_EQ(f.state->status_line->text, "Saved \u00b7 12-TET viva (.tun + .scl)");
  std::ifstream in(asked);
  const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(args.find("--title=Save the living tuning"), std::string::npos) << args;
  EXPECT_NE(args.find("12-TET viva.tun"), std::string::npos) << args;

  // While another file dialog is open SAVE AS… keeps the dialog and says why.
  ASSERT_TRUE(claim_file_dialog());
  f.click("SAVE");
  f.click("SAVE AS\u2026");
  EXPECT_TRUE(f.state->export_dialog);
  EXPECT_EQ(f.state->status_line->text, "Another file dialog is already open \u2014 close it first.");
  file_dialog_busy().store(false);
}

TEST(TabulaeWindow, TheNotPeriodicDialogOffersTheMapOrThePartialOctave) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f;
  ASSERT_TRUE(f.open());
  f.click("TABVLA VIVA");
  // A META key 7 cents off bends oscillator 1's table out of its period.
  OscSet meta = f.state->patch.quick;
  meta[0].frequency_override = f.plugin->engine().key_tables[0][60] * std::pow(2.0, 7.0 / 1200.0);
  f.state->patch.custom_keys[60] = meta;
  f.run();
  const std::vector<LiveTableInfo>& tables = live_tables(*f.state);
  const auto bent = std::find_if(tables.begin(), tables.end(), [](const LiveTableInfo& t) {
    return std::holds_alternative<KeyTableShape::Aperiodic>(t.shape.value);
  });
  ASSERT_NE(bent, tables.end());
  const ImVec2 anchor = f.item("live_header_1").GetCenter();
  f.state->not_periodic_info = std::make_shared<TableDialogState>(TableDialogState{*bent, anchor, true});
  f.pass();
  f.run();
  ASSERT_TRUE(f.has("##tuning_not_periodic"));
  f.shot("tabulae_not_periodic");

  // SAVE .TUN INSTEAD: the export dialog at the same place, ".scl" greyed with its reason.
  f.click("SAVE .TUN INSTEAD");
  EXPECT_FALSE(f.state->not_periodic_info);
  ASSERT_TRUE(f.state->export_dialog);
  EXPECT_FALSE(f.state->export_dialog->scl_selected);
  EXPECT_EQ(f.state->export_dialog->anchor.y, anchor.y);
  f.hands->move(f.item("export_scl").GetCenter());
  f.run();
  f.shot("tabulae_not_periodic_export");
  f.click("TO LIBRARY");
  EXPECT_FALSE(f.state->export_dialog);
  const std::string name = bent->label + " viva";
  EXPECT_TRUE(fs::is_regular_file(f.scales / (name + ".tun")));
  EXPECT_FALSE(fs::exists(f.scales / (name + ".scl")));
  EXPECT_EQ(f.state->status_line->text, "Saved \u00b7 " + name + " (.tun)");
  const Result<SelectedTable> map = load_tuning_entry(f.scales / (name + ".tun"));
  ASSERT_TRUE(map) << map.error();
  const KeyTable back = selected_key_table(*map, 0, 1.0);
  for (std::size_t k = 0; k < 128; ++k)
    EXPECT_NEAR(1200 * std::log2(back[k] / bent->table[k]), 0.0, 1e-6) << k;

  // OCTAVE FROM ROOT: the composer takes the partial portrait.
  f.state->not_periodic_info = std::make_shared<TableDialogState>(TableDialogState{*bent, anchor, true});
  f.pass();
  f.run();
  f.click("OCTAVE FROM ROOT");
  EXPECT_FALSE(f.state->not_periodic_info);
  EXPECT_TRUE(f.state->composer_open);
  EXPECT_EQ(tuning_page_state(*f.state).composer_name.rfind("~", 0), 0u);
}

TEST(TabulaeWindow, KeyLineAndKeySelectorStepAndPickTheEditedKey) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f;
  f.header = true;
  dynamic_cast<SynthParams&>(*f.plugin->params().set).meta_mode.set_normalized(1.0f);  // META editing
  ASSERT_TRUE(f.open());
  for (const std::uint8_t key : {60, 69, 72}) {
    OscSet set = f.state->patch.quick;
    set[0].gain = static_cast<float>(key) / 200.0f;
    f.state->patch.custom_keys[key] = set;
  }
  f.state->selected_key = 69;
  f.pass();
  f.shot("key_selector");
  f.click("key_up");
  EXPECT_EQ(f.state->selected_key, 70);
  f.click("key_down");
  f.click("key_down");
  EXPECT_EQ(f.state->selected_key, 68);
  f.click("key_selector_cheek");
  f.shot("key_selector_open");
  // The list opens scrolled to the edited key; A4 (with its bullet) is in view below it.
  ASSERT_TRUE(f.has("key_item_A4"));
  f.click("key_item_A4");
  EXPECT_EQ(f.state->selected_key, 69);
  EXPECT_FLOAT_EQ(f.state->working_osc[0].gain, 0.345f) << "the key's META override is loaded";
}

TEST(TabulaeWindow, TheSelectedTableStaysThroughEscapesPressesOnNothingAndAnUnreadableFile) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f;
  const std::string mine = "! mine\nby hand\n 1\n!\n 2/1\n";
  std::ofstream(f.scales / "Pythagorean 12.scl", std::ios::binary) << mine;
  ASSERT_TRUE(f.open());
  f.scroll_down(12);
  f.click("file_1");  // broken, just major, Pythagorean 12
  std::optional<fs::path> picked = f.state->selected_table;
  ASSERT_EQ(picked, f.scales / "just major.scl");
  const auto still = [&](const char* after) {
    EXPECT_EQ(f.state->selected_table, picked) << after;
    ASSERT_TRUE(f.state->tuning_page);
    EXPECT_FALSE(f.state->tuning_page->builtin_selection) << after;
  };
  f.click("file_1");
  still("a second click on the row");
  // The preview strip at the top of the page is no control.
  f.click_at(f.item("tabulae_preview").GetCenter(), 0.05, 0.05, 0.2);
  still("a press on the preview");
  f.hands->tap(XK_Escape);
  f.run();
  still("a plain Escape");

  // A built-in scale whose export was refused over the user's file: Escape at the OVERWRITE question.
  f.scroll_down(-12);
  f.click("builtin_1");  // Pythagorean
  f.click("EXPORT .SCL");
  ASSERT_TRUE(f.has("export_overwrite"));
  f.hands->tap(XK_Escape);
  f.run();
  EXPECT_EQ(f.state->tuning_page->builtin_selection, std::optional<std::size_t>(1)) << "Escape at OVERWRITE";
  EXPECT_EQ(read_file(f.scales / "Pythagorean 12.scl"), mine);

  // An unreadable file is selected all the same and says why in its row; a press on that text or
  // on the row, and Escape, keep it.
  f.scroll_down(12);
  f.click("file_0");
  EXPECT_EQ(f.state->selected_table, f.scales / "broken.scl");
  ASSERT_TRUE(f.has("read_error_0"));
  f.click("read_error_0");
  f.click("file_0");
  f.hands->tap(XK_Escape);
  f.run();
  picked = f.scales / "broken.scl";
  still("presses on an unreadable file and Escape");
  EXPECT_FALSE(f.has("SET TVNING")) << "an unreadable file gives nothing to apply";

  f.click("options_gear");
  ASSERT_TRUE(f.state->options_open);
  f.hands->tap(XK_Escape);
  f.run();
  EXPECT_FALSE(f.state->options_open);
  still("the Escape that closed the options");
}

/// Whether two named sets of rectangles are the same, place and size.
bool same_places(const std::map<std::string, ImRect>& a, const std::map<std::string, ImRect>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first && x.second.Min.x == y.second.Min.x && x.second.Min.y == y.second.Min.y &&
           x.second.Max.x == y.second.Max.x && x.second.Max.y == y.second.Max.y;
  });
}

TEST(TabulaeWindow, PickingARowLeavesThePageWhereItWasUnderThePointer) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f;
  std::ofstream(f.scales / "long.scl")
      << "A pentatonic tuning from an old archive, described at a length no summary line can hold\n5\n"
         "9/8\n5/4\n3/2\n5/3\n2/1\n";
  ASSERT_TRUE(f.open());
  f.scroll_down(12);  // to the end of the page, which rests on the apply panel
  const auto rows = [&] {
    std::map<std::string, ImRect> out;
    for (const auto& [name, rect] : f.items)
      if (name.starts_with("file_") || name.starts_with("builtin_") || name == "COMPOSE")
        out.emplace(name, rect);
    return out;
  };
  const std::map<std::string, ImRect> before = rows();
  ASSERT_TRUE(before.count("file_2") && before.count("builtin_12"));
  // Broken, just major, the long name, a built-in scale, and broken again after a table.
  for (const char* name : {"file_0", "file_1", "file_2", "builtin_12", "file_0", "file_1"}) {
    const ImVec2 pointer = f.item(name).GetCenter();
    f.click(name);
    f.run();
    EXPECT_TRUE(same_places(rows(), before)) << "after picking " << name;
    EXPECT_FALSE(f.has("SET TVNING") && f.item("SET TVNING").Contains(pointer)) << name;
  }
  f.shot("tabulae_picked_in_place");
}

TEST(TabulaeWindow, TheRootRowSaysWhatSoundsUntilAppliedAndResetBringsThePageBack) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f;
  f.texts = true;
  ASSERT_TRUE(f.open());
  const engine::SynthEngine& e = f.plugin->engine();
  const auto typed_root = [&](std::string_view hz) {
    f.double_click("root_hz");
    f.hands->key(XK_Control_L, true);
    f.hands->tap(XK_a);
    f.hands->key(XK_Control_L, false);
    f.type(hz);
    f.hands->tap(XK_Return);
    f.run();
  };
  EXPECT_FALSE(f.has("root_waiting")) << "a fresh page plays its root";

  // A reference typed with Enter is shown, and so is what still sounds until SET TVNING.
  typed_root("440");
  EXPECT_EQ(f.state->tuning_reference_hz, 440.0);
  EXPECT_TRUE(f.engine_tables().empty());
  EXPECT_NEAR(e.key_tables[0][69], 432.0, 1e-9);
  ASSERT_TRUE(f.has("root_waiting"));
  EXPECT_TRUE(f.has("text:A4 plays 432.00 Hz \u00b7 440 Hz waits for SET TVNING"));
  f.shot("tabulae_root_waiting");

  // The just scale from that root: the line goes once it sounds.
  f.click("builtin_2");
  f.click("SET TVNING");
  EXPECT_EQ(f.engine_tables(), (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_NEAR(e.key_tables[0][69], 440.0, 1e-9);
  EXPECT_NEAR(e.key_tables[0][73], 550.0, 1e-9) << "the just major third";
  f.run();
  EXPECT_FALSE(f.has("root_waiting"));

  // Reset: 12-TET at 432 sounds, and the page shows it: the root, the chip, row 0 in the preview.
  f.click("reset");
  f.run();
  f.render(1);
  f.run();
  EXPECT_NEAR(e.key_tables[0][69], 432.0, 1e-9);
  EXPECT_NEAR(e.key_tables[0][73], 432.0 * std::exp2(4.0 / 12.0), 1e-6);
  EXPECT_EQ(f.state->tuning_reference_key, 69);
  EXPECT_EQ(f.state->tuning_reference_hz, 432.0);
  ASSERT_TRUE(f.state->tuning_page);
  EXPECT_EQ(f.state->tuning_page->builtin_selection, std::optional<std::size_t>(0));
  EXPECT_FALSE(f.has("root_waiting"));
  EXPECT_TRUE(f.has("text:12 degrees \u00b7 period 1200.00 c"));
  f.shot("tabulae_after_reset");
}

TEST(TabulaeWindow, ALongScaleNameIsCutBeforeThePreviewsCaption) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f;
  f.texts = true;
  std::ofstream(f.scales / "long.scl")
      << "A pentatonic tuning from an old archive, described at a length no title line can hold\n5\n"
         "9/8\n5/4\n3/2\n5/3\n2/1\n";
  ASSERT_TRUE(f.open());
  f.scroll_down(12);
  f.click("file_2");  // broken, just major, long
  f.hands->move(ImVec2(5, 5));
  f.run();
  f.shot("tabulae_long_title");
  const std::string caption = "text:5 degrees \u00b7 period 1200.00 c";
  ASSERT_TRUE(f.has(caption));
  const ImRect right = f.item(caption);
  EXPECT_LE(right.Max.x, f.page.Max.x);
  // The title line above the strip (the apply panel below cuts its summary line too).
  const float strip_top = f.item("tabulae_preview").Min.y;
  const auto name = std::find_if(f.items.begin(), f.items.end(), [&](const auto& item) {
    return item.first.starts_with("text:A pentatonic") && item.second.Max.y <= strip_top;
  });
  ASSERT_NE(name, f.items.end());
  EXPECT_TRUE(name->first.ends_with("\u2026")) << name->first;
  EXPECT_LT(name->second.Max.x + 4, right.Min.x) << "the name stops before the caption";
  EXPECT_GE(name->second.Min.x, f.page.Min.x);
}

TEST(TabulaeWindow, EscapeClosingADialogOrTheComposerKeepsTheSelectedTable) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f;
  ASSERT_TRUE(f.open());
  f.click("TABVLA VIVA");
  f.scroll_down(12);
  f.click("file_1");
  const std::optional<fs::path> picked = f.state->selected_table;
  ASSERT_TRUE(picked);

  // The live table's export dialog.
  f.scroll_down(-12);
  f.click("SAVE");
  ASSERT_TRUE(f.state->export_dialog);
  f.hands->tap(XK_Escape);
  f.run();
  EXPECT_FALSE(f.state->export_dialog);
  EXPECT_EQ(f.state->selected_table, picked) << "the Escape that closed the export dialog";

  // The composer, opened on the selected file by its edit button.
  f.scroll_down(12);
  f.click("edit_1");
  ASSERT_TRUE(f.state->composer_open);
  f.hands->tap(XK_Escape);
  f.run();
  EXPECT_FALSE(f.state->composer_open);
  EXPECT_EQ(f.state->selected_table, picked) << "the Escape that closed the composer";

  // With nothing open, Escape reaches the page, which keeps its selection all the same.
  f.hands->tap(XK_Escape);
  f.run();
  EXPECT_EQ(f.state->selected_table, picked);
}

TEST(TabulaeWindow, ThePreviewAtTheTopShowsTheSelectedTablesDegrees) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f;
  ASSERT_TRUE(f.open());
  f.hands->move(ImVec2(5, 5));
  f.run();
  // A fresh page previews built-in row 0, 12-TET: a gold line at each degree, none between them.
  ASSERT_TRUE(f.has("tabulae_preview"));
  const ImRect strip = f.item("tabulae_preview");
  EXPECT_LT(strip.Max.y, f.item("BIBLIOTHECA TABVLARVM").Min.y) << "above the page";
  const float left = strip.Min.x + 4, span = strip.GetWidth() - 8;
  const auto column = [&](double cents, double period) {
    const float x = std::floor(left + static_cast<float>(cents / period) * span);
    return ImRect(ImVec2(x - 1, strip.Min.y + 6), ImVec2(x + 2, strip.Max.y - 6));
  };
  RgbaImage image = f.shot("tabulae_preview_12tet");
  const Rgba8 gold = AUREO.slots[4];
  for (const double c : {100.0, 700.0, 1100.0}) EXPECT_LE(closest(image, column(c, 1200), gold), 40) << c;
  EXPECT_GT(closest(image, column(650, 1200), gold), 90);

  // The user's just major: its third sits at 386.31 c, below the tempered 400.
  f.scroll_down(12);
  f.click("file_1");  // just major (broken sorts first)
  f.hands->move(ImVec2(5, 5));
  f.run();
  image = f.shot("tabulae_preview_just");
  EXPECT_LE(closest(image, column(386.3137, 1200), gold), 40);
  EXPECT_GT(closest(image, column(410, 1200), gold), 90) << "no degree at the tempered third";

  // A map: each key's distance from equal temperament, as bars around the middle line.
  std::string tun = "[Tuning]\n";
  for (int k = 0; k < 128; ++k) {
    tun += "note " + std::to_string(k) + "=" +
           tuning::format_fixed(100.0 * k + (k % 2 == 1 ? 40.0 : 0.0), 4) + "\n";
  }
  std::ofstream(f.scales / "odd keys.tun") << tun;
  f.click("rescan");
  f.run();
  f.click("file_2");  // odd keys
  f.hands->move(ImVec2(5, 5));
  f.run();
  image = f.shot("tabulae_preview_map");
  const float step = span / 128.0f;
  const auto key_column = [&](int key, float dy) {
    const float x = left + step * static_cast<float>(key) + step / 2;
    const float y = strip.GetCenter().y + dy;
    return ImRect(ImVec2(x - 0.5f, y - 1), ImVec2(x + 0.5f, y + 1));
  };
  // Key 69 (odd: +40 c from the map's own A4 means the even keys sit 40 c low) against key 70.
  EXPECT_LE(closest(image, key_column(70, 3.0f), gold), 40) << "an even key below the line";
  EXPECT_GT(closest(image, key_column(69, 3.0f), gold), 90) << "the anchor itself has no bar";
}

}  // namespace
}  // namespace qlr
