// Undo and redo in a running editor under real key presses (XTest): host automation with the pointer
// idle makes one step, Ctrl+Z gives the host its gestures back and the engine one whole sound, a drag
// makes one step when the button is released, a new sound from a worker makes one step, and undoing a
// dropped wave keeps its samples while the oscillator's wave choice comes back.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <variant>

#include "gui/editor_fixture.hpp"

namespace qlr {
namespace {

using testing::RecordingHost;

struct UndoFixture : testing::EditorWindowFixture {
  SynthParams& params = synth_params();
  RecordingHost host;
  GuiState* state = nullptr;
  Display* display = XOpenDisplay(nullptr);

  UndoFixture() : EditorWindowFixture(core::plugin_default()) {
    ShellPanels panels;
    panels.codex_panel = [this](GuiContext&, GuiState& s, const PanelContext&, ImRect) { state = &s; };
    editor = plugin_editor(*plugin, panels, gui_state_from(testing::no_switches, testing::returning_user_prefs()));
  }
  ~UndoFixture() {
    if (display) XCloseDisplay(display);
  }
  Window window() { return static_cast<Window>(editor->window()->native().native_id()); }
  /// Passes for a while, as the host's timer would run them.
  void frames(int n = 12) {
    for (int i = 0; i < n; ++i) {
      editor->window()->run_pass();
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  }
  void key(KeySym sym, bool down) { test::fake_key(display, sym, down); }
  void chord(std::initializer_list<KeySym> mods, KeySym sym) {
    for (KeySym m : mods) key(m, true);
    key(sym, true);
    key(sym, false);
    for (KeySym m : mods) key(m, false);
    EXPECT_TRUE(take_input());
  }
  void button(bool down) {
    test::fake_button(display, 1, down);
    EXPECT_TRUE(take_input());
  }
  /// Whole sounds sent to the engine since the last call.
  int whole_sounds() {
    int n = 0;
    std::vector<engine::EngineMessage> taken;
    testing::drain_messages<engine::msg::ReloadFullState>(plugin->engine(), taken, [&](const auto&) { ++n; });
    return n;
  }
  /// A worker's new sound: the persisted state replaced, then a new generation.
  template <typename F>
  void worker_writes(F&& change) {
    change(*params.engine_state.write());
    params.state_generation.fetch_add(1);
  }
};

TEST(FrameUndo, StepsFromAutomationDragsAndNewSoundsUndoneByKeys) {
  QLR_REQUIRE_X_DISPLAY();
  UndoFixture f;
  ASSERT_TRUE(f.display);
  ASSERT_TRUE(f.editor->open(0, f.host).ok());
  XWarpPointer(f.display, 0, f.window(), 0, 0, 0, 0, 590, 380);
  XSetInputFocus(f.display, f.window(), RevertToParent, CurrentTime);
  XSync(f.display, False);
  f.frames();
  ASSERT_TRUE(f.state);
  GuiState& s = *f.state;
  ASSERT_EQ(s.undo_entries.size(), 1u);
  f.whole_sounds();

  // Host automation of the reverb mix with the pointer idle: one step in the frame that sees it.
  const float before = f.params.reverb_mix.unmodulated_normalized();
  f.params.reverb_mix.set_normalized(0.8f);
  f.frames(1);
  EXPECT_EQ(s.undo_entries.size(), 2u);
  f.frames();
  EXPECT_EQ(s.undo_entries.size(), 2u);

  // Ctrl+Z: the host gets a full gesture back to the old value, the engine one whole sound.
  f.host.calls.clear();
  f.chord({XK_Control_L}, XK_z);
  f.frames();
  EXPECT_EQ(s.undo_position, 0u);
  EXPECT_TRUE(f.host.gesture_to(f.params.reverb_mix, before));
  EXPECT_FLOAT_EQ(f.params.reverb_mix.unmodulated_normalized(), before);
  EXPECT_EQ(f.whole_sounds(), 1);
  EXPECT_EQ(s.undo_entries.size(), 2u) << "settling records nothing";

  // Ctrl+Shift+Z: forward again.
  f.chord({XK_Control_L, XK_Shift_L}, XK_z);
  f.frames();
  EXPECT_EQ(s.undo_position, 1u);
  EXPECT_FLOAT_EQ(f.params.reverb_mix.unmodulated_normalized(), 0.8f);
  EXPECT_EQ(f.whole_sounds(), 1);

  // Values changing while a button is held make one step, at the release.
  f.button(true);
  for (float v : {0.3f, 0.4f, 0.5f}) {
    f.params.reverb_mix.set_normalized(v);
    f.frames(3);
  }
  EXPECT_EQ(s.undo_entries.size(), 2u);
  f.button(false);
  f.frames();
  EXPECT_EQ(s.undo_entries.size(), 3u);

  // A new sound from a worker (a preset, the forge) is one step.
  f.worker_writes([](QuilloraState& st) { st.base_note = 57; });
  f.frames();
  EXPECT_EQ(s.undo_entries.size(), 4u);
  EXPECT_EQ(s.patch.base_note, 57);

  // A dropped wave: its import fills slot 4 and the oscillator takes it; undone, the slot keeps its
  // samples and the oscillator plays its old wave.
  f.worker_writes([](QuilloraState& st) {
    st.custom_wavetables[0] = SampleList(2048, 0.5f);
    st.custom_wavetable_paths[0] = "drop.wav";
    st.quick[0].wavetable_idx = 4;
  });
  f.frames();
  EXPECT_EQ(s.undo_entries.size(), 5u);
  EXPECT_FALSE(s.undo_entries.back().state.custom_wavetables[0]) << "no samples in the history";
  f.chord({XK_Control_L}, XK_z);
  f.frames();
  {
    auto persisted = f.params.engine_state.read();
    EXPECT_EQ(persisted->quick[0].wavetable_idx, 0u);
    ASSERT_TRUE(persisted->custom_wavetables[0]);
    EXPECT_EQ(persisted->custom_wavetables[0]->size(), 2048u);
  }
  EXPECT_EQ(s.patch.quick[0].wavetable_idx, 0u);
  EXPECT_EQ(s.patch.base_note, 57);
  EXPECT_EQ(f.editor->window()->take_gl_error(), 0u);
}

}  // namespace
}  // namespace qlr
