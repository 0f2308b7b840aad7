// The Bibliotheca page, the save window and the missing-content dialog in the real editor window on a
// virtual X display, driven by real pointer and key events through the X server (XTest): browsing both
// tabs, loading by double-click (the engine gets the sound, the host's saved state is the preset's),
// the grid with thumbnails, the EDIT PRESET form, a drag onto a group with its MOVE PRESET question,
// saving through the save window, and a preset whose package is missing. QLR_SCREENSHOT_DIR keeps the
// captures for looking at them.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <variant>

#include "core/synth_plugin.hpp"
#include "engine/synth_engine.hpp"
#include "files/folders.hpp"
#include "files/presets/preset_paths.hpp"
#include "files/temp_env.hpp"
#include "gui/canvas/thumbnail_job.hpp"
#include "gui/library/library_rules.hpp"
#include "common/thread_io.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "json/record.hpp"
#include "state/preset_file.hpp"
#include "workers/file_workers.hpp"
#include "workers/load_handover.hpp"

// Last: it brings Xlib, whose macros would clash with the headers above.
#include "gui/editor_fixture.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using testing::save_if_asked;

/// A tiny valid PNG of one colour, for thumbnails.
std::string png_bytes(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(w * 3);
  for (uint32_t x = 0; x < w; ++x) row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

using Item = testing::SeenItem;

/// The real editor of a plug-in object with the chrome's panels, over a Presets folder of its own.
struct LibraryWindow : testing::ChromeWindowFixture {
  fs::path presets;

  explicit LibraryWindow(bool navy = false) {
    // The hand-over slots belong to the process: nothing of an earlier test may arrive here.
    LoadHandover& slots = load_handover();
    slots.loaded_host.clear();
    slots.loaded_path.clear();
    slots.missing_packages.clear();
    slots.pending_load.clear();
    last_saved_preset().clear();
    use_test_folders();
    env.set("QLR2_TAB", "");
    presets = *files::app_data_subdir(files::kPresetsFolderName);
    plugin = core::plugin_default();
    files::Prefs prefs = testing::returning_user_prefs();
    prefs.theme_navy = navy ? 1 : 0;
    editor = plugin_editor(*plugin, counting_panels(), gui_state_from(process_env, prefs));
    initialize_plugin();
  }

  SynthParams& params() { return synth_params(); }

  /// Writes a preset; `tweak` changes its sound before it is written.
  fs::path write(const fs::path& relative, const std::string& category,
                 const std::function<void(QuilloraState&)>& tweak = {},
                 std::optional<HostSnapshot> host_values = std::nullopt, const json::Value& liquid_lab = {}) {
    QuilloraState s = quillora_state_default();
    if (tweak) tweak(s);
    PresetMeta meta;
    meta.name = relative.stem().string();
    meta.author = "Test";
    meta.category = category;
    meta.tags = {"one", "two"};
    const fs::path path = presets / relative;
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(save_preset_file(s, std::nullopt, host_values, path, meta, liquid_lab).ok());
    return path;
  }

  bool open() {
    if (!open_recording()) return false;
    run();
    return true;
  }
  void run(double seconds = 0.25) { run_window(seconds); }
  void hover(const std::string& name) {
    input->move(at(name));
    run(0.15);
  }
  void click(const std::string& name, int button = 1) {
    input->move(at(name));
    run(0.08);
    press(button, 0.08);
    run(0.15);
  }
  void double_click(const std::string& name) { double_click_at(at(name), 0.08, 0.15); }
  void drag(const std::string& from, const std::string& to, const std::function<void()>& while_over = {}) {
    const ImVec2 a = at(from), b = at(to);
    drag_between(a, b, {.steps = 10, .settle = 0.08, .step = 0.04, .hold = 0.1, .after = 0.2}, while_over);
  }
  void type(std::string_view text) {
    for (char c : text) {
      if (c == ' ') input->tap(XK_space);
      else if (c == ':') input->tap(XK_colon, true);
      else if (c == '/') input->tap(XK_slash);
      else if (c == '.') input->tap(XK_period);
      else if (c >= 'A' && c <= 'Z') input->tap(XK_a + (c - 'A'), true);
      else input->tap(static_cast<KeySym>(c));
      run(0.06);
    }
    run(0.1);
  }
  RgbaImage shot(const std::string& name) { return capture_as(name, 2); }
  /// Runs `save` and waits until it has written `file` (whose time is first set back an hour).
  bool saves(const fs::path& file, const std::function<void()>& save) {
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    if (fs::exists(file)) fs::last_write_time(file, old);
    save();
    return until([&] {
      std::error_code ec;
      return fs::last_write_time(file, ec) > old + std::chrono::minutes(30) && !ec;
    });
  }
  /// Opens the save window (Command+Shift+S) and types `name` over the Name it shows.
  bool save_as_named(std::string_view name) {
    command_key(XK_s, true);
    if (!until([&] { return state->save_window_open && shown("save_field:Name"); })) return false;
    click("save_field:Name");
    input->tap(XK_End);
    for (int i = 0; i < 8; ++i) input->tap(XK_BackSpace), run(0.04);
    type(name);
    return true;
  }
  void command_key(KeySym key, bool shift = false) {
    input->key(XK_Control_L, true);
    input->tap(key, shift);
    input->key(XK_Control_L, false);
  }
  /// Every engine message waiting in the ring, taken out.
  std::vector<engine::EngineMessage> messages() {
    std::vector<engine::EngineMessage> out;
    engine::EngineMessage m;
    while (plugin->engine().message_ring->try_pop(m)) out.push_back(std::move(m));
    return out;
  }
};

Rgba8 pixel(const RgbaImage& image, ImVec2 p, float scale) {
  const size_t x = static_cast<size_t>(p.x * scale), y = static_cast<size_t>(p.y * scale);
  const uint8_t* px = &image.pixels[(y * image.width + x) * 4];
  return {px[0], px[1], px[2], 255};
}
bool near(Rgba8 a, Rgba8 b, int tolerance = 12) {
  auto d = [](int x, int y) { return std::abs(x - y); };
  return d(a.r, b.r) <= tolerance && d(a.g, b.g) <= tolerance && d(a.b, b.b) <= tolerance;
}

#define QLR_OPEN(w)           \
  QLR_REQUIRE_X_DISPLAY();    \
  ASSERT_TRUE((w).open());    \
  ASSERT_TRUE((w).state)

TEST(LibraryWindow, BrowseBothTabsAndLoadByDoubleClick) {
  LibraryWindow w;
  HostSnapshot host_values;
  host_values.plate_shape = 3;
  const fs::path glass = w.write("Pads/Glass Pad.qlr2", "Pads", [](QuilloraState& s) { s.base_note = 57; }, host_values);
  w.write("Leads/Saw Lead.qlr2", "Leads");
  w.write("Top.qlr2", "");
  QLR_OPEN(w);
  w.click("codex_tab:Bibliotheca");
  ASSERT_EQ(w.state->codex_tab, 1);
  const float scale = w.editor->window()->gui().pixels_per_point();

  // Folders: "✦ ALL" first and selected, then "· Presets ·" and the folders.
  ASSERT_TRUE(w.until([&] { return w.shown("library_group:Leads") && w.shown("library_entry:Top"); }));
  EXPECT_TRUE(w.shown("library_group:\u00b7 ALL \u00b7"));
  EXPECT_TRUE(w.shown("library_group:\u00b7 Presets \u00b7"));
  EXPECT_LT(w.items["library_group:\u00b7 ALL \u00b7"].rect.Min.y, w.items["library_group:\u00b7 Presets \u00b7"].rect.Min.y);
  EXPECT_TRUE(w.shown("Select a preset; double-click to load it.") || !w.state->library.selected_path);
  w.hover("library_entry:Saw Lead");
  RgbaImage image = w.shot("library_folders_hover");
  // The divider 100 px from the browser's left edge, in the dim line colour.
  const ImRect browser = w.items["library_browser"].rect;
  const ImVec2 divider(browser.Min.x + 100.5f, browser.GetCenter().y);
  EXPECT_TRUE(near(pixel(image, divider, scale), palette_colour(15), 40)) << "divider";

  // The search keeps the groups holding a match; the cross clears it.
  w.click("library_search");
  w.type("saw");
  w.passes();
  EXPECT_TRUE(w.shown("library_group:Leads"));
  EXPECT_FALSE(w.shown("library_group:Pads"));
  EXPECT_TRUE(w.shown("library_entry:Saw Lead"));
  EXPECT_FALSE(w.shown("library_entry:Top"));
  w.shot("library_search");
  w.click("library_clear_search");
  EXPECT_EQ(w.state->library.query, "");
  w.passes();
  EXPECT_TRUE(w.shown("library_group:Pads"));

  // Categories, then the group Pads: only its preset.
  w.click("library_tab:Categories");
  EXPECT_EQ(w.state->library.tab, LibraryTab::Categories);
  w.click("library_group:Pads");
  EXPECT_EQ(w.state->library.group_categories, "Pads");
  EXPECT_TRUE(w.state->save_folder_pick);
  w.passes();
  EXPECT_TRUE(w.shown("library_entry:Glass Pad"));
  EXPECT_FALSE(w.shown("library_entry:Saw Lead"));

  // A click selects: the details strip shows the summary and LOAD / EDIT.
  w.click("library_entry:Glass Pad");
  ASSERT_TRUE(w.state->library.selected_path);
  EXPECT_EQ(*w.state->library.selected_path, glass);
  EXPECT_TRUE(w.until([&] { return w.shown("LOAD") && w.shown("EDIT"); }));
  w.shot("library_categories_selected");
  EXPECT_FALSE(w.state->loaded_preset_path) << "a single click never loads";

  // A double-click loads: the engine gets the preset's state, the host's saved state is the preset's.
  w.messages();
  w.double_click("library_entry:Glass Pad");
  ASSERT_TRUE(w.until([&] { return w.state->loaded_preset_path == glass; })) << "the loaded preset";
  EXPECT_EQ(w.state->loaded_preset_stem, "Glass Pad");
  EXPECT_EQ(w.plugin->params().copy_engine_state().base_note, 57) << "what the host saves";
  EXPECT_EQ(w.params().plate_shape.index(), 3u) << "the preset's host settings";
  std::vector<engine::EngineMessage> sent = w.messages();
  const auto reload = std::find_if(sent.begin(), sent.end(), [](const engine::EngineMessage& m) {
    return std::holds_alternative<engine::msg::ReloadFullState>(m);
  });
  ASSERT_NE(reload, sent.end()) << "the engine gets the whole state";
  EXPECT_EQ(std::get<engine::msg::ReloadFullState>(*reload).state->base_note, 57);
  for (auto& m : sent) w.plugin->engine().message_ring->try_push(std::move(m));
  w.plugin->engine().message_ring->try_push(engine::msg::PreviewNote{57, true, 0.9f});
  float peak = 0.0f;
  for (int i = 0; i < 8; ++i) {
    std::vector<float> left(512), right(512);
    float* ch[2] = {left.data(), right.data()};
    w.plugin->plugin_process(core::ProcessBuffer{ch, 512}, core::ProcessContext{{}, std::nullopt});
    for (float v : left) peak = std::max(peak, std::abs(v));
  }
  EXPECT_GT(peak, 0.01f) << "the loaded sound plays";
  w.shot("library_loaded");
}

TEST(LibraryWindow, GridThumbnailsInNavyAndTheEditForm) {
  LibraryWindow w(true);
  const fs::path a = w.write("Pads/Alpha.qlr2", "Pads");
  w.write("Pads/Beta.qlr2", "Pads");
  {
    std::ofstream(files::preset_side_file(a), std::ios::binary) << png_bytes(64, 64, 200, 40, 40);
  }
  QLR_OPEN(w);
  w.click("codex_tab:Bibliotheca");
  w.click("library_view_toggle");
  EXPECT_TRUE(w.state->prefs.library_grid);
  EXPECT_NE(testing::read_file(w.appdata.path() / "Orvendel" / "Quillora V2" / "preferences.json").find("\"library_grid\": true"),
            std::string::npos);
  ASSERT_TRUE(w.until([&] { return w.shown("library_cell:Alpha") && w.shown("library_cell:Beta"); }));
  w.run(0.3);
  const auto thumb = w.state->library.thumbnails.find(a.string());
  ASSERT_NE(thumb, w.state->library.thumbnails.end());
  EXPECT_TRUE(thumb->second && *thumb->second) << "Alpha's side picture";
  w.hover("library_cell:Beta");
  const float scale = w.editor->window()->gui().pixels_per_point();
  RgbaImage image = w.shot("library_grid_navy_hover");
  const ImRect cell = w.items["library_cell:Alpha"].rect;
  EXPECT_TRUE(near(pixel(image, ImVec2(cell.GetCenter().x, cell.Min.y + 32), scale), {200, 40, 40, 255}, 20))
      << "the thumbnail is drawn in its square";

  // EDIT: the form replaces the details; a new category files the preset in its folder.
  w.click("library_cell:Alpha");
  w.click("EDIT");
  ASSERT_TRUE(w.state->library.meta_edit);
  ASSERT_TRUE(w.until([&] { return w.shown("edit_field:Category"); }));
  w.click("edit_field:Category");
  for (int i = 0; i < 8; ++i) w.input->tap(XK_BackSpace), w.run(0.06);
  w.type("Warm");
  w.shot("library_edit_form_navy");
  w.click("SAVE");
  EXPECT_TRUE(w.until([&] { return !w.state->library.meta_edit; })) << "the save's worker closes the form";
  const fs::path moved = w.presets / "Warm" / "Alpha.qlr2";
  EXPECT_TRUE(fs::exists(moved));
  EXPECT_EQ(read_preset_meta_file(moved)->category, "Warm");
  EXPECT_EQ(w.state->library.selected_path, moved);

  // A category that would be a hidden folder: saved, the form stays open and says why it stays.
  w.click("EDIT");
  ASSERT_TRUE(w.until([&] { return w.shown("edit_field:Category"); }));
  w.click("edit_field:Category");
  for (int i = 0; i < 8; ++i) w.input->tap(XK_BackSpace), w.run(0.06);
  w.type(".hidden");
  w.click("SAVE");
  ASSERT_TRUE(w.until([&] { return w.state->library.meta_edit && w.state->library.meta_edit->message; }));
  EXPECT_NE(w.state->library.meta_edit->message->find("\u201c.hidden\u201d"), std::string::npos);
  w.shot("library_edit_category_refused");
  EXPECT_TRUE(fs::exists(moved));
  EXPECT_EQ(read_preset_meta_file(moved)->category, ".hidden");
}

TEST(LibraryWindow, ADragMovesFileAndPictureAndAskedBeforeReplacing) {
  LibraryWindow w;
  const fs::path saw = w.write("Leads/Saw.qlr2", "Leads");
  w.write("Pads/Soft.qlr2", "Pads");
  const fs::path other = w.write("Keys/Soft.qlr2", "Keys");
  { std::ofstream(files::preset_side_file(saw)) << png_bytes(8, 8, 1, 2, 3); }
  QLR_OPEN(w);
  w.click("codex_tab:Bibliotheca");
  w.click("library_group:Leads");
  const float scale = w.editor->window()->gui().pixels_per_point();
  w.drag("library_entry:Saw", "library_group:Pads", [&] {
    // While dragging: the hovered group is outlined in yellow, the others in faint gold, "⇢ Saw" follows.
    const RgbaImage image = w.shot("library_drag_over_group");
    const ImRect pads = w.items["library_group:Pads"].rect;
    bool yellow = false;
    for (float dy = -1.5f; dy <= 1.5f && !yellow; dy += 0.5f) {
      yellow = near(pixel(image, ImVec2(pads.GetCenter().x, pads.Min.y + dy), scale), palette_colour(10), 40);
    }
    EXPECT_TRUE(yellow) << "drop outline of the group under the pointer";
  });
  EXPECT_TRUE(w.until([&] { return fs::exists(w.presets / "Pads" / "Saw.qlr2"); }));
  EXPECT_FALSE(fs::exists(saw));
  EXPECT_TRUE(fs::exists(w.presets / "Pads" / "Saw.png")) << "the picture moves along";

  // A file of the same name: the question, then OVERWRITE.
  w.click("library_group:Keys");
  w.drag("library_entry:Soft", "library_group:Pads");
  ASSERT_TRUE(w.state->library.move_conflict);
  ASSERT_TRUE(w.until([&] { return w.shown("OVERWRITE"); }));
  w.shot("library_move_question");
  w.click("OVERWRITE");
  EXPECT_FALSE(w.state->library.move_conflict);
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(read_preset_meta_file(w.presets / "Pads" / "Soft.qlr2")->category, "Keys");
}

/// Whether a hover text was shown in the last pass.
bool tooltip_shown() {
  for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if ((window->Flags & ImGuiWindowFlags_Tooltip) && window->Active) return true;
  }
  return false;
}

