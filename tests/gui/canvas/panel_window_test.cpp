// The visual core panel in a running editor window under real pointer input (XTest): the plate turns
// in one host gesture and a double-click returns it to 0; the puck takes its own drag and its
// double-click; the world switch chips send their gesture; the Lissajous camera orbits, zooms only with
// Ctrl held and stops at its bound, and a double-click resets it, roll included.

#include <set>

#include "engine/harness.hpp"
#include "workers/file_workers.hpp"
#include "gui/canvas/canvas_geometry.hpp"
#include "gui/canvas/visual_core_panel.hpp"
#include "gui/widgets/images.hpp"
#include "state/preset_file.hpp"
#include "gui/canvas/panel_fixture.hpp"

namespace qlr::canvas_test {
namespace {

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

TEST(VisualCorePanel, TheFrameImageBordersThePlateAndLeavesTheCanvasBesideItDark) {
  // Without a GPU the canvas shows the frame image and the dial alone. At every size the gold band
  // hugs the plate on both sides; farther out, up to the canvas's edges, nothing is gold.
  QLR_OPEN_PANEL(f);
  const auto gold = [](const std::array<int, 3>& p) { return p[0] >= 90 && p[0] - p[2] >= 40; };
  for (const auto& [w, h] : {std::pair{1180, 760}, std::pair{2400, 1600}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    f.editor->editor_state()->request_size({static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
    for (int i = 0; i < 400 && (f.editor->window()->native().width() != w ||
                                f.editor->window()->native().height() != h); ++i)
      f.frames(1);
    f.frames(6);
    const RgbaImage image = f.shot("frame_" + std::to_string(w));
    ASSERT_EQ(image.width, static_cast<std::uint32_t>(w));
    const ImRect canvas = f.items.at("visual_canvas");
    const canvas::Square plate = canvas::framed_plate_square({canvas.Min.x, canvas.Min.y}, {canvas.Max.x, canvas.Max.y}, false);
    const float frame_side = 1.31f * std::min(canvas.GetWidth(), canvas.GetHeight());
    const float y = plate.centre().y;
    for (const int side : {-1, 1}) {
      SCOPED_TRACE(side < 0 ? "left" : "right");
      const float edge = side < 0 ? plate.min.x : plate.max.x;
      const float outer = side < 0 ? canvas.Min.x + 2 : canvas.Max.x - 3;
      int band = 0, far_gold = 0;
      for (float d = 2; d < std::abs(edge - outer); d += 1) {
        const float x = edge + static_cast<float>(side) * d;
        if (!gold(pixel_at(image, x, y))) continue;
        if (d < 0.035f * frame_side) ++band;
        if (d > 0.05f * frame_side) ++far_gold;
      }
      EXPECT_GT(band, 0.02f * frame_side) << "the band beside the plate";
      EXPECT_EQ(far_gold, 0) << "gold far from the plate";
    }
  }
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
  // The middle and the secondary button orbit it the same way.
  for (const unsigned which : {2u, 3u}) {
    SCOPED_TRACE(which);
    const float yaw = cam[0], pitch = cam[1];
    f.drag(ImVec2(c.x - 40, c.y), ImVec2(c.x + 60, c.y - 30), 8, which);
    f.frames(2);
    EXPECT_NEAR(cam[0] - yaw, 1.0f, 0.15f);
    EXPECT_NEAR(cam[1] - pitch, -0.3f, 0.1f);
  }
  EXPECT_TRUE(f.host.calls.empty());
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

/// Each 8 × 8 block of a 512 × 512 RGBA picture, averaged and rounded down: 64 × 64 RGB.
std::vector<std::uint8_t> blocks_of(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> out;
  for (std::size_t by = 0; by < 64; ++by)
    for (std::size_t bx = 0; bx < 64; ++bx)
      for (std::size_t ch = 0; ch < 3; ++ch) {
        unsigned sum = 0;
        for (std::size_t y = by * 8; y < by * 8 + 8; ++y)
          for (std::size_t x = bx * 8; x < bx * 8 + 8; ++x) sum += rgba[(y * 512 + x) * 4 + ch];
        out.push_back(static_cast<std::uint8_t>(sum / 64));
      }
  return out;
}

TEST(VisualCorePanel, APresetSavedWhileTheCanvasRunsReceivesTheThumbnailOfItsPicture) {
  // The panel with a state of the test's own, so that every picture it read back can be kept.
  auto core = std::make_shared<canvas::VisualCoreState>();
  std::vector<std::vector<std::uint8_t>> pictures;  // the reduction of each frame's picture
  QLR_OPEN_PANEL(f, true, [core, &pictures](GuiContext& gui, GuiState& s, const PanelContext& c, ImRect r, bool compact) {
    canvas::visual_core_panel(gui, s, c, r, compact, *core);
    if (core->image.size() == 512u * 512 * 4) pictures.push_back(blocks_of(core->image));
  });
  qlr::testing::TempDir dir;
  const auto path = dir.path() / "With Picture.qlr2";
  PresetSaveJob job;
  job.state = quillora_state_default();
  job.path = path;
  f.state->unsaved_edits = true;
  save_preset_task(job);  // the save worker's body: it announces the written file
  std::optional<PresetMeta> meta;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  const ImRect canvas = f.items.at("visual_canvas");
  for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
    f.move(ImVec2(canvas.Min.x + 4 + static_cast<float>(i % 2), canvas.Min.y + 4));  // frames need a reason

    if (f.plugin->renderer_slot()->slot.gpu_down) GTEST_SKIP() << "no GPU renderer on this machine";
    meta = read_preset_meta_file(path);
    if (meta && meta->thumb) break;
  }
  EXPECT_EQ(f.state->loaded_preset_path, std::optional(path));
  EXPECT_FALSE(f.state->unsaved_edits);
  ASSERT_TRUE(meta && meta->thumb) << "the frame step must leave the saved path to the canvas";
  const auto png = decode_base64(*meta->thumb);
  ASSERT_TRUE(png);
  const auto decoded = decode_png_rgba(std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width, 64u);
  ASSERT_EQ(decoded->height, 64u);
  std::vector<std::uint8_t> thumb;
  for (std::size_t i = 0; i < decoded->pixels.size(); i += 4)
    thumb.insert(thumb.end(), decoded->pixels.begin() + static_cast<std::ptrdiff_t>(i),
                 decoded->pixels.begin() + static_cast<std::ptrdiff_t>(i) + 3);
  // Block by block the reduction of one picture the canvas read back, rows in order, red, green, blue.
  EXPECT_NE(std::find(pictures.begin(), pictures.end(), thumb), pictures.end())
      << "the thumbnail is no frame's picture (of " << pictures.size() << ")";
  EXPECT_GT(std::set<std::uint8_t>(thumb.begin(), thumb.end()).size(), 8u) << "a picture, not a flat fill";
}

/// The pitch of the engine's FIXED drone once a glide has come to rest (the engine takes the editor's
/// messages at each block's start).
double drone_frequency(PanelFixture& f) {
  f.render(40);
  return engine::testing::measure_frequency(f.render(24), 48000.0);
}

TEST(VisualCorePanel, ActiveGeometryShowsTheRulerWhoseTicksTuneTheOscillator) {
  QLR_OPEN_PANEL(f);
  // In FIXED mode an oscillator holds the frequency it is pinned to (with KEYS its key table rules).
  f.host.set_parameter_normalized(f.params->fixed_mode, 1.0f);
  const double before = drone_frequency(f);
  ASSERT_GT(before, 100.0);
  const ImRect canvas = f.items.at("visual_canvas");
  f.move(canvas.GetCenter());
  f.frames(30);  // the tool buttons fade in under the pointer
  ASSERT_TRUE(f.items.count("active_geometry"));
  ASSERT_FALSE(f.params->visual_settings.read()->show_geometry);
  f.click(f.centre("active_geometry"));
  EXPECT_TRUE(f.params->visual_settings.read()->show_geometry);
  f.frames(4);
  ASSERT_TRUE(f.items.count("modal_ruler")) << "the ruler shows with the geometry on";
  const ImRect ruler = f.items.at("modal_ruler");

  // Along the ruler until the pointer rests on a tick.
  std::optional<ImRect> tick;
  for (float x = ruler.Min.x + 2; x < ruler.Max.x - 2 && !tick; x += 3) {
    f.items.erase("ruler_tick");
    f.move(ImVec2(x, ruler.GetCenter().y));
    if (f.items.count("ruler_tick")) tick = f.items.at("ruler_tick");
  }
  ASSERT_TRUE(tick) << "no tick found along the ruler";
  f.host.calls.clear();
  f.click(tick->GetCenter());
  const auto pinned = f.state->patch.quick[0].frequency_override;
  ASSERT_TRUE(pinned) << "a click on a tick tunes oscillator 1 to that mode";
  EXPECT_GT(*pinned, 15.0);
  EXPECT_EQ(f.state->working_osc[0].frequency_override, pinned);
  EXPECT_TRUE(f.state->unsaved_edits);
  EXPECT_NEAR(drone_frequency(f), *pinned, *pinned * 0.003) << "the engine plays the picked mode";
  EXPECT_GT(std::abs(*pinned - before), 2.0) << "a tick away from the key's own pitch";

  // Alt+click releases it; a second click on the button hides the ruler.
  f.key(XK_Alt_L, true);
  f.frames(2);
  f.click(tick->GetCenter());
  f.key(XK_Alt_L, false);
  f.frames(2);
  EXPECT_FALSE(f.state->patch.quick[0].frequency_override);
  EXPECT_NEAR(drone_frequency(f), before, before * 0.003) << "released, the key's pitch again";
  f.click(f.centre("active_geometry"));
  EXPECT_FALSE(f.params->visual_settings.read()->show_geometry);
  f.items.erase("modal_ruler");
  f.frames(4);
  EXPECT_FALSE(f.items.count("modal_ruler"));
}

// The editor closed and opened again in the same process, as hosts do (at once in the same embedding
// window, or seconds later): the canvas, its picture unchanged and nothing sounding, shows the plate
// in every new window, not only in the first.
TEST(VisualCorePanel, ThePlateShowsInEveryWindowOpenedAgain) {
  QLR_OPEN_PANEL(f, true);
  const auto picture_shows = [&] {
    f.items.erase("canvas_picture");
    return f.until([&] { return f.items.count("canvas_picture") > 0 && f.editor->window()->idle(); }, 30.0);
  };
  ASSERT_TRUE(picture_shows());
  if (f.plugin->renderer_slot()->slot.gpu_down) GTEST_SKIP() << "no GPU renderer on this machine";
  XSync(f.display, False);  // the focus asked for the first window reaches it while it is there
  for (const double closed_for : {0.0, 2.0, 0.0}) {
    f.editor->close();
    std::this_thread::sleep_for(std::chrono::duration<double>(closed_for));
    ASSERT_TRUE(f.editor->open(0, f.host).ok());
    EXPECT_TRUE(picture_shows()) << "reopened after " << closed_for << " s";
  }
}

}  // namespace
}  // namespace qlr::canvas_test
