// The editor frame under real key presses sent through the X server (XTest): the letter piano with
// its octaves, held notes, auto-repeat, FIXED and text focus; the save and redo shortcuts; the quit
// shortcut of the standalone.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <variant>

#include "core/standalone_mode.hpp"
#include "gui/editor_fixture.hpp"

namespace qlr {
namespace {

using Clock = std::chrono::steady_clock;

using FakeKeys = test::FakeInput;

struct Note {
  int key;
  bool on;
  float velocity;
  bool operator==(const Note&) const = default;
};

/// The editor over a plug-in object, with the computer keyboard switched on and a text field that the
/// test can focus; the audio side's queue is read here.
struct KeyFixture : testing::EditorWindowFixture {
  framework::DirectParamGestures host;
  GuiState* state = nullptr;
  bool show_field = false;
  ImVec2 field_at{};
  char field[64] = "";

  explicit KeyFixture(bool standalone = false) {
    env.set("QLR2_QWERTY", "");
    // Without a GPU the canvas would render on the processor in every frame; key timing needs quick frames.
    env.set("QLR2_GPU_BACKEND", "none");
    core::set_standalone_mode(standalone);
    plugin = core::plugin_default();
    ShellPanels panels;
    panels.codex_panel = [this](GuiContext&, GuiState& s, const PanelContext&, ImRect r) {
      state = &s;
      if (!show_field) return;
      ImGui::SetCursorScreenPos(ImVec2(r.Min.x + 10, r.Min.y + 10));
      ImGui::SetNextItemWidth(120);
      ImGui::InputText("##test_field", field, sizeof field);
      field_at = ImGui::GetItemRectMin();
    };
    // Nor does it need the centre panel: its drawing on the software rasteriser slows every frame.
    panels.visual_core_panel = [](GuiContext&, GuiState&, const PanelContext&, ImRect, bool) {};
    editor = plugin_editor(*plugin, panels, gui_state_from(process_env, testing::returning_user_prefs()));
    env.set("APPDATA", appdata.path().string());
    initialize_plugin();
  }

  /// The loudest sample of one block of the plug-in's output.
  float block_peak() {
    float peak = 0.0f;
    for (float v : testing::render_blocks(*plugin, 1)) peak = std::max(peak, std::abs(v));
    return peak;
  }
  ~KeyFixture() { core::set_standalone_mode(false); }