TEST(LibraryWindow, TheSaveWindowHoldsItsFieldsAndTakesTheSaveAsHoverTextAlong) {
  LibraryWindow w;
  QLR_OPEN(w);
  // The hover text of "Save as", then its click: the window opens and the hover text goes.
  w.hover("save_as");
  w.run(0.8);
  w.passes_until(tooltip_shown);
  w.passes();
  EXPECT_TRUE(tooltip_shown()) << "Save as explains itself";
  w.click("save_as");
  ASSERT_TRUE(w.until([&] { return w.state->save_window_open && w.shown("save_field:Name"); }));
  w.passes();
  EXPECT_FALSE(tooltip_shown()) << "no hover text over the save window";
  w.shot("save_window_fields");
  const ImRect inside = w.items["save_window"].rect;
  for (const char* field :
       {"save_field:Name", "save_field:Author", "save_folder_combo", "save_field:\u2026or new",
        "save_field:Tags", "save_field:Description", "Comma-separated tags."}) {
    if (!w.shown(field)) continue;
    EXPECT_LE(w.items[field].rect.Max.x, inside.Max.x + 0.5f) << field << " inside the window's border";
  }
}

TEST(LibraryWindow, TheDiesForgeMenuItemsAreOfOneWidth) {
  LibraryWindow w;
  QLR_OPEN(w);
  w.click("die");
  w.passes();
  w.shot("die_forge_menu");
  ASSERT_TRUE(w.until([&] { return w.shown("forge_choice:FATE"); }));
  w.passes();
  const float width = w.items["forge_choice:WEAVE"].rect.GetWidth();
  for (const char* item : {"forge_choice:FIGURE", "forge_choice:ENTRAIN", "forge_choice:FATE"}) {
    EXPECT_FLOAT_EQ(w.items[item].rect.GetWidth(), width) << item;
    EXPECT_FLOAT_EQ(w.items[item].rect.Min.x, w.items["forge_choice:WEAVE"].rect.Min.x) << item;
  }
  w.input->tap(XK_Escape);
  w.run();
}

