// The visual core panel over a renderer that fails after some frames, in a running editor window: the
// canvas keeps its last picture (and the lettering over it), a snapshot asked for meanwhile waits, the
// rest of the panel keeps working, and once the renderer is back the frames and the snapshot follow.

#include <cstring>
#include <filesystem>

#include "gui/canvas/panel_fixture.hpp"
#include "gui/canvas/visual_core_panel.hpp"
#include "visual/gpu/gpu_fixtures.hpp"

namespace qlr::canvas_test {
namespace {

/// The copy number the fake device writes at the start of each picture it reads back.
std::uint64_t picture_number(const canvas::VisualCoreState& core) {
  std::uint64_t n = 0;
  if (core.image.size() >= sizeof n) std::memcpy(&n, core.image.data(), sizeof n);
  return n;
}

/// Gold pixels where the lettering lies over the canvas picture (near the picture's bottom centre).
int lettering_pixels(const RgbaImage& image, const ImRect& picture) {
  const float side = picture.GetWidth(), base = picture.Max.y - 0.085f * side;
  int n = 0;
  for (float y = base - 0.06f * side; y < base + 0.03f * side; ++y)
    for (float x = picture.GetCenter().x - 0.12f * side; x < picture.GetCenter().x + 0.12f * side; ++x) {
      const auto p = pixel_at(image, x, y);
      n += p[0] >= 110 && p[0] - p[2] >= 40;
    }
  return n;
}

std::size_t files_in(const std::filesystem::path& dir) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    n += it->path().extension() == ".png";
  return n;
}

TEST(VisualCorePanel, ARendererFailingAfterSomeFramesKeepsTheLastPictureUntilItIsBack) {
  QLR_REQUIRE_X_DISPLAY();
  visual::test::FakeClock clock;
  auto control = std::make_shared<visual::FakeGpuControl>();
  control->record = false;
  auto core = std::make_shared<canvas::VisualCoreState>();
  PanelFixture f(true, [core](GuiContext& gui, GuiState& s, const PanelContext& c, ImRect r, bool compact) {
    canvas::visual_core_panel(gui, s, c, r, compact, *core);
  });
  visual::SharedRendererSlot& shared = *f.plugin->renderer_slot();
  {
    std::lock_guard lock(shared.mutex);
    shared.slot.clock = clock.fn();
    shared.slot.factory = visual::test::fake_factory(control);
  }
  ASSERT_TRUE(f.display);
  ASSERT_TRUE(f.editor->open(0, f.host).ok());
  XSetInputFocus(f.display, f.window(), RevertToParent, CurrentTime);
  f.frames(12);
  ASSERT_TRUE(f.state);
  const ImRect canvas = f.items.at("visual_canvas");
  int step = 0;
  // Each nudge also turns the camera a little: the canvas renders a frame only for a new picture.
  const auto nudge = [&] {
    f.state->view_camera[0] += 0.01f;
    f.move(ImVec2(canvas.Min.x + 4 + static_cast<float>(step++ % 2), canvas.Min.y + 4));
  };

  // Frames with pictures.
  for (int i = 0; i < 6; ++i) nudge();
  ASSERT_TRUE(shared.slot.renderer) << "the fake renderer was made";
  const std::uint64_t running = picture_number(*core);
  ASSERT_GT(running, 0u) << "pictures arrive";
  ASSERT_TRUE(f.items.count("canvas_picture"));
  const ImRect picture = f.items.at("canvas_picture");
  const int lettering = lettering_pixels(f.shot("gpu_running"), picture);
  EXPECT_GT(lettering, 20);

  // The device fails in the middle of a frame.
  control->panic_on = "submit";
  for (int i = 0; i < 4; ++i) nudge();
  EXPECT_TRUE(shared.slot.gpu_down || !shared.slot.renderer);
  const std::uint64_t last = picture_number(*core);
  f.click(f.centre("snapshot_button"));
  for (int i = 0; i < 6; ++i) nudge();
  EXPECT_EQ(picture_number(*core), last) << "no new picture while the renderer is down";
  f.items.erase("canvas_picture");
  const int kept = lettering_pixels(f.shot("gpu_down"), picture);
  EXPECT_TRUE(f.items.count("canvas_picture")) << "the canvas keeps its last picture";
  EXPECT_GT(kept, lettering * 8 / 10) << "and the lettering over it";
  EXPECT_TRUE(f.state->snapshot_now) << "the snapshot waits for a picture";
  const std::filesystem::path snapshots = f.appdata.path() / "Orvendel" / "Quillora V2" / "Snapshots";
  EXPECT_EQ(files_in(snapshots), 0u);
  f.host.calls.clear();
  f.click(f.centre("LIQUID"));
  EXPECT_EQ(f.host.shape_of(f.params->substance_type), "bve") << "the rest of the panel works as usual";
  f.click(f.centre("SAND"));

  // The device is well again; the retry comes once its back-off has passed.
  control->panic_on.clear();
  for (int i = 0; i < 3; ++i) nudge();
  EXPECT_EQ(picture_number(*core), last) << "no retry before the back-off";
  clock.advance(2.5);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && (f.state->snapshot_now || files_in(snapshots) == 0))
    nudge();
  EXPECT_TRUE(shared.slot.renderer && !shared.slot.gpu_down) << "the renderer is back";
  EXPECT_GT(picture_number(*core), last) << "new pictures";
  EXPECT_FALSE(f.state->snapshot_now) << "the waiting snapshot was taken";
  EXPECT_EQ(files_in(snapshots), 1u);
}

}  // namespace
}  // namespace qlr::canvas_test
