#pragma once
// The real editor window of a plug-in object with the chrome's panels, over a user folder of its own,
// on a virtual X display, driven by real pointer and key events through the X server (XTest). It
// reports the rectangles of the items the panels name and, when asked, plays the plug-in object's
// audio in step with the wall clock between the editor's frames, as a host's audio thread would.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/denormals.hpp"
#include "files/folders.hpp"
#include "capture/bounce.hpp"
#include "capture/recording.hpp"
#include "gui/capture/capture_options.hpp"
#include "visual/gpu/fake_device.hpp"
#include "visual/gpu/renderer_slot.hpp"
#include "gui/editor_fixture.hpp"

namespace qlr::capture_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using Item = testing::SeenItem;

struct WindowOptions {
  /// The canvas renders on the machine's OpenGL (and so does a bounce); otherwise nothing renders.
  bool gpu = false;
  /// The visual core panel is drawn; off leaves its place empty so that frames stay quick.
  bool canvas = true;
  /// The plug-in object is initialised and its audio played between frames.
  bool audio = false;
  std::uint32_t video_size = 1024;
  /// Start-up switches (QLR2_RECORD, ...) as the editor state reads them.
  std::map<std::string, std::string> switches = {};
  /// Called after the canvas in every pass, with the pass's context and the editor state.
  std::function<void(GuiContext&, GuiState&)> after_canvas = {};
};

struct CaptureWindow : testing::ChromeWindowFixture {
  static constexpr float kRate = 48000.0f;
  static constexpr std::uint32_t kBlock = 512;

  WindowOptions options;
  fs::path takes;
  fs::path opened = appdata.path() / "opened.log";
  float scale = 1.0f;
  // Audio in step with the wall clock.
  Clock::time_point audio_start;
  std::uint64_t audio_frames = 0;
  std::vector<fw::NoteEvent> pending_events;
  std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
  double peak = 0.0;

  explicit CaptureWindow(WindowOptions o = {}) : options(std::move(o)) {
    use_test_folders(options.gpu);
    env.set("QLR2_TAB", "");
    // A stand-in file manager that writes down what it is asked to open.
    const fs::path bin = appdata.path() / "bin";
    fs::create_directories(bin);
    testing::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    env.set("PATH", bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""));
    takes = *files::takes_dir();
    plugin = core::plugin_default();
    if (!options.gpu) {
      // The editor's renderer runs on the recording device, which reports an integrated adapter
      // with a 2048 px limit.
      auto control = std::make_shared<visual::FakeGpuControl>();
      control->info = visual::GpuInfo{"Mesa Intel(R) UHD Graphics", 2048, true};
      control->record = false;
      visual::GpuRendererSlot& slot = plugin->renderer_slot()->slot;
      slot.factory = [control](std::uint32_t size) {
        return visual::build_gpu_renderer(std::make_unique<visual::FakeGpuDevice>(control), size);
      };
      ensure_gpu_renderer(slot, 512);
    }
    if (options.audio) {
      EXPECT_TRUE(initialize_plugin());
    }
    files::Prefs prefs = testing::returning_user_prefs();
    prefs.video_size = options.video_size;
    ShellPanels panels = counting_panels();
    if (!options.canvas) panels.visual_core_panel = [](GuiContext&, GuiState&, const PanelContext&, ImRect, bool) {};
    if (options.after_canvas) {
      panels.visual_core_panel = [canvas = panels.visual_core_panel, after = options.after_canvas](
                                     GuiContext& gui, GuiState& s, const PanelContext& c, ImRect r, bool compact) {
        canvas(gui, s, c, r, compact);
        after(gui, s);
      };
    }
    const std::map<std::string, std::string> switches = options.switches;
    const EnvLookup lookup = [switches](std::string_view name) -> std::optional<std::string> {
      const auto it = switches.find(std::string(name));
      if (it == switches.end()) return std::nullopt;
      return it->second;
    };
    editor = plugin_editor(*plugin, panels, gui_state_from(lookup, prefs));
    before_tick = [this] { play(); };
  }
  ~CaptureWindow() {
    editor.reset();
  }

  fs::path add_take(std::uint64_t seconds, double duration) {
    const fs::path take = takes / ("quillora_" + std::to_string(seconds) + ".take");
    fs::create_directories(take);
    std::ofstream(take / "take.json") << "{\"duration\": " << duration << "}";
    return take;
  }

  bool open() {
    if (!open_recording()) return false;
    scale = editor->window()->gui().pixels_per_point();
    audio_start = Clock::now();
    run();
    return state != nullptr;
  }

  /// A note for the next audio block.
  void note_on(std::uint8_t key) { pending_events.push_back({fw::NoteEventKind::NoteOn, 0, key, 0, -1, 0.9f}); }
  /// Audio blocks up to the wall clock, at most half a second of them at once (a slow frame).
  void play() {
    if (!options.audio) return;
    const double due = std::chrono::duration<double>(Clock::now() - audio_start).count() * kRate;
    std::uint64_t budget = static_cast<std::uint64_t>(kRate / 2);
    while (static_cast<double>(audio_frames) < due && budget >= kBlock) {
      float* ch[2] = {left.data(), right.data()};
      ScopedFlushToZero ftz;
      plugin->plugin_process(core::ProcessBuffer{ch, kBlock}, core::ProcessContext{pending_events, std::nullopt});
      pending_events.clear();
      for (float v : left) peak = std::max(peak, static_cast<double>(std::abs(v)));
      audio_frames += kBlock;
      budget -= kBlock;
    }
    if (static_cast<double>(audio_frames) < due - kRate) audio_frames = static_cast<std::uint64_t>(due);  // fell behind
  }
  /// Frames for `seconds`, and on until the window has caught up with its input.
  void run(double seconds = 0.25) { run_window(seconds); }
  void move(ImVec2 p) {
    input->move(p);
    run(0.12);
  }
  void hover(const std::string& name) { move(at(name)); }
  void click_at(ImVec2 p) {
    move(p);
    click_here(1, 0.08);
    run(0.15);
  }
  void click(const std::string& name) { click_at(at(name)); }
  /// A click with Alt held from before the press until after the release.
  void alt_click(const std::string& name) {
    const ImVec2 p = at(name);
    move(p);
    input->key(XK_Alt_L, true);
    run(0.12);
    click_here(1, 0.08);
    run(0.15);
    input->key(XK_Alt_L, false);
    run(0.1);
  }
  RgbaImage shot(const std::string& name) { return capture_as(name, 2); }
  void open_export_page() {
    input->chord({XK_Control_L}, XK_comma);
    run(0.3);
    ASSERT_TRUE(state->options_open);
    click("options_tab:EXPORT");
    ASSERT_EQ(state->options_tab, 2);
  }
  capture_ui::CaptureOptionsState& page() { return capture_ui::capture_options_state(*state); }
  std::string prefs_text() { return testing::read_file(*files::app_data_root() / "preferences.json"); }
};

#define QLR_OPEN(w)        \
  QLR_REQUIRE_X_DISPLAY(); \
  ASSERT_TRUE((w).open())

}  // namespace qlr::capture_test
