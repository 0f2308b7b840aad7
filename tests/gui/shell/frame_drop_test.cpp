// WAV files dropped on the running editor through the X server, by a drag source of our own: the veil
// while the drag hovers, the import into the slot the slot rule picks: the oscillator's own slot, the
// slot holding the same file's reference, and the first free one when the others are played.

// GoogleTest and our own headers come before Xlib, whose macros (None, Bool, ...) would clash with them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "files/preset_fixtures.hpp"
#include "gui/capture_checks.hpp"
#include "gui/editor_fixture.hpp"
#include "gui/xdnd_source.hpp"

namespace qlr {
namespace {

using testing::save_if_asked;
using testing_capture::near;
using testing_capture::over;
using testing_capture::pixel;

struct DropFixture : testing::EditorWindowFixture {
  testing::TempDir& folder = appdata;
  SynthParams& params = synth_params();
  framework::DirectParamGestures host;
  GuiState* state = nullptr;

  DropFixture() : EditorWindowFixture(core::plugin_default()) {
    env.set("APPDATA", (folder / "appdata").string());
    // The canvas on the software rasteriser costs a fifth of a second a frame; these drops need none.
    env.set("QLR2_GPU_BACKEND", "none");
    ShellPanels panels;
    panels.codex_panel = [this](GuiContext&, GuiState& s, const PanelContext&, ImRect) { state = &s; };
    editor = plugin_editor(*plugin, panels, gui_state_from(testing::no_switches, testing::returning_user_prefs()));
  }
  uint64_t window() { return editor->window()->native().native_id(); }
  void ticks(int n, test::XdndSource* source = nullptr) {
    for (int i = 0; i < n; ++i) {
      editor->tick();
      if (source) source->serve();
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  }
  /// Ticks until `done` holds, serving the drag source (the server and the two clients take their turns
  /// slowly on a busy machine).
  template <typename F>
  bool ticks_until(F&& done, test::XdndSource& source) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(testing::kPatience);
    while (!done() && std::chrono::steady_clock::now() < end) ticks(1, &source);
    return done();
  }
  bool hovering() { return !editor->window()->gui().input().hovered_files.empty(); }
  /// One whole drag of `file` onto the window's middle, dropped once the editor took the hovering list;
  /// true when the editor confirmed the drop.
  bool drop(const std::filesystem::path& file) {
    test::XdndSource source(window(), "file://" + file.string() + "\r\n");
    if (!source.ok()) return false;
    source.enter_at(590, 380);
    if (!ticks_until([&] { return hovering(); }, source)) return false;
    source.drop();
    return ticks_until([&] { return source.serve(); }, source) && source.accepted();
  }
};

TEST(FrameDrop, DroppedWavsLandInTheSlotTheRulePicks) {
  QLR_REQUIRE_X_DISPLAY();
  DropFixture f;
  ASSERT_TRUE(f.editor->open(0, f.host).ok());
  f.ticks(10);
  ASSERT_TRUE(f.passes_until([&] { return f.state != nullptr; }));
  GuiState& s = *f.state;
  // One file in the shared Wavetables folder (stored by its reference there), one outside it.
  const auto a = f.folder / "appdata/Orvendel/Wavetables/Glass Loop.wav";
  const auto b = f.folder / "b.wav";
  testing::write_file(a, testing::wav_bytes(2048));
  testing::write_file(b, testing::wav_bytes(4096, 300));

  // While the drag hovers, the window is veiled: black at 120 over what it showed.
  {
    const RgbaImage plain = f.editor->window()->run_pass_and_capture();
    test::XdndSource source(f.window(), "file://" + a.string() + "\r\n");
    ASSERT_TRUE(source.ok());
    source.enter_at(590, 380);
    ASSERT_TRUE(f.ticks_until([&] { return f.hovering(); }, source)) << "the target asked for the list";
    const RgbaImage veiled = f.editor->window()->run_pass_and_capture();
    save_if_asked(veiled, "drop_veil_by_xdnd");
    EXPECT_TRUE(near(pixel(veiled, 5, 5), over(Rgba8{0, 0, 0, 120}, pixel(plain, 5, 5)), "veil corner"));
    source.leave();
    EXPECT_TRUE(f.ticks_until([&] { return !f.hovering(); }, source));
  }

  // Oscillator 1 in the drawer: the first slot nothing plays, 4, gets the samples and the oscillator.
  ASSERT_TRUE(f.drop(a));
  ASSERT_TRUE(f.passes_until([&] { return s.patch.quick[0].wavetable_idx == 4; }));
  ASSERT_TRUE(s.patch.custom_wavetables[0]);
  EXPECT_EQ(s.patch.custom_wavetables[0]->size(), 2048u);
  EXPECT_EQ(s.patch.custom_wavetable_names[0], "Glass Loop");

  // The same file for oscillator 2: the slot holding its reference is reused, nothing is read again.
  const uint64_t generation = f.params.state_generation.load();
  s.drawer_osc = 1;
  ASSERT_TRUE(f.drop(a));
  ASSERT_TRUE(f.passes_until([&] { return s.patch.quick[1].wavetable_idx == 4; }));
  EXPECT_EQ(f.params.state_generation.load(), generation) << "no import for a wave already loaded";

  // A file outside the folders for oscillator 3: its own slot, 6, is free.
  s.drawer_osc = 2;
  ASSERT_TRUE(f.drop(b));
  ASSERT_TRUE(f.passes_until([&] { return s.patch.quick[2].wavetable_idx == 6; }))
      << s.patch.quick[2].wavetable_idx;
  ASSERT_TRUE(s.patch.custom_wavetables[2]);
  EXPECT_EQ(s.patch.custom_wavetables[2]->size(), 4096u);

  // Another for oscillator 1: the slot it plays is oscillator 2's too and its own slot is taken, so
  // the first slot nobody plays, 5, takes it; oscillator 2 keeps the glass loop.
  s.drawer_osc = 0;
  testing::write_file(f.folder / "c.wav", testing::wav_bytes(2048, 900));
  ASSERT_TRUE(f.drop(f.folder / "c.wav"));
  ASSERT_TRUE(f.passes_until([&] { return s.patch.quick[0].wavetable_idx == 5; }))
      << s.patch.quick[0].wavetable_idx;
  ASSERT_TRUE(s.patch.custom_wavetables[1]);
  EXPECT_EQ(s.patch.quick[1].wavetable_idx, 4u);
  ASSERT_TRUE(s.patch.custom_wavetables[0]);
  EXPECT_EQ(s.patch.custom_wavetables[0]->size(), 2048u);
  EXPECT_EQ(f.editor->window()->take_gl_error(), 0u);
}

}  // namespace
}  // namespace qlr