TEST(LibraryWindow, TheSaveWindowWritesByTheLibrarysRules) {
  LibraryWindow w;
  QLR_OPEN(w);
  w.input->key(XK_Control_L, true);
  w.input->tap(XK_s, true);
  w.input->key(XK_Control_L, false);
  ASSERT_TRUE(w.until([&] { return w.state->save_window_open && w.shown("save_field:Name"); }));
  w.passes();
  EXPECT_TRUE(w.shown("save_name_required"));
  w.shot("save_window_empty");
  w.click("save_main_button");
  w.run(0.3);
  EXPECT_TRUE(w.state->save_window_open) << "without a name SAVE does nothing";
  EXPECT_TRUE(fs::is_empty(w.presets));
  w.click("save_field:Name");
  w.type("My: Pad/1.");
  w.click("save_field:\u2026or new");
  w.type("Pads / :Warm: /");
  w.passes();
  EXPECT_TRUE(w.shown("SAVE"));
  EXPECT_FALSE(w.shown("save_name_required"));
  EXPECT_FALSE(w.shown("save_overwrite_warning"));
  w.hover("save_main_button");
  w.shot("save_window_filled");
  w.click("save_main_button");
  const fs::path file = w.presets / "Pads" / "-Warm-" / "My- Pad-1.qlr2";
  ASSERT_TRUE(w.until([&] { return fs::exists(file); })) << file;
  EXPECT_FALSE(w.state->save_window_open);
  const std::optional<PresetMeta> meta = read_preset_meta_file(file);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->name, "My: Pad/1.");
  EXPECT_EQ(meta->category, "-Warm-");
  const Result<LoadedPreset> back = load_v2_preset(file);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().state, w.plugin->params().copy_engine_state()) << "reads back as the sound that plays";
  ASSERT_TRUE(w.until([&] { return w.state->loaded_preset_path == file; })) << "the saved file is the loaded one";

  // Open again with the same texts: the file exists, so OVERWRITE….
  w.state->save_window_open = true;
  w.run(0.2);
  w.click("save_field:\u2026or new");
  w.type("Pads/-Warm-");
  EXPECT_TRUE(w.until([&] { return w.shown("OVERWRITE\u2026") && w.shown("save_overwrite_warning"); }));
  w.shot("save_window_overwrite");
  w.click("CANCEL");
  EXPECT_FALSE(w.state->save_window_open);
}

