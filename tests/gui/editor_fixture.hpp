#pragma once
// What the editor's window tests are built on: a real editor window over a plug-in object on the
// tests' own X display, with a data folder of its own; pointer and keys driven through the X server's
// test extension; frames run until the window has taken its input, on the window's own clock when the
// test drives it (slow_frames.hpp); captures; the engine's waiting messages read; and the plug-in's
// output rendered block by block. The fixture of each folder's window tests adds its panels and
// gestures to it.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/engine_messages.hpp"
#include "core/synth_plugin.hpp"
#include "engine/synth_engine.hpp"
#include "files/temp_env.hpp"
#include "gui/screenshot.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/shell/editor_hook.hpp"
#include "gui/slow_frames.hpp"
#include "params/synth_params.hpp"
#include "platform/x11/x_display.hpp"
#include "gui/x_input.hpp"

namespace qlr::testing {

using Clock = std::chrono::steady_clock;

/// How long a window test waits for a state it expects before it gives up: a loaded machine can take
/// seconds for each frame.
inline constexpr double kPatience = 30.0;

/// The preferences of a user past the first-run tour and the update notice, who asked for no update
/// check: nothing of the start-up covers the panels.
inline files::Prefs returning_user_prefs() {
  files::Prefs prefs;
  prefs.first_run_done = prefs.update_notice_shown = true;
  prefs.update_check = false;
  return prefs;
}

/// An environment without any of the editor's start-up switches.
inline std::optional<std::string> no_switches(std::string_view) { return std::nullopt; }

inline fw::NoteEvent note_on_event(std::uint8_t key, float velocity = 0.9f) {
  return {fw::NoteEventKind::NoteOn, 0, key, 0, -1, velocity};
}
inline fw::NoteEvent note_off_event(std::uint8_t key) { return {fw::NoteEventKind::NoteOff, 0, key, 0, -1, 0.0f}; }

/// `blocks` blocks of `frames` of the plug-in's output, `events` in the first one; the engine takes the
/// editor's messages at each block's start. Returns the left channel; the right one goes to `right_out`
/// when given.
inline std::vector<float> render_blocks(core::SynthPlugin& plugin, std::size_t blocks,
                                        std::vector<fw::NoteEvent> events = {}, std::size_t frames = 512,
                                        std::vector<float>* right_out = nullptr) {
  std::vector<float> out, left(frames), right(frames);
  for (std::size_t b = 0; b < blocks; ++b) {
    float* ch[2] = {left.data(), right.data()};
    plugin.plugin_process(core::ProcessBuffer{ch, static_cast<std::uint32_t>(frames)},
                          core::ProcessContext{events, std::nullopt});
    events.clear();
    out.insert(out.end(), left.begin(), left.end());
    if (right_out) right_out->insert(right_out->end(), right.begin(), right.end());
  }
  return out;
}

/// Takes the messages waiting for the engine onto the end of `kept`, in their order, and shows those
/// of type M to `each`.
template <typename M, typename F>
void drain_messages(engine::SynthEngine& engine, std::vector<engine::EngineMessage>& kept, F&& each) {
  engine::EngineMessage m;
  while (engine.message_ring->try_pop(m)) {
    if (const auto* found = std::get_if<M>(&m)) each(*found);
    kept.push_back(std::move(m));
  }
}
/// Gives taken messages back to the engine, in their order.
inline void requeue_messages(engine::SynthEngine& engine, std::vector<engine::EngineMessage>& kept) {
  for (auto& k : kept) engine.message_ring->try_push(std::move(k));
  kept.clear();
}
/// Shows the waiting messages of type M to `each`; all of them stay queued, in their order.
template <typename M, typename F>
void peek_messages(engine::SynthEngine& engine, F&& each) {
  std::vector<engine::EngineMessage> kept;
  drain_messages<M>(engine, kept, std::forward<F>(each));
  requeue_messages(engine, kept);
}

/// From now on the named parts drawn go to `into` (as rectangles of the window, in points), with the
/// texts shown ("text:…") when `texts`.
inline void record_items(GuiContext& gui, std::map<std::string, ImRect>& into, bool texts = false) {
  gui.set_item_observer([&into](std::string_view name, float x, float y, float w,
                                float h) { into[std::string(name)] = ImRect(x, y, x + w, y + h); },
                        texts);
}

/// The host side of the gestures: every call in order, values applied at once.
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
  /// The calls on `p` as letters, a run of values as one 'v' ("bve" for one whole gesture).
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
  /// Whether a complete begin, value, end of `p` to `v` was made.
  bool gesture_to(const framework::Param& p, float v) const {
    for (size_t i = 0; i + 2 < calls.size(); ++i) {
      if (calls[i].what == 'b' && calls[i].param == &p && calls[i + 1].what == 'v' && calls[i + 1].param == &p &&
          std::abs(calls[i + 1].value - v) < 1e-6f && calls[i + 2].what == 'e' && calls[i + 2].param == &p) {
        return true;
      }
    }
    return false;
  }
};

