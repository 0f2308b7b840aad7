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

#include "core/synth_plugin.hpp"
#include "gui/screenshot.hpp"
#include "files/temp_env.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/slow_frames.hpp"
#include "params/synth_params.hpp"
#include "platform/x11/x_display.hpp"
// clang-format off
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace qlr::canvas_test {

class RecordingHost final : public framework::ParamGestures {
 public:
  struct Call {
    char what;  // 'b'egin, 'v'alue, 'e'nd
    framework::Param* param;
    float value;
  };
  std::vector<Call> calls;
  void begin_set_parameter(framework::Param& p) override { calls.push_back({'b', &p, 0.0f}); }
  void set_parameter_normalized(framework::Param& p, float v) override {
    p.set_normalized(v);
    calls.push_back({'v', &p, v});
  }
  void end_set_parameter(framework::Param& p) override { calls.push_back({'e', &p, 0.0f}); }
  std::string shape_of(const framework::Param& p) const {
    std::string s;
    for (const Call& c : calls)
      if (c.param == &p && (s.empty() || s.back() != c.what || c.what != 'v')) s += c.what;
    return s;
  }
  bool touched_other_than(std::initializer_list<const framework::Param*> ps) const {
    for (const Call& c : calls)
      if (std::find(ps.begin(), ps.end(), c.param) == ps.end()) return true;
    return false;
  }
};

struct PanelFixture {
  qlr::testing::ScopedEnv env;
  qlr::testing::TempDir appdata;  // snapshots, recordings and preferences go here
  std::unique_ptr<core::SynthPlugin> plugin;
  SynthParams* params = nullptr;
  std::unique_ptr<Editor> editor;
  RecordingHost host;
  GuiState* state = nullptr;
  std::map<std::string, ImRect> items;
  Display* display = XOpenDisplay(nullptr);

  using CentrePanel = std::function<void(GuiContext&, GuiState&, const PanelContext&, ImRect, bool)>;
  /// `centre` takes the visual core panel's place when given.
  explicit PanelFixture(bool with_gpu = false, CentrePanel centre = {}) {
    // The gestures need no picture; without a GPU the frames stay quick on the software rasteriser.
    if (!with_gpu) env.set("QLR2_GPU_BACKEND", "none");
    env.set("APPDATA", appdata.path().string());
    plugin = core::plugin_default();
    params = dynamic_cast<SynthParams*>(plugin->params().set.get());
    files::Prefs prefs;
    prefs.first_run_done = prefs.update_notice_shown = true;
    prefs.update_check = false;
    ShellPanels panels;
    panels.codex_panel = [this](GuiContext& gui, GuiState& s, const PanelContext&, ImRect) {
      state = &s;
      gui.set_item_observer([this](std::string_view name, float x, float y, float w, float h) {
        items[std::string(name)] = ImRect(x, y, x + w, y + h);
      });
    };
    if (centre) panels.visual_core_panel = std::move(centre);
    editor = plugin_editor(*plugin, panels, gui_state_from([](std::string_view) { return std::nullopt; }, prefs));
    core::InitContext ctx;
    plugin->plugin_initialize(core::AudioLayout{}, core::BufferConfig{48000.0f, true}, ctx);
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
    XWarpPointer(display, 0, window(), 0, 0, 0, 0, static_cast<int>(p.x), static_cast<int>(p.y));
    XSync(display, False);
    frames(3);
  }
  void button(unsigned b, bool down) {
    XTestFakeButtonEvent(display, b, down ? True : False, 0);
    XSync(display, False);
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
  void drag(ImVec2 from, ImVec2 to, int steps = 8) {
    move(from);
    button(1, true);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      move(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
    }
    button(1, false);
  }
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down ? True : False, 0);
    XSync(display, False);
  }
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
    std::vector<float> out, left(frames), right(frames);
    float* ch[2] = {left.data(), right.data()};
    for (std::size_t b = 0; b < blocks; ++b) {
      plugin->plugin_process(core::ProcessBuffer{ch, static_cast<std::uint32_t>(frames)},
                             core::ProcessContext{{}, std::nullopt});
      out.insert(out.end(), left.begin(), left.end());
    }
    return out;
  }
  /// The window's picture, written out when QLR_SCREENSHOT_DIR asks for it.
  RgbaImage shot(const std::string& name) {
    RgbaImage image;
    for (int i = 0; i < 2; ++i) image = editor->window()->run_pass_and_capture();
    qlr::testing::save_if_asked(image, name);
    return image;
  }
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