// A folder picked in the combo is saved into as it is named ("Vol. 1." keeps its dots, and the
// overwrite warning looks there); a typed folder of three levels is announced before SAVE and makes two.
TEST(LibraryWindow, ThePickedFolderIsSavedIntoAsItIsNamed) {
  LibraryWindow w;
  const fs::path soft = w.write("Vol. 1./Soft.qlr2", "Vol. 1.");
  w.write("Pads/Other.qlr2", "Pads");
  QLR_OPEN(w);
  w.command_key(XK_s, true);
  ASSERT_TRUE(w.until([&] { return w.state->save_window_open && w.shown("save_folder_combo"); }));
  w.click("save_field:Name");
  w.type("Soft");
  EXPECT_FALSE(w.shown("save_overwrite_warning")) << "Soft is not in the Presets folder itself";

  // The combo's popup shows above the save window, so a click on an entry picks it.
  w.click("save_folder_combo");
  ASSERT_TRUE(w.until([&] { return w.shown("save_folder_entry:Vol. 1."); })) << "the combo's popup";
  w.shot("h49a_save_folder_popup");
  w.click("save_folder_entry:Vol. 1.");
  ASSERT_TRUE(w.until([&] { return w.state->save_folder == "Vol. 1." && !w.shown("save_folder_entry:Vol. 1."); }));
  EXPECT_TRUE(w.until([&] { return w.shown("save_overwrite_warning") && w.shown("OVERWRITE\u2026"); }))
      << "the warning checks the picked folder";
  w.hover("save_main_button");
  w.shot("h49a_save_picked_folder");
  ASSERT_TRUE(w.saves(soft, [&] { w.click("save_main_button"); })) << soft;
  EXPECT_FALSE(fs::exists(w.presets / "Vol. 1")) << "no cleaned twin of the folder";
  EXPECT_EQ(read_preset_meta_file(soft)->category, "Vol. 1.");
  ASSERT_TRUE(w.until([&] { return w.state->loaded_preset_path == soft; }));

  // A typed third level: the window says so before SAVE, and only two levels are made.
  w.command_key(XK_s, true);
  ASSERT_TRUE(w.until([&] { return w.state->save_window_open && w.shown("save_field:\u2026or new"); }));
  w.click("save_field:\u2026or new");
  w.type("Live/Sets/Deep");
  ASSERT_TRUE(w.until([&] { return w.shown("save_dropped_levels"); })) << "the third level is announced";
  EXPECT_TRUE(w.shown("SAVE"));
  w.shot("h49a_save_third_level");
  const fs::path live = w.presets / "Live" / "Sets" / "Soft.qlr2";
  w.click("save_main_button");
  ASSERT_TRUE(w.until([&] { return fs::exists(live); })) << live;
  EXPECT_FALSE(fs::exists(w.presets / "Live" / "Sets" / "Deep"));
  EXPECT_EQ(read_preset_meta_file(live)->category, "Sets");
}

