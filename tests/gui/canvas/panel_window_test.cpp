// The visual core panel in a running editor window under real pointer input (XTest): the plate turns
// in one host gesture and a double-click returns it to 0; the puck takes its own drag and its
// double-click; the world switch chips send their gesture; the Lissajous camera orbits, zooms only with
// Ctrl held and stops at its bound, and a double-click resets it, roll included.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>

#include "core/synth_plugin.hpp"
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

namespace qlr {
namespace {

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
  std::unique_ptr<core::SynthPlugin> plugin;
  SynthParams* params = nullptr;
  std::unique_ptr<Editor> editor;
  RecordingHost host;
  GuiState* state = nullptr;
  std::map<std::string, ImRect> items;
  Display* display = XOpenDisplay(nullptr);

  PanelFixture() {
    // The gestures need no picture; without a GPU the frames stay quick on the software rasteriser.
    env.set("QLR2_GPU_BACKEND", "none");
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
    editor = plugin_editor(*plugin, panels, gui_state_from([](std::string_view) { return std::nullopt; }, prefs));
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
  void wheel(bool up, int steps) {
    for (int i = 0; i < steps; ++i) {
      button(up ? 4 : 5, true);
      button(up ? 4 : 5, false);
    }
  }
  ImVec2 centre(const std::string& name) { return items.at(name).GetCenter(); }
};

#define QLR_OPEN_PANEL(f)                                            \
  QLR_REQUIRE_X_DISPLAY();                                           \
  PanelFixture f;                                                    \
  ASSERT_TRUE(f.display);                                            \
  ASSERT_TRUE(f.editor->open(0, f.host).ok());                       \
  XSetInputFocus(f.display, f.window(), RevertToParent, CurrentTime); \
  f.frames(12);                                                      \
  ASSERT_TRUE(f.state);                                              \
  ASSERT_TRUE(f.items.count("visual_canvas"))

TEST(VisualCorePanel, ThePlateTurnsInOneGestureAndADoubleClickReturnsIt) {
  QLR_OPEN_PANEL(f);
  const ImRect canvas = f.items.at("visual_canvas");
  const ImVec2 c = canvas.GetCenter();
  const float r = std::min(canvas.GetWidth(), canvas.GetHeight()) * 0.3f;
  f.host.calls.clear();
  // A quarter turn clockwise on the screen: from the right of the centre to below it.
  f.drag(ImVec2(c.x + r, c.y), ImVec2(c.x + r * 0.7071f, c.y + r * 0.7071f), 6);
  f.drag(ImVec2(c.x + r * 0.7071f, c.y + r * 0.7071f), ImVec2(c.x, c.y + r), 6);
  EXPECT_EQ(f.host.shape_of(f.params->plate_rotation), "bvebve");
  EXPECT_FALSE(f.host.touched_other_than({&f.params->plate_rotation}));
  EXPECT_NEAR(f.params->plate_rotation.unmodulated_value(), 90.0f, 8.0f);
  f.host.calls.clear();
  f.double_click(ImVec2(c.x + r, c.y - r / 2));
  EXPECT_EQ(f.host.shape_of(f.params->plate_rotation), "bve");
  EXPECT_NEAR(f.params->plate_rotation.unmodulated_value(), 0.0f, 1e-4f);
}

TEST(VisualCorePanel, ThePuckTakesItsOwnDragAndDoubleClick) {
  QLR_OPEN_PANEL(f);
  f.host.set_parameter_normalized(f.params->excite_focus, f.params->excite_focus.preview_normalized(1.0f));
  f.move(ImVec2(f.items.at("visual_canvas").Min.x + 5, f.items.at("visual_canvas").Min.y + 5));  // a frame to show it
  ASSERT_TRUE(f.items.count("excite_puck")) << "a focused exciter shows the puck";
  const ImVec2 puck = f.centre("excite_puck");
  f.host.calls.clear();
  f.drag(puck, ImVec2(puck.x + 60, puck.y + 40));
  EXPECT_EQ(f.host.shape_of(f.params->excite_x), "bve");
  EXPECT_EQ(f.host.shape_of(f.params->excite_y), "bve");
  EXPECT_FALSE(f.host.touched_other_than({&f.params->excite_x, &f.params->excite_y}));
  EXPECT_GT(f.params->excite_x.unmodulated_value(), 0.1f);
  EXPECT_GT(f.params->excite_y.unmodulated_value(), 0.05f) << "below the centre is positive y";
  f.frames(4);
  f.host.calls.clear();
  f.double_click(f.centre("excite_puck"));
  EXPECT_EQ(f.host.shape_of(f.params->excite_x), "bve");
  EXPECT_EQ(f.host.shape_of(f.params->excite_y), "bve");
  EXPECT_EQ(f.params->plate_rotation.unmodulated_value(), 0.0f) << "the canvas took nothing";
  EXPECT_NEAR(f.params->excite_x.unmodulated_value(), 0.0f, 1e-4f);
  EXPECT_NEAR(f.params->excite_y.unmodulated_value(), 0.0f, 1e-4f);
}

TEST(VisualCorePanel, WorldSwitchChipsSendTheirGesture) {
  QLR_OPEN_PANEL(f);
  f.host.calls.clear();
  f.click(f.centre("SAND"));  // already selected: one gesture all the same
  EXPECT_EQ(f.host.shape_of(f.params->substance_type), "bve");
  EXPECT_EQ(f.params->substance_type.index(), 0u);
  f.host.calls.clear();
  f.click(f.centre("LIQUID"));
  EXPECT_EQ(f.host.shape_of(f.params->substance_type), "bve");
  EXPECT_EQ(f.params->substance_type.index(), 1u);
}

TEST(VisualCorePanel, TheLissajousCameraOrbitsZoomsAndResets) {
  QLR_OPEN_PANEL(f);
  f.state->lissajous_view = true;
  f.frames(4);
  const ImRect canvas = f.items.at("visual_canvas");
  const ImVec2 c = canvas.GetCenter();
  f.host.calls.clear();
  f.drag(ImVec2(c.x - 40, c.y), ImVec2(c.x + 60, c.y + 30));
  const auto& cam = f.state->view_camera;
  EXPECT_NEAR(cam[0], 1.0f, 0.15f);  // 0.01 rad per point
  EXPECT_NEAR(cam[1], 0.3f, 0.1f);
  EXPECT_TRUE(f.host.calls.empty()) << "the camera is no host parameter";
  f.move(ImVec2(c.x, c.y + 40));
  f.wheel(true, 3);
  EXPECT_EQ(cam[2], 1.0f) << "plain scrolling orbits";
  f.key(XK_Control_L, true);
  f.wheel(true, 12);
  f.key(XK_Control_L, false);
  f.frames(2);
  EXPECT_EQ(cam[2], 8.0f);
  f.state->view_camera[3] = 1.0f;
  f.double_click(ImVec2(c.x, c.y + 40));
  EXPECT_EQ(f.state->view_camera, (std::array<float, 4>{0.0f, 0.0f, 1.0f, 0.0f}));
}

TEST(VisualCorePanel, NavigatorButtonsAndRollStrip) {
  QLR_OPEN_PANEL(f);
  f.state->lissajous_view = true;
  f.move(f.items.at("visual_canvas").GetCenter());
  f.frames(30);  // the controls fade in
  ASSERT_TRUE(f.items.count("liss_nav_0"));
  for (int i = 0; i < 2; ++i) f.click(f.centre("liss_nav_0"));
  EXPECT_NEAR(f.state->view_camera[2], 1.5625f, 1e-4f);
  f.click(f.centre("liss_nav_1"));
  EXPECT_NEAR(f.state->view_camera[2], 1.25f, 1e-4f);
  f.click(f.centre("liss_nav_3"));
  EXPECT_TRUE(f.state->snapshot_now) << "no picture without a GPU: the request waits";
  const ImRect strip = f.items.at("roll_strip");
  f.click(ImVec2(strip.Min.x + 1, strip.GetCenter().y));
  EXPECT_NEAR(f.state->view_camera[3], -3.14159f, 0.05f);
  f.double_click(ImVec2(strip.GetCenter().x + 20, strip.GetCenter().y));
  EXPECT_NEAR(f.state->view_camera[3], 0.0f, 1e-6f);
  f.click(f.centre("liss_nav_4"));
  EXPECT_EQ(f.state->view_camera, (std::array<float, 4>{0.0f, 0.0f, 1.0f, 0.0f}));
}

}  // namespace
}  // namespace qlr