/// How a drag goes: the pause after pressing, the moves in `steps` with a pause after each, a pause at
/// the end before the release (none when zero), and the run after it.
struct DragPace {
  int steps = 10;
  double settle = 0.05, step = 0.03, hold = 0.0, after = 0.2;
};

/// The editor of a plug-in object in a window of its own. The fixtures build the plug-in object and
/// the editor (`plugin`, `editor`) in their own order, with their own panels and host, then open it.
struct EditorWindowFixture {
  ScopedEnv env;
  TempDir appdata;
  std::unique_ptr<core::SynthPlugin> plugin;
  /// The window's clock once drive_clock() set it (it outlives the editor).
  std::optional<TickClock> clock;
  std::unique_ptr<Editor> editor;
  std::unique_ptr<test::FakeInput> input;
  /// Runs before every frame of run_window() and brief() (a host's audio between frames, say).
  std::function<void()> before_tick;

  EditorWindowFixture() = default;
  /// With the plug-in object made already (for fixtures whose members start from it).
  explicit EditorWindowFixture(std::unique_ptr<core::SynthPlugin> made) : plugin(std::move(made)) {}
  EditorWindowFixture(const EditorWindowFixture&) = delete;
  EditorWindowFixture& operator=(const EditorWindowFixture&) = delete;