// After a save over a listed preset the grid and the details strip show its new picture without Rescan,
// and a preset listed before its thumbnail was stored gets its picture when the thumbnail lands. The
// window has no GPU here, so the thumbnail job's own body stores a picture of the test's choosing.
TEST(LibraryWindow, ASavedPresetsNewPictureShowsWithoutRescan) {
  LibraryWindow w;
  PresetMeta meta;
  meta.name = "Glass";
  meta.thumb = encode_base64(png_bytes(64, 64, 200, 40, 40));
  const fs::path glass = w.presets / "Pads" / "Glass.qlr2";
  fs::create_directories(glass.parent_path());
  ASSERT_TRUE(save_preset_file(quillora_state_default(), std::nullopt, std::nullopt, glass, meta, {}).ok());
  QLR_OPEN(w);
  w.state->prefs.preset_thumbnails = false;  // only the test's own job stores pictures
  w.click("codex_tab:Bibliotheca");
  w.click("library_view_toggle");
  ASSERT_TRUE(w.until([&] { return w.shown("library_cell:Glass"); }));
  const float scale = w.editor->window()->gui().pixels_per_point();
  auto cell_colour = [&](const std::string& cell) {
    const RgbaImage image = w.editor->window()->run_pass_and_capture();
    const ImRect r = w.items[cell].rect;
    return pixel(image, ImVec2(r.GetCenter().x, r.Min.y + 32), scale);
  };
  auto details_colour = [&] {
    const RgbaImage image = w.editor->window()->run_pass_and_capture();
    return pixel(image, w.items["library_details_thumb"].rect.GetCenter(), scale);
  };
  auto stored = [](const fs::path& preset, Rgba8 c) {
    std::vector<uint8_t> rgba(64 * 64 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4)
      rgba[i] = c.r, rgba[i + 1] = c.g, rgba[i + 2] = c.b, rgba[i + 3] = 255;
    canvas::png_save_job({std::move(rgba), preset, 64});
  };
  const Rgba8 red{200, 40, 40, 255}, blue{30, 60, 210, 255}, green{40, 190, 70, 255};
  ASSERT_TRUE(w.until([&] { return near(cell_colour("library_cell:Glass"), red, 20); }));
  w.double_click("library_cell:Glass");
  ASSERT_TRUE(
      w.until([&] { return w.state->loaded_preset_path == glass && w.shown("library_details_thumb"); }));
  EXPECT_TRUE(near(details_colour(), red, 20));

  // Save over it, then the thumbnail job stores the new picture.
  ASSERT_TRUE(w.saves(glass, [&] { w.command_key(XK_s); }));
  stored(glass, blue);
  EXPECT_TRUE(w.until([&] { return near(cell_colour("library_cell:Glass"), blue, 20); })) << "the grid";
  EXPECT_TRUE(w.until([&] { return near(details_colour(), blue, 20); })) << "the details strip";
  w.shot("h49a_grid_after_save");

  // A new preset is listed at once without a picture; its thumbnail arriving later is shown.
  ASSERT_TRUE(w.save_as_named("Fresh"));
  const fs::path fresh = w.presets / "Pads" / "Fresh.qlr2";
  w.click("save_main_button");
  ASSERT_TRUE(w.until([&] { return w.state->loaded_preset_path == fresh && w.shown("library_cell:Fresh"); }));
  w.run(0.3);
  const auto none = w.state->library.thumbnails.find(fresh.string());
  ASSERT_NE(none, w.state->library.thumbnails.end()) << "the cell tried for a picture";
  EXPECT_FALSE(none->second) << "and found none";
  stored(fresh, green);
  EXPECT_TRUE(w.until([&] { return near(cell_colour("library_cell:Fresh"), green, 20); }))
      << "retried when the thumbnail landed";
  w.shot("h49a_grid_new_preset_thumbnail");
}

