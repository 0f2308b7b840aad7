// The EXPORT page, the notice area and the About block in the real editor window on a virtual X
// display, driven by real pointer and key events through the X server (XTest). The GPU facts are a
// fake integrated adapter with a 2048 px limit. QLR_SCREENSHOT_DIR keeps the captures.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "core/synth_plugin.hpp"
#include "files/folders.hpp"
#include "files/temp_env.hpp"
#include "gui/capture/capture_options.hpp"
#include "capture/recording.hpp"
#include "gui/capture/notice_area.hpp"
#include "gui/screenshot.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/slow_frames.hpp"
#include "platform/x11/x_display.hpp"
#include "visual/gpu/published_gpu_info.hpp"
#include "gui/x_input.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Item {
  ImRect rect;
  int frame = 0;
};

/// The real editor of a plug-in object with the chrome's panels, over a user folder of its own.
struct ExportWindow {
  testing::ScopedEnv env;
  testing::TempDir appdata;
  fs::path takes;
  fs::path opened = appdata.path() / "opened.log";
  std::unique_ptr<core::SynthPlugin> plugin;
  std::unique_ptr<Editor> editor;
  framework::DirectParamGestures host;
  GuiState* state = nullptr;
  std::map<std::string, Item> items;
  int frame = 0;
  float scale = 1.0f;
  std::unique_ptr<test::FakeInput> input;

