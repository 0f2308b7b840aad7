#pragma once
// The real editor over a plug-in object under Xvfb, for the sound panels' window tests: the shell's
// own panels, an observer that records where named parts were drawn, a pointer and keys driven through
// the X server's test extension, the preview notes read from the engine's ring, and the plug-in's
// output rendered block by block.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/standalone_mode.hpp"
#include "gui/shell/chrome_panels.hpp"
#include "gui/editor_fixture.hpp"

namespace qlr::test {

using Clock = std::chrono::steady_clock;

struct Note {
  int key;
  bool on;
  float velocity;
  bool operator==(const Note&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Note& n) {
  return os << "{" << n.key << (n.on ? " on " : " off ") << n.velocity << "}";
}

/// The editor of a plug-in object with the shell's panels; every named part drawn is recorded.
struct SoundFixture : testing::EditorWindowFixture {
  framework::DirectParamGestures host;
  GuiState* state = nullptr;
  std::map<std::string, Rect, std::less<>> rects;
  /// Whether the shown texts are recorded too ("tooltip:…", "label:…").
  bool texts = false;
  /// Where still() last saw each item, and since when it has stood there.
  std::map<std::string, std::pair<Rect, Clock::time_point>, std::less<>> standing_;

  /// `sound`: changes to the persisted sound before the editor first reads it.
  explicit SoundFixture(const std::function<void(QuilloraState&)>& sound = {},
                        const std::function<void(GuiState&)>& prepare = {}) {
    use_test_folders();
    core::set_standalone_mode(false);
    plugin = core::plugin_default();
    if (sound) {
      {
        auto w = params().engine_state.write();
        sound(*w);
      }
      params().state_generation.fetch_add(1);
    }
    ShellPanels panels = chrome_shell_panels();
    auto key_panel = panels.key_list_frame;
    panels.key_list_frame = [this, key_panel](GuiContext& gui, GuiState& s, const PanelContext& c, ImRect r) {
      state = &s;
      gui.set_item_observer(
          [this](std::string_view name, float x, float y, float w, float h) {
            rects[std::string(name)] = Rect{x, y, w, h};
          },
          texts);
      key_panel(gui, s, c, r);
    };
    GuiState s = gui_state_from(process_env, testing::returning_user_prefs());
    if (prepare) prepare(s);
    editor = plugin_editor(*plugin, panels, std::move(s));
    initialize_plugin();
  }

  SynthParams& params() { return synth_params(); }
  engine::SynthEngine& engine() { return plugin->engine(); }

  /// Opens the window, at `size` when given (a tall window shows more of the drawer), inside the window
  /// `parent` when given (as a host embeds it).
  bool open(std::optional<framework::WindowSize> size = std::nullopt, uint64_t parent = 0) {
    if (size) plugin->params().editor_state->set_size(*size);
    if (!open_window(host, true, false, parent)) return false;
    run();
    return true;
  }
  bool run(double seconds = 0.15) { return run_window(seconds); }
  /// A pass now (the window draws without input only when asked), then the usual run.
  void pass(double seconds = 0.15) {
    editor->window()->run_pass();
    run(seconds);
  }
  Rect at(std::string_view name) const {
    const auto it = rects.find(name);
    return it == rects.end() ? Rect{} : it->second;
  }
  bool has(std::string_view name) const { return rects.find(name) != rects.end(); }
  /// Passes until `name` has stood in one place for longer than a window takes to slide in: a pointer
  /// sent to an item seen while it slides would miss it once it has moved. Two passes close together
  /// can find a sliding item on the same whole pixel; passes that far apart cannot. However few frames
  /// a busy machine draws, the item is reached where it stays.
  bool still(std::string_view name) {
    constexpr auto kSlide = std::chrono::milliseconds(300);
    return until([&] {
      editor->window()->run_pass();
      if (!has(name)) return false;
      const Rect now = at(name);
      auto& [where, since] = standing_[std::string(name)];
      if (since == Clock::time_point{} || now.x != where.x || now.y != where.y) {
        where = now;
        since = Clock::now();
      }
      return Clock::now() - since > kSlide;
    });
  }
  /// A click that the editor sees as a press in one pass and a release in a later one, also when the
  /// machine is busy.
  void click(float x, float y) {
    input->move(x, y);
    run(0.08);
    input->button(1, true);
    brief(0.08);
    editor->window()->run_pass();
    input->button(1, false);
    run(0.08);
    editor->window()->run_pass();
    run();
  }
  void click(std::string_view name) { click(at(name).cx(), at(name).cy()); }

  /// The preview notes sent since the last call; `play`: every message goes on to the engine.
  std::vector<Note> notes(bool play = false) {
    std::vector<Note> out;
    std::vector<engine::EngineMessage> kept;
    testing::drain_messages<engine::msg::PreviewNote>(
        engine(), kept, [&](const auto& n) { out.push_back({n.key, n.on, n.velocity}); });
    if (play) testing::requeue_messages(engine(), kept);
    return out;
  }

  /// One block of the plug-in's output, left channel.
  std::vector<float> block(size_t frames = 512) { return testing::render_blocks(*plugin, 1, {}, frames); }
  std::vector<float> render(size_t blocks) { return testing::render_blocks(*plugin, blocks); }

  ~SoundFixture() { core::set_standalone_mode(false); }
};

inline float peak_of(const std::vector<float>& x, size_t from = 0) {
  float p = 0.0f;
  for (size_t i = from; i < x.size(); ++i) p = std::max(p, std::abs(x[i]));
  return p;
}

}  // namespace qlr::test