  /// The data folder (APPDATA) of the test's own; without `gpu` no GPU backend: the canvas on the
  /// software rasteriser would slow every frame.
  void use_test_folders(bool gpu = false) {
    if (!gpu) env.set("QLR2_GPU_BACKEND", "none");
    env.set("APPDATA", appdata.path().string());
  }
  SynthParams& synth_params() { return dynamic_cast<SynthParams&>(*plugin->params().set); }
  /// Stereo at 48 kHz, as a host starts it.
  bool initialize_plugin() {
    core::InitContext ctx;
    return plugin->plugin_initialize(core::AudioLayout{}, core::BufferConfig{48000.0f, true}, ctx);
  }
  /// Opens the window for `host` with pointer and keys into it (positions given in points when
  /// `points`), focused when `focus`, inside the window `parent` when given; false when either failed.
  bool open_window(framework::ParamGestures& host, bool focus = true, bool points = false,
                   uint64_t parent = 0) {
    if (!editor->open(parent, host).ok()) return false;
    EditorWindow& window = *editor->window();
    input = std::make_unique<test::FakeInput>(window.native().native_id(),
                                              points ? window.gui().pixels_per_point() : 1.0f);
    if (!input->ok()) return false;
    if (focus) input->focus();
    return true;
  }
  /// From now on the open window's time is a TickClock: a tick counts as one period of the host's
  /// timer at most, however long it takes, and run_window() counts its seconds on it.
  /// Timed states (an arming, a tour step) then last as many frames as on an idle machine.
  void drive_clock() {
    clock.emplace();
    clock->drive(*editor->window());
  }
  /// The time on the window's clock.
  Clock::time_point now() const { return clock ? clock->now() : Clock::now(); }
  /// One frame, as the host's timer runs it; false when the window asked to close.
  bool tick() {
    if (clock) clock->tick();
    if (before_tick) before_tick();
    return editor->tick();
  }
  /// Frames for `seconds`, and on until the window has caught up with its input; false when the window
  /// asked to close.
  bool run_window(double seconds) {
    const auto end = now() + std::chrono::duration<double>(seconds);
    while (keep_running(*editor, end, now())) {
      if (!tick()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return true;
  }
  /// The gap inside a click: frames for that long without waiting for the window to catch up. It is
  /// counted on the steady clock whatever the window's clock, as the X server stamps the events.
  void brief(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  }
  /// Frames until `done` holds (`seconds` of the steady clock at most: enough for several frames of
  /// seconds each); whether it held.
  bool until(const std::function<bool()>& done, double seconds = kPatience) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      tick();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return done();
  }
  /// Passes of the window whether or not input arrived (after the test changed the state itself).
  void run_passes(int n) {
    for (int i = 0; i < n; ++i) editor->window()->run_pass();
  }
  /// The window's picture after `passes` passes, written out when QLR_SCREENSHOT_DIR asks for it.
  RgbaImage capture_as(const std::string& name, int passes = 1) {
    RgbaImage image;
    for (int i = 0; i < passes; ++i) image = editor->window()->run_pass_and_capture();
    save_if_asked(image, name);
    return image;
  }
  /// A press and release of the button `hold` seconds apart, the window running between them.
  void press(int button, double hold) {
    input->button(button, true);
    brief(hold);
    input->button(button, false);
  }
  /// A click of `button` where the pointer is, its press and release `hold` seconds apart as the X
  /// server stamps them; the window takes them afterwards, in a pass each, so that however long a pass
  /// takes here the click stays shorter than a click's time limit.
  void click_here(int button, double hold) {
    input->button(button, true);
    std::this_thread::sleep_for(std::chrono::duration<double>(hold));
    input->button(button, false);
  }
  /// A primary click at `p`: the pointer there, `before` seconds of frames, the click, `after` seconds.
  void click_at(ImVec2 p, double before, double hold, double after) {
    input->move(p);
    run_window(before);
    press(1, hold);
    run_window(after);
  }
  /// A double click at `p` that reads as one however slowly the frames come.
  void double_click_at(ImVec2 p, double before, double after) {
    input->move(p);
    run_window(before);
    double_click_here(*editor, [this](bool down) { input->button(1, down); });
    run_window(after);
  }
  /// Press at `from`, moves in steps to `to`, release; `while_over` runs before the release.
  void drag_between(ImVec2 from, ImVec2 to, DragPace pace = {}, const std::function<void()>& while_over = {}) {
    input->move(from);
    run_window(pace.settle);
    input->button(1, true);
    run_window(pace.settle);
    for (int i = 1; i <= pace.steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(pace.steps);
      input->move(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
      run_window(pace.step);
    }
    if (pace.hold > 0) run_window(pace.hold);
    if (while_over) while_over();
    input->button(1, false);
    run_window(pace.after);
  }
};

/// A named part as the frames reported it.
struct SeenItem {
  ImRect rect;
  int frame = 0;  ///< the editor frame that last reported it
  int seen = 0;   ///< how many frames reported it
};

/// The editor of a plug-in object with the chrome's panels, whose Codex counts the frames; the named
/// parts of the whole window are recorded with the frame that last drew them, so that a test can ask
/// what the window shows now.
struct ChromeWindowFixture : EditorWindowFixture {
  framework::DirectParamGestures host;
  GuiState* state = nullptr;
  std::map<std::string, SeenItem> items;
  int frame = 0;

  /// The chrome's panels, the Codex's counting the frames.
  ShellPanels counting_panels() {
    ShellPanels panels = chrome_shell_panels();
    PanelContents codex = panels.codex_panel;
    panels.codex_panel = [this, codex](GuiContext& gui, GuiState& s, const PanelContext& c, ImRect r) {
      state = &s;
      ++frame;
      codex(gui, s, c, r);
    };
    return panels;
  }
  /// Opens the window with pointer and keys given in points, and starts recording the named parts.
  bool open_recording() {
    if (!editor->open(0, host).ok()) return false;
    GuiContext& gui = editor->window()->gui();
    gui.set_item_observer([this](std::string_view name, float x, float y, float w, float h) {
      SeenItem& item = items[std::string(name)];
      if (item.frame != frame || item.seen == 0) ++item.seen;
      item.rect = ImRect(x, y, x + w, y + h);
      item.frame = frame;
    });
    input = std::make_unique<test::FakeInput>(editor->window()->native().native_id(), gui.pixels_per_point());
    if (!input->ok()) return false;
    input->focus();
    return true;
  }
  /// Whether the item was reported in the last frame or the one before (see passes()).
  bool shown(const std::string& name) {
    const auto it = items.find(name);
    return it != items.end() && frame - it->second.frame <= 1;
  }
  /// Two fresh passes, so that shown() says what the window shows now.
  void passes() { run_passes(2); }
  /// The centre of an item once the window shows it (`seconds` at most).
  ImVec2 at(const std::string& name, double seconds = kPatience) {
    EXPECT_TRUE(until(
        [&] {
          editor->window()->run_pass();
          return shown(name);
        },
        seconds))
        << "not on screen: " << name;
    return items[name].rect.GetCenter();
  }
};

}  // namespace qlr::testing