// The liquid-lab settings a preset brings are written again by the header's Save and by the save
// window; a preset without them leaves the settings as they were, so its save writes those.
TEST(LibraryWindow, BothSavesWriteTheLiquidLabSettings) {
  LibraryWindow w;
  const fs::path lab =
      w.write("Lab.qlr2", "", {}, std::nullopt,
              json::parse_json_value_text(R"({"engine":"figura","dispersion":0.05,"pattern":3})").value());
  const fs::path plain = w.write("Plain.qlr2", "");
  std::string text = testing::read_file(plain);
  const std::size_t member = text.find("\"liquid_lab\": null,");
  ASSERT_NE(member, std::string::npos);
  text.erase(member, std::string_view("\"liquid_lab\": null,").size());
  testing::write_file(plain, text);
  auto lab_of = [](const fs::path& file) {
    const Result<json::Value> root = json::parse_json_value_text(testing::read_file(file));
    const json::Value* found = root.ok() ? root->find("liquid_lab") : nullptr;
    return found ? *found : json::Value{};
  };
  auto expect_figura = [&](const fs::path& file) {
    const json::Value saved = lab_of(file);
    ASSERT_TRUE(saved.is_object()) << file;
    ASSERT_TRUE(saved.find("engine") && saved.find("pattern") && saved.find("dispersion"));
    EXPECT_EQ(saved.find("engine")->as_string(), "figura") << file;
    EXPECT_EQ(saved.find("pattern")->as_uint(), 3u) << file;
    EXPECT_EQ(saved.find("dispersion")->as_double(), static_cast<double>(0.05f)) << file;
    EXPECT_EQ(saved.find("persistence")->as_double(), static_cast<double>(0.88f))
        << "the other keys, as they were";
  };
  QLR_OPEN(w);
  w.click("codex_tab:Bibliotheca");
  w.double_click("library_entry:Lab");
  ASSERT_TRUE(w.until([&] { return w.state->loaded_preset_path == lab; }));
  ASSERT_TRUE(w.saves(lab, [&] { w.command_key(XK_s); })) << "Save over the loaded preset";
  expect_figura(lab);

  w.double_click("library_entry:Plain");
  ASSERT_TRUE(w.until([&] { return w.state->loaded_preset_path == plain; }));
  ASSERT_TRUE(w.saves(plain, [&] { w.command_key(XK_s); }));
  expect_figura(plain);

  ASSERT_TRUE(w.save_as_named("Copy"));
  const fs::path copy = w.presets / "Copy.qlr2";
  ASSERT_TRUE(w.saves(copy, [&] { w.click("save_main_button"); })) << "the save window's SAVE";
  expect_figura(copy);
}

