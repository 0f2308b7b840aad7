// The whole editor under real input (XTest) with a canvas whose every frame takes 400 ms, as a large
// grain count takes on a software GL driver: input still reaches the panels at once. A held key is
// one note, ended within a frame of its release; a hover and a click show in the next frame; a double
// click on the canvas resets the camera. The figures (frames and milliseconds) are printed, not
// asserted: the machine may be loaded.

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "gui/canvas/canvas_pace.hpp"
#include "gui/sound/sound_fixture.hpp"

namespace qlr::test {
namespace {

constexpr auto kSlowCanvas = std::chrono::milliseconds(400);

/// Every canvas frame of the test takes 400 ms.
struct ScopedSlowCanvas {
  ScopedSlowCanvas() { canvas::set_canvas_frame_delay(kSlowCanvas); }
  ~ScopedSlowCanvas() { canvas::set_canvas_frame_delay(std::chrono::milliseconds(0)); }
};

/// The editor with the letter piano on, in the Lissajous view with the camera turned away.
struct SlowCanvasFixture : SoundFixture {
  ScopedSlowCanvas slow;
  SlowCanvasFixture()
      : SoundFixture({}, [](GuiState& s) {
          s.qwerty_play = true;
          s.lissajous_view = true;
          s.view_camera = {0.7f, 0.3f, 1.4f, 0.0f};
        }) {}

  /// Ticks as a host's timer does until `done` holds (`seconds` at most); the drawn passes it took go
  /// to `frames` and the time to `ms`.
  bool until_drawn(const std::function<bool()>& done, uint64_t& frames, double& ms, double seconds = 30) {
    EditorWindow& window = *editor->window();
    const uint64_t first = window.drawn_passes();
    const uint64_t canvas_first = canvas::canvas_frames_in_passes();
    const auto start = Clock::now();
    while (!done() && Clock::now() - start < std::chrono::duration<double>(seconds)) {
      tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    frames = window.drawn_passes() - first;
    canvas_waits = canvas::canvas_frames_in_passes() - canvas_first;
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return done();
  }
  /// The canvas frames that the passes of the last until_drawn() waited for.
  uint64_t canvas_waits = 0;
  ImGuiID hovered() {
    editor->window()->gui().make_current();
    return ImGui::GetCurrentContext()->HoveredId;
  }
};

TEST(SlowCanvas, AHeldKeyIsOneNoteEndedWithinAFrameOfItsRelease) {
  SlowCanvasFixture f;
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(f.open());
  f.input->move(700, 740);
  f.run(1.0);
  (void)f.notes();
  uint64_t frames = 0;
  double ms = 0;
  {
    const ScopedAutoRepeat repeats(true);
    f.input->key(XK_a, true);
    f.brief(3.0);
    f.input->key(XK_a, false);
  }
  std::vector<Note> seen;
  const bool ended = f.until_drawn(
      [&] {
        for (const Note& n : f.notes()) seen.push_back(n);
        return !seen.empty() && !seen.back().on;
      },
      frames, ms);
  std::printf(
      "held key: note off %.0f ms, %llu drawn frames and %llu canvas frames waited for after the release\n",
      ms, static_cast<unsigned long long>(frames), static_cast<unsigned long long>(f.canvas_waits));
  std::string heard;
  for (const Note& n : seen) heard += std::to_string(n.key) + (n.on ? " on, " : " off, ");
  ASSERT_TRUE(ended) << "the note still sounds " << ms << " ms after the release; notes: " << heard;
  EXPECT_EQ(seen, (std::vector<Note>{{60, true, 0.9f}, {60, false, 0.0f}}));
  // The release is taken before the next frame is drawn; one may be under way when it comes.
  EXPECT_LE(frames, 1u);
  EXPECT_EQ(f.canvas_waits, 0u);
}

TEST(SlowCanvas, AHoverAndAClickShowInTheNextFrameAndADoubleClickResetsTheCamera) {
  SlowCanvasFixture f;
  QLR_REQUIRE_X_DISPLAY();
  ASSERT_TRUE(f.open());
  f.input->move(700, 740);
  f.run(1.0);
  ASSERT_TRUE(f.has("reset") && f.has("codex_tab:Mod") && f.has("visual_canvas"));
  uint64_t frames = 0;
  double ms = 0;

  const ImGuiID before = f.hovered();
  f.input->move(f.at("reset").cx(), f.at("reset").cy());
  ASSERT_TRUE(f.until_drawn([&] { return f.hovered() != before && f.hovered() != 0; }, frames, ms));
  std::printf("hover: shown after %.0f ms, %llu drawn frames, %llu canvas frames waited for\n", ms,
              static_cast<unsigned long long>(frames), static_cast<unsigned long long>(f.canvas_waits));
  EXPECT_LE(frames, 2u);
  EXPECT_EQ(f.canvas_waits, 0u) << "the frame that shows the hover waits for no canvas frame";

  ASSERT_NE(f.state->codex_tab, 2);
  f.input->move(f.at("codex_tab:Mod").cx(), f.at("codex_tab:Mod").cy());
  f.input->button(1, true);
  f.input->button(1, false);
  ASSERT_TRUE(f.until_drawn([&] { return f.state->codex_tab == 2; }, frames, ms));
  std::printf("click: shown after %.0f ms, %llu drawn frames, %llu canvas frames waited for\n", ms,
              static_cast<unsigned long long>(frames), static_cast<unsigned long long>(f.canvas_waits));
  EXPECT_LE(frames, 2u);
  EXPECT_EQ(f.canvas_waits, 0u) << "the frame that shows the click waits for no canvas frame";

  // A user's double click, at the toolkit's own double-click time. The hand does not wait for the
  // editor: its four events go 30 ms apart, and the editor reads them when its passes come to them (a
  // pass run in between could take longer than the whole double click on a loaded machine).
  const Rect canvas = f.at("visual_canvas");
  f.input->move(canvas.cx(), canvas.cy());
  f.run(0.2);
  for (int i = 0; i < 4; ++i) {
    f.input->button(1, i % 2 == 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  const auto reset = [&] { return f.state->view_camera == std::array<float, 4>{0.0f, 0.0f, 1.0f, 0.0f}; };
  EXPECT_TRUE(f.until_drawn(reset, frames, ms, 10)) << "the double click did not reset the camera";
}

}  // namespace
}  // namespace qlr::test
