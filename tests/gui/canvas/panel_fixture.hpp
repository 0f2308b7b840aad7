#pragma once
// A real editor window over the default plug-in, driven by XTest, with a host that records every
// parameter call and the rectangles of the items the panels report.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gui/editor_fixture.hpp"

namespace qlr::canvas_test {

using RecordingHost = qlr::testing::RecordingHost;

struct PanelFixture : qlr::testing::EditorWindowFixture {
  SynthParams* params = nullptr;
  RecordingHost host;
  GuiState* state = nullptr;
  std::map<std::string, ImRect> items;
  /// Whether the texts shown are recorded too ("text:…").
  bool texts = false;
  Display* display = XOpenDisplay(nullptr);

  using CentrePanel = std::function<void(GuiContext&, GuiState&, const PanelContext&, ImRect, bool)>;
  /// `centre` takes the visual core panel's place when given.
  explicit PanelFixture(bool with_gpu = false, CentrePanel centre = {}) {
    // The gestures need no picture; without a GPU the frames stay quick on the software rasteriser.
    use_test_folders(with_gpu);  // snapshots, recordings and preferences go to the test's own folder
    plugin = core::plugin_default();
    params = &synth_params();
    ShellPanels panels;
    panels.codex_panel = [this](GuiContext& gui, GuiState& s, const PanelContext&, ImRect) {
      state = &s;
      qlr::testing::record_items(gui, items, texts);
    };
    if (centre) panels.visual_core_panel = std::move(centre);
    editor = plugin_editor(*plugin, panels,
                           gui_state_from(qlr::testing::no_switches, qlr::testing::returning_user_prefs()));
    initialize_plugin();
  }
  ~PanelFixture() {
    if (display) XCloseDisplay(display);
  }
  Window window() { return static_cast<Window>(editor->window()->native().native_id()); }
  void frames(int n = 8) {
    for (int i = 0; i < n; ++i) {
      editor->tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(6));
    }
  }
  void move(ImVec2 p) {
    test::warp_pointer(display, window(), p.x, p.y);
    frames(3);
  }
  void button(unsigned b, bool down) {
    test::fake_button(display, b, down);
    frames(3);
  }
  void click(ImVec2 p) {
    move(p);
    button(1, true);
    button(1, false);
  }
  void double_click(ImVec2 p) {
    const testing::PatientDoubleClick patient(editor->window()->gui());
    move(p);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    frames(4);
  }
  /// Pressed at `from` with `which` button (1 primary, 2 middle, 3 secondary), moved to `to`, released.
  void drag(ImVec2 from, ImVec2 to, int steps = 8, unsigned which = 1) {
    move(from);
    button(which, true);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      move(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
    }
    button(which, false);
  }
  void key(KeySym sym, bool down) { test::fake_key(display, sym, down); }
  void tap(KeySym sym) {
    key(sym, true);
    frames(2);
    key(sym, false);
    frames(2);
  }
  /// Types digits, points, spaces and lower-case letters.
  void type(std::string_view text) {
    for (char ch : text) {
      const KeySym sym = ch == ' ' ? XK_space : ch == '.' ? XK_period : ch == ',' ? XK_comma : static_cast<KeySym>(ch);
      tap(sym);
    }
  }
  void ctrl_click(ImVec2 p) {
    move(p);
    key(XK_Control_L, true);
    frames(2);
    button(1, true);
    button(1, false);
    key(XK_Control_L, false);
    frames(2);
  }
  void wheel(bool up, int steps) {
    for (int i = 0; i < steps; ++i) {
      button(up ? 4 : 5, true);
      button(up ? 4 : 5, false);
    }
  }
  ImVec2 centre(const std::string& name) { return items.at(name).GetCenter(); }
  /// `blocks` blocks of the plug-in's output, left channel; each block takes the editor's messages first.
  std::vector<float> render(std::size_t blocks, std::size_t frames = 512) {
    return qlr::testing::render_blocks(*plugin, blocks, {}, frames);
  }
  /// The window's picture, written out when QLR_SCREENSHOT_DIR asks for it.
  RgbaImage shot(const std::string& name) { return capture_as(name, 2); }
};

/// The red, green and blue bytes of a window picture at (x, y).
inline std::array<int, 3> pixel_at(const RgbaImage& image, float x, float y) {
  const std::size_t i =
      (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

#define QLR_OPEN_PANEL(f, ...)                                       \
  QLR_REQUIRE_X_DISPLAY();                                           \
  PanelFixture f{__VA_ARGS__};                                       \
  ASSERT_TRUE(f.display);                                            \
  ASSERT_TRUE(f.editor->open(0, f.host).ok());                       \
  XSetInputFocus(f.display, f.window(), RevertToParent, CurrentTime); \
  f.frames(12);                                                      \
  ASSERT_TRUE(f.state);                                              \
  ASSERT_TRUE(f.items.count("visual_canvas"))


}  // namespace qlr::canvas_test