TEST(LibraryWindow, AMissingPackageAsksFirst) {
  LibraryWindow w;
  const fs::path lost = w.write("Lost Choir.qlr2", "", [](QuilloraState& s) {
    s.base_note = 50;
    s.custom_wavetables[1] = SampleList(2048, 0.25f);
    s.custom_wavetable_paths[1] = "pack:lost.pack/waves/choir.wav";
    s.custom_wavetable_names[1] = "choir";
  });
  QLR_OPEN(w);
  w.click("codex_tab:Bibliotheca");
  const uint8_t before = w.plugin->params().copy_engine_state().base_note;
  w.double_click("library_entry:Lost Choir");
  ASSERT_TRUE(w.until([&] { return w.state->pending_load && w.shown("Load anyway"); }));
  EXPECT_TRUE(w.shown("Get on Orvendel"));
  EXPECT_TRUE(w.shown("Cancel"));
  w.hover("Load anyway");
  const RgbaImage image = w.shot("missing_content_dialog");
  const Rgba8 corner = pixel(image, ImVec2(4, 300), w.editor->window()->gui().pixels_per_point());
  EXPECT_LT(corner.r + corner.g + corner.b, 3 * 24) << "the editor behind the dialog is darkened";
  EXPECT_EQ(w.plugin->params().copy_engine_state().base_note, before) << "nothing changes before the answer";

  w.input->tap(XK_Escape);
  EXPECT_TRUE(w.until([&] { return !w.state->pending_load; })) << "Escape is Cancel";
  w.run(0.2);
  EXPECT_EQ(w.plugin->params().copy_engine_state().base_note, before);
  EXPECT_FALSE(w.state->loaded_preset_path);

  w.double_click("library_entry:Lost Choir");
  ASSERT_TRUE(w.until([&] { return w.state->pending_load && w.shown("Load anyway"); }));
  w.click("Load anyway");
  ASSERT_TRUE(w.until([&] { return w.state->loaded_preset_path == lost; }));
  EXPECT_EQ(w.plugin->params().copy_engine_state().base_note, 50);
  EXPECT_EQ(w.state->slot_missing_package[1], "lost.pack");
  EXPECT_FALSE(w.state->slot_missing_package[0]);
}