  bool open() { return editor->open(0, host).ok(); }
  /// Runs the window for a while; returns false when it asked to close.
  bool run(double seconds = 0.15) { return run_window(seconds); }
  /// Runs the window for that long whatever comes in (a held key keeps sending its repeats).
  void hold(double seconds) { brief(seconds); }
  /// Runs the window until `count` preview notes have come (five seconds at most), and a little longer
  /// for any extra one, and returns them: on a busy machine key events reach the window late. With
  /// `play` the engine gets the messages afterwards.
  std::vector<Note> notes_after(size_t count, bool play = false) {
    std::vector<Note> out;
    std::vector<engine::EngineMessage> kept;
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    while (out.size() < count && Clock::now() < give_up) {
      run(0.02);
      drain(out, kept);
    }
    run();
    drain(out, kept);
    if (play) testing::requeue_messages(plugin->engine(), kept);
    return out;
  }
  /// The preview notes sent since the last call (with `play` the engine gets the messages afterwards).
  std::vector<Note> notes(bool play = false) {
    std::vector<Note> out;
    std::vector<engine::EngineMessage> kept;
    drain(out, kept);
    if (play) testing::requeue_messages(plugin->engine(), kept);
    return out;
  }
  /// Takes the engine's waiting messages, noting the preview notes among them.
  void drain(std::vector<Note>& out, std::vector<engine::EngineMessage>& kept) {
    testing::drain_messages<engine::msg::PreviewNote>(
        plugin->engine(), kept, [&](const auto& n) { out.push_back({n.key, n.on, n.velocity}); });
  }
};

#define QLR_OPEN_WITH_KEYS(f, keys)                 \
  QLR_REQUIRE_X_DISPLAY();                          \
  ASSERT_TRUE(f.open());                            \
  FakeKeys keys(f.editor->window()->native().native_id()); \
  ASSERT_TRUE(keys.ok());                           \
  keys.focus();                                     \
  f.run();                                          \
  f.notes()

TEST(FrameKeys, TheLetterPianoPlaysThroughTheEngine) {
  KeyFixture f;
  QLR_OPEN_WITH_KEYS(f, keys);
  keys.key(XK_a, true);
  EXPECT_EQ(f.notes_after(1, true), (std::vector<Note>{{60, true, 0.9f}}));
  float peak = 0.0f;
  for (int i = 0; i < 8; ++i) peak = std::max(peak, f.block_peak());
  EXPECT_GT(peak, 0.01f) << "the engine plays it";
  keys.key(XK_a, false);
  EXPECT_EQ(f.notes_after(1), (std::vector<Note>{{60, false, 0.0f}}));

  for (int i = 0; i < 3; ++i) keys.tap(XK_x), f.run(0.05);
  keys.tap(XK_k);
  f.run();
  for (int i = 0; i < 6; ++i) keys.tap(XK_z), f.run(0.05);
  keys.tap(XK_a);
  EXPECT_EQ(f.notes_after(4), (std::vector<Note>{{108, true, 0.9f}, {108, false, 0.0f}, {24, true, 0.9f}, {24, false, 0.0f}}));
  for (int i = 0; i < 3; ++i) keys.tap(XK_x), f.run(0.05);

  // Held A, an octave up, released: the note it started ends.
  keys.key(XK_a, true);
  f.run();
  keys.tap(XK_x);
  f.run();
  keys.key(XK_a, false);
  EXPECT_EQ(f.notes_after(2), (std::vector<Note>{{60, true, 0.9f}, {60, false, 0.0f}}));
  keys.tap(XK_z);
  f.run();

  // Two seconds of auto-repeat start one note.
  {
    const test::ScopedAutoRepeat repeats(true);
    keys.key(XK_a, true);
    f.hold(2.0);
    keys.key(XK_a, false);
  }
  EXPECT_EQ(f.notes_after(2), (std::vector<Note>{{60, true, 0.9f}, {60, false, 0.0f}}));
}

TEST(FrameKeys, UndoAndOtherModifiedLettersKeepTheOctave) {
  KeyFixture f;
  QLR_OPEN_WITH_KEYS(f, keys);
  // Each chord once: none of them may move the octave (nor play), so A stays note 60 throughout.
  const std::vector<std::vector<KeySym>> chords = {
      {XK_Control_L}, {XK_Alt_L}, {XK_Super_L}, {XK_Control_L, XK_Shift_L}};
  for (const auto& mods : chords) {
    for (KeySym letter : {XK_z, XK_x, XK_z}) {
      for (KeySym m : mods) keys.key(m, true);
      keys.tap(letter);
      for (KeySym m : mods) keys.key(m, false);
      f.run(0.05);
    }
  }
  f.run();
  EXPECT_TRUE(f.notes().empty());
  keys.tap(XK_a);
  EXPECT_EQ(f.notes_after(2), (std::vector<Note>{{60, true, 0.9f}, {60, false, 0.0f}}));
  keys.tap(XK_z, true);
  f.run();
  keys.tap(XK_a);
  EXPECT_EQ(f.notes_after(2), (std::vector<Note>{{48, true, 0.9f}, {48, false, 0.0f}})) << "Shift+Z is Z";
}

TEST(FrameKeys, FixedFromTheHostAndTextFocusEndHeldNotes) {
  KeyFixture f;
  QLR_OPEN_WITH_KEYS(f, keys);
  // A is held until the field has the focus; on a busy machine that takes longer than the server waits
  // before it repeats a held key, and its repeats would be typed into the field.
  const test::ScopedAutoRepeat no_repeats(false);
  SynthParams& params = dynamic_cast<SynthParams&>(*f.plugin->params().set);
  keys.key(XK_j, true);
  EXPECT_EQ(f.notes_after(1), (std::vector<Note>{{71, true, 0.9f}}));
  params.fixed_mode.set_normalized(1.0f);  // as a host would
  f.editor->window()->run_pass();
  EXPECT_EQ(f.notes(), (std::vector<Note>{{71, false, 0.0f}})) << "in the frame that sees FIXED";
  keys.key(XK_j, false);
  params.fixed_mode.set_normalized(0.0f);
  f.run();

  keys.key(XK_a, true);
  EXPECT_EQ(f.notes_after(1), (std::vector<Note>{{60, true, 0.9f}}));
  f.show_field = true;
  f.editor->window()->run_pass();
  keys.click(static_cast<int>(f.field_at.x) + 20, static_cast<int>(f.field_at.y) + 5);
  EXPECT_EQ(f.notes_after(1), (std::vector<Note>{{60, false, 0.0f}})) << "focus ends the held note";
  keys.key(XK_a, false);
  keys.tap(XK_s);
  keys.tap(XK_d);
  f.run();
  EXPECT_TRUE(f.notes().empty()) << "typing plays nothing";
  EXPECT_STREQ(f.field, "sd");
}

TEST(FrameKeys, SaveAsOpensTheWindowAndRedoAtTheEndDoesNothing) {
  KeyFixture f;
  QLR_OPEN_WITH_KEYS(f, keys);
  ASSERT_TRUE(f.state);
  SynthParams& params = dynamic_cast<SynthParams&>(*f.plugin->params().set);
  f.run(0.3);
  ASSERT_EQ(f.state->undo_entries.size(), 1u) << "the starting sound";
  const uint64_t generation = params.state_generation.load();
  keys.chord({XK_Control_L, XK_Shift_L}, XK_z);
  f.run();
  EXPECT_EQ(params.state_generation.load(), generation) << "nothing to redo, and no undo either";
  EXPECT_EQ(f.state->undo_settle_frames, 0);
  EXPECT_FALSE(f.state->save_window_open);
  keys.chord({XK_Control_L, XK_Shift_L}, XK_s);
  f.run();
  EXPECT_TRUE(f.state->save_window_open);
  EXPECT_EQ(params.state_generation.load(), generation);
  keys.tap(XK_Escape);
  f.run();
  EXPECT_FALSE(f.state->save_window_open) << "Escape closes it";
}

TEST(FrameKeys, CtrlQClosesOnlyTheStandalonesWindow) {
  for (const bool standalone : {false, true}) {
    SCOPED_TRACE(standalone ? "standalone" : "plug-in");
    KeyFixture f(standalone);
    QLR_OPEN_WITH_KEYS(f, keys);
    keys.chord({XK_Control_L}, XK_q);
    EXPECT_EQ(f.run(0.5), !standalone);
  }
}

}  // namespace
}  // namespace qlr