  ExportWindow() {
    env.set("APPDATA", appdata.path().string());
    env.set("QLR2_GPU_BACKEND", "none");
    env.set("QLR2_TAB", "");
    // A stand-in file manager that writes down what it is asked to open.
    const fs::path bin = appdata.path() / "bin";
    fs::create_directories(bin);
    testing::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    env.set("PATH", bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""));
    takes = *files::takes_dir();
    visual::publish_gpu_info(visual::GpuInfo{"Mesa Intel(R) UHD Graphics", 2048, true});
    plugin = core::plugin_default();
    files::Prefs prefs;
    prefs.first_run_done = prefs.update_notice_shown = true;
    prefs.update_check = false;
    prefs.video_size = 1024;
    ShellPanels panels = chrome_shell_panels();
    PanelContents codex = panels.codex_panel;
    panels.codex_panel = [this, codex](GuiContext& gui, GuiState& s, const PanelContext& c, ImRect r) {
      state = &s;
      ++frame;
      codex(gui, s, c, r);
    };
    editor = plugin_editor(*plugin, panels, gui_state_from(process_env, prefs));
  }
  ~ExportWindow() { visual::clear_published_gpu_info(); }

  fs::path add_take(std::uint64_t seconds, double duration) {
    const fs::path take = takes / ("quillora_" + std::to_string(seconds) + ".take");
    fs::create_directories(take);
    std::ofstream(take / "take.json") << "{\"duration\": " << duration << "}";
    return take;
  }

  bool open() {
    if (!editor->open(0, host).ok()) return false;
    GuiContext& gui = editor->window()->gui();
    gui.set_item_observer([this](std::string_view name, float x, float y, float w, float h) {
      items[std::string(name)] = Item{ImRect(x, y, x + w, y + h), frame};
    });
    scale = gui.pixels_per_point();
    input = std::make_unique<test::FakeInput>(editor->window()->native().native_id());
    if (!input->ok()) return false;
    input->focus();
    run();
    return state != nullptr;
  }
  void run(double seconds = 0.25) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (qlr::testing::keep_running(*editor, end)) {
      editor->tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  }
  /// The gap inside a click: ticks without waiting for the window to catch up.
  void brief(double seconds) { qlr::testing::tick_for(*editor, seconds); }
  bool until(const std::function<bool()>& done, double seconds = 5.0) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      editor->tick();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return done();
  }
  bool shown(const std::string& name) {
    const auto it = items.find(name);
    return it != items.end() && frame - it->second.frame <= 1;
  }
  void passes() {
    for (int i = 0; i < 2; ++i) editor->window()->run_pass();
  }
  ImVec2 at(const std::string& name) {
    EXPECT_TRUE(until([&] {
      editor->window()->run_pass();
      return shown(name);
    }, 3.0)) << "not on screen: " << name;
    return items[name].rect.GetCenter();
  }
  void move(ImVec2 p) {
    input->move(p.x * scale, p.y * scale);
    run(0.12);
  }
  void hover(const std::string& name) { move(at(name)); }
  void click_at(ImVec2 p) {
    move(p);
    input->button(1, true);
    brief(0.08);
    input->button(1, false);
    run(0.15);
  }
  void click(const std::string& name) { click_at(at(name)); }
  void shot(const std::string& name) {
    RgbaImage image;
    for (int i = 0; i < 2; ++i) image = editor->window()->run_pass_and_capture();
    testing::save_if_asked(image, name);
  }
  capture_ui::CaptureOptionsState& page() { return capture_ui::capture_options_state(*state); }
  std::string prefs_text() {
    std::ifstream in(*files::app_data_root() / "preferences.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

#define QLR_OPEN(w)        \
  QLR_REQUIRE_X_DISPLAY(); \
  ASSERT_TRUE((w).open())

TEST(ExportWindow, SizesWithinTheGpuLimitAndTheTakesRowsWithDeleteArming) {
  ExportWindow w;
  const fs::path old_take = w.add_take(1'600'000'000, 61.2);
  const fs::path mid_take = w.add_take(1'700'000'000, 12.6);
  // Three hours old: its label stays "3 h ago" for half an hour, however long a busy machine takes.
  const fs::path new_take = w.add_take(static_cast<std::uint64_t>(std::time(nullptr)) - 3 * 3600, 4.0);
  QLR_OPEN(w);
  w.input->chord({XK_Control_L}, XK_comma);
  w.run(0.3);
  ASSERT_TRUE(w.state->options_open);
  w.click("options_tab:EXPORT");
  ASSERT_EQ(w.state->options_tab, 2);
  ASSERT_TRUE(w.until([&] { return w.shown("take_row:2"); }));
  w.run(0.3);  // the window's opening slide has ended
  w.shot("export_page");

  // 4096 is beyond the fake GPU's limit: a click keeps the size, the others store and save theirs.
  w.hover("photo:4096");
  w.shot("export_4096_hover");
  w.click("photo:4096");
  EXPECT_EQ(w.state->prefs.photo_size, 512u);
  w.click("video:4096");
  EXPECT_EQ(w.state->prefs.video_size, 1024u);
  w.click("photo:2048");
  EXPECT_EQ(w.state->prefs.photo_size, 2048u);
  EXPECT_NE(w.prefs_text().find("\"photo_size\": 2048"), std::string::npos) << w.prefs_text();
  w.click("quality:LOW");
  EXPECT_EQ(w.state->prefs.video_quality, 0);
  w.click("fps:60");
  EXPECT_EQ(w.state->prefs.video_fps, 60u);
  w.click("keep_bounce_data");
  EXPECT_FALSE(w.state->prefs.keep_bounce_data);
  EXPECT_NE(w.prefs_text().find("\"keep_bounce_data\": false"), std::string::npos);
  // A folder chip hands its folder to the file manager.
  w.click("folders:TAKES");
  EXPECT_TRUE(w.until([&] { return testing::read_file(w.opened) == w.takes.string() + "\n"; }, 3.0))
      << testing::read_file(w.opened);

  w.shot("export_after_chips");

  ASSERT_TRUE(w.state->options_open);
  // The rows, newest first.
  auto& page = w.page();
  ASSERT_TRUE(page.takes_cache);
  ASSERT_EQ(page.takes_cache->takes.size(), 3u);
  EXPECT_EQ(page.takes_cache->takes[0].path, new_take);
  EXPECT_EQ(page.takes_cache->takes[0].label, "3 h ago \u00b7 4 s");
  EXPECT_EQ(page.takes_cache->takes[2].path, old_take);

  // A first click arms, a click elsewhere disarms.
  w.click("take_delete:1");
  ASSERT_TRUE(page.pending_take_delete);
  EXPECT_EQ(page.pending_take_delete->path, mid_take);
  EXPECT_TRUE(w.shown("take_delete_armed:1"));
  w.shot("export_take_armed");
  w.click("quality:HIGH");
  EXPECT_FALSE(page.pending_take_delete);
  EXPECT_TRUE(w.shown("take_delete:1"));
  // Armed again, it lets go after 4 seconds without any input.
  w.click("take_delete:1");
  ASSERT_TRUE(page.pending_take_delete);
  w.move(ImVec2(5, 5));
  EXPECT_TRUE(w.until([&] { return !page.pending_take_delete; }, 15.0));
  EXPECT_TRUE(fs::exists(mid_take));
  // Two clicks on the same row delete its folder; the row goes.
  w.click("take_delete:1");
  w.click("take_delete_armed:1");
  EXPECT_FALSE(fs::exists(mid_take));
  EXPECT_TRUE(fs::exists(old_take));
  EXPECT_TRUE(w.until([&] { return page.takes_cache && page.takes_cache->takes.size() == 2; }));
  w.passes();
  EXPECT_FALSE(w.shown("take_row:2"));
  // A new take shows up while the page stays open (its rescan every 2.5 s of the page's clock is the
  // rules test's; frames on a busy machine only stretch the wait).
  const fs::path newest = w.add_take(static_cast<std::uint64_t>(std::time(nullptr)), 2.0);
  EXPECT_TRUE(w.until([&] { return page.takes_cache && page.takes_cache->takes.size() == 3; }, 10.0));
  // Escape disarms (and, as everywhere, closes the options window).
  w.click("take_delete:0");
  ASSERT_TRUE(page.pending_take_delete);
  EXPECT_EQ(page.pending_take_delete->path, newest);
  w.input->tap(XK_Escape);
  w.run(0.3);
  EXPECT_FALSE(page.pending_take_delete);
  EXPECT_TRUE(fs::exists(newest));
}

TEST(ExportWindow, TheNoticeAreaAndTheAboutBlock) {
  ExportWindow w;
  QLR_OPEN(w);
  w.state->bounce_offer = std::make_shared<BounceOffer>(BounceOffer{w.takes / "quillora_5.take", 7.4});
  ASSERT_TRUE(w.until([&] { return w.shown("LATER"); }));
  w.hover("BOUNCE");
  w.shot("notice_offer");
  w.click("LATER");
  EXPECT_FALSE(w.state->bounce_offer);
  ASSERT_TRUE(w.state->status_line);
  EXPECT_EQ(w.state->status_line->text, "The take waits in OPTIONS \u2192 EXPORT \u00b7 Takes");
  w.shot("notice_later");

  w.state->about_open = true;
  ASSERT_TRUE(w.until([&] { return w.shown("about_name"); }));
  EXPECT_TRUE(w.shown("about_version"));
  EXPECT_FALSE(w.shown("about_update")) << "no newer release is known";
  // Every row is centred in the window.
  const float centre = w.items["about_name"].rect.GetCenter().x;
  for (const char* row : {"about_version", "about_motto", "about_maker"}) {
    EXPECT_NEAR(w.items[row].rect.GetCenter().x, centre, 1.0f) << row;
  }
  w.shot("about_block");
}

}  // namespace
}  // namespace qlr