TEST(LibraryWindow, PreviousVersionRowsAndTheRowMenu) {
  LibraryWindow w;
  // A stand-in file manager that writes down what it is asked to open.
  const fs::path bin = w.appdata.path() / "bin";
  fs::create_directories(bin);
  const fs::path log = w.appdata.path() / "opened.log";
  testing::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  w.env.set("PATH", bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""));
  const fs::path v2 = w.write("Keys/Modern.qlr2", "Keys");
  testing::write_file(w.presets / "Keys" / "Old.qlj", R"({"oscSet_quick": []})");
  QLR_OPEN(w);
  w.state->prefs.show_v1_presets = true;
  w.click("codex_tab:Bibliotheca");
  w.click("library_group:Keys");
  ASSERT_TRUE(w.until([&] { return w.shown("library_entry:Old") && w.shown("library_entry:Modern"); }));
  const float left_old = w.items["library_entry:Old"].rect.GetWidth();
  EXPECT_LT(left_old + 20, w.items["library_entry:Modern"].rect.GetWidth()) << "room for the V1 chip";

  // The previous-version row: its menu has the note, not "Edit metadata…"; its details LOAD only.
  w.click("library_entry:Old", 3);
  ASSERT_TRUE(w.until([&] { return w.shown("menu:v1_note"); }));
  EXPECT_FALSE(w.shown("menu:Edit metadata\u2026"));
  w.shot("library_v1_menu");
  w.click("library_entry:Old");  // closes the menu
  w.click("library_entry:Old");
  w.passes();
  EXPECT_TRUE(w.shown("LOAD"));
  EXPECT_FALSE(w.shown("EDIT"));

  // A V2 row's menu: Edit metadata… opens the form; Show in Finder opens the preset's folder.
  w.click("library_entry:Modern");  // closes the menu
  w.click("library_entry:Modern", 3);
  ASSERT_TRUE(w.until([&] { return w.shown("menu:Edit metadata\u2026"); }));
  w.click("menu:Show in Finder");
  // The stand-in's whole line, then a moment in which a second call would add another.
  ASSERT_TRUE(w.until([&] { return testing::read_file(log).find('\n') != std::string::npos; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(testing::read_file(log), v2.parent_path().string() + "\n");
  w.click("library_entry:Modern", 3);
  w.click("menu:Edit metadata\u2026");
  ASSERT_TRUE(w.state->library.meta_edit);
  EXPECT_EQ(w.state->library.meta_edit->path, v2);
  EXPECT_EQ(w.state->library.meta_edit->file, "Modern");
}

// A big shared preset whose metadata comes after 20 MB of sound: EDIT and SAVE read and write it on
// workers while the GUI thread reads no more than the front; the form shows the file's metadata and
// SAVE keeps its save date and its sound.
TEST(LibraryWindow, ABigSharedPresetIsEditedOnWorkers) {
  LibraryWindow w;
  const std::string blob(20'000'000, 'w');
  const fs::path bell = w.presets / "Keys" / "Bell.qlr2";
  fs::create_directories(bell.parent_path());
  testing::write_file(bell, R"({"format": "quillora-preset", "version": 1, "liquid_lab": {"blob": ")" + blob +
                                R"("}, "meta": {"name": "Bell", "author": "Ann", "category": "Keys",)"
                                R"( "created": "2021-03-04", "app_version": "2.0.1"}})");
  QLR_OPEN(w);
  w.click("codex_tab:Bibliotheca");
  w.click("library_group:Keys");
  ASSERT_TRUE(w.until([&] { return w.shown("library_entry:Bell"); }, 20.0));
  w.click("library_entry:Bell");

  std::uint64_t before = testing::thread_io_bytes();
  w.click("EDIT");
  ASSERT_TRUE(w.until([&] { return w.shown("edit_field:Author"); }, 20.0));
  EXPECT_LE(testing::thread_io_bytes() - before, std::uint64_t{2} << 20)
      << "the GUI thread reads the front only";
  ASSERT_TRUE(w.state->library.meta_edit);
  EXPECT_EQ(w.state->library.meta_edit->name, "Bell");
  EXPECT_EQ(w.state->library.meta_edit->author, "Ann");
  EXPECT_EQ(w.state->library.meta_edit->category, "Keys");

  w.click("edit_field:Author");
  w.input->tap(XK_End);
  w.type("e");
  before = testing::thread_io_bytes();
  w.click("SAVE");
  ASSERT_TRUE(w.until([&] { return !w.state->library.meta_edit; }, 20.0));
  EXPECT_LE(testing::thread_io_bytes() - before, std::uint64_t{2} << 20) << "the rewrite is a worker's";
  const std::optional<PresetMeta> back = read_preset_meta_file(bell);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->author, "Anne");
  EXPECT_EQ(back->created, "2021-03-04") << "the save date is kept";
  EXPECT_EQ(back->app_version, "2.0.1");
  EXPECT_NE(testing::read_file(bell).find(blob), std::string::npos) << "the sound is kept";
  EXPECT_EQ(w.state->library.selected_path, bell);
}

// A library of thousands of presets: the page opens at once, says it is reading while the worker lists
// and groups the files, then shows them; the window keeps drawing meanwhile.
TEST(LibraryWindow, ABigLibraryIsReadWhileThePageStaysDrawn) {
  LibraryWindow w;
  PresetFile file;
  file.format = std::string(PRESET_FORMAT);
  file.version = PRESET_VERSION;
  file.engine = quillora_state_default();
  file.meta.description = std::string(64 << 10, 'd');
  fs::create_directories(w.presets / "Many");
  for (int i = 0; i < 4000; ++i) {
    file.meta.name = "Preset " + std::to_string(i);
    file.meta.category = i % 2 ? "Pads" : "Leads";
    std::ofstream(w.presets / "Many" / (file.meta.name + ".qlr2"), std::ios::binary)
        << preset_file_text(file);
  }
  QLR_OPEN(w);
  w.click("codex_tab:Bibliotheca");
  bool reading_seen = w.shown("library_reading");
  const auto listed = [&] {
    reading_seen = reading_seen || w.shown("library_reading");
    return w.shown("library_group:Many");
  };
  ASSERT_TRUE(w.until(listed, 60.0));
  w.shot("library_big_folders");
  w.click("library_tab:Categories");
  ASSERT_TRUE(w.until([&] { return w.shown("library_group:Pads") && w.shown("library_group:Leads"); }, 60.0));
  w.click("library_group:Pads");
  ASSERT_TRUE(w.until([&] { return w.shown("library_entry:Preset 1"); }));
  w.shot("library_big_categories");
  if (!reading_seen) std::fprintf(stderr, "the listing was ready before a frame showed the reading state\n");
}

}  // namespace
}  // namespace qlr
