// The visual core panel in a running editor window under real pointer input (XTest): the plate turns
// in one host gesture and a double-click returns it to 0; the puck takes its own drag and its
// double-click; the world switch chips send their gesture; the Lissajous camera orbits, zooms only with
// Ctrl held and stops at its bound, and a double-click resets it, roll included.

#include "files/workers/file_workers.hpp"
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

TEST(VisualCorePanel, APresetSavedWhileTheCanvasRunsReceivesItsThumbnail) {
  QLR_OPEN_PANEL(f, true);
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
  EXPECT_EQ(decoded->width, 64u);
  EXPECT_EQ(decoded->height, 64u);
}

TEST(VisualCorePanel, ActiveGeometryShowsTheRulerWhoseTicksTuneTheOscillator) {
  QLR_OPEN_PANEL(f);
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

  // Alt+click releases it; a second click on the button hides the ruler.
  f.key(XK_Alt_L, true);
  f.frames(2);
  f.click(tick->GetCenter());
  f.key(XK_Alt_L, false);
  f.frames(2);
  EXPECT_FALSE(f.state->patch.quick[0].frequency_override);
  f.click(f.centre("active_geometry"));
  EXPECT_FALSE(f.params->visual_settings.read()->show_geometry);
  f.items.erase("modal_ruler");
  f.frames(4);
  EXPECT_FALSE(f.items.count("modal_ruler"));
}

}  // namespace
}  // namespace qlr::canvas_test
