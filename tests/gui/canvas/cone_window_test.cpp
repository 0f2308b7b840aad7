// The cone view in a running editor window under real pointer input (XTest): the CONUS chip beside
// LISSAJOUS shows it and is kept in the view a preset saves; each frame's field record then carries
// the cone-view block for the curve the look chooses, and the canvas draws each curve kind. Whichever
// button turns the plate, the pointer shows the closed hand.

#include "gui/canvas/panel_fixture.hpp"
#include "gui/canvas/visual_core_panel.hpp"
#include "gui/shell/frame_steps.hpp"
#include "visual/core/conus.hpp"

namespace qlr::canvas_test {
namespace {

struct ConeCase {
  std::uint8_t directrix;
  const char* name;
  float kind;
  float projection;
};

TEST(ConeView, TheConusChipShowsTheConeViewForEachCurveAndThePresetViewKeepsIt) {
  auto core = std::make_shared<canvas::VisualCoreState>();
  QLR_OPEN_PANEL(f, true,
                 [core](GuiContext& gui, GuiState& s, const PanelContext& c, ImRect r, bool compact) {
                   canvas::visual_core_panel(gui, s, c, r, compact, *core);
                 });
  EXPECT_FALSE(f.items.count("CONUS")) << "the chip belongs to the Lissajous world";
  f.state->lissajous_view = true;
  const ImRect canvas = f.items.at("visual_canvas");
  f.move(ImVec2(canvas.Min.x + 4, canvas.Min.y + 4));  // frames need a reason
  f.move(ImVec2(canvas.Min.x + 5, canvas.Min.y + 4));
  ASSERT_TRUE(f.items.count("CONUS"));
  EXPECT_FALSE(visual::read_conus_block(core->field));
  f.click(f.centre("CONUS"));
  EXPECT_TRUE(f.state->conus_view);
  EXPECT_TRUE(f.state->lissajous_view);
  EXPECT_TRUE(saved_view(*f.state).conus) << "a preset saved now keeps the cone view";
  EXPECT_TRUE(saved_view(*f.state).lissajous_mode);

  f.render(2, 512);
  const std::vector<fw::NoteEvent> note{qlr::testing::note_on_event(57)};
  qlr::testing::render_blocks(*f.plugin, 1, note);
  for (const ConeCase& k :
       {ConeCase{0, "clelia", 1.0f, 0.0f}, ConeCase{1, "sphere_map", 0.0f, 0.0f},
        ConeCase{2, "radial_shell", 0.0f, 1.0f}, ConeCase{3, "delay_embedding", 0.0f, 2.0f}}) {
    SCOPED_TRACE(k.name);
    f.params->visual_settings.write()->conus_directrix = k.directrix;
    for (int i = 0; i < 6; ++i) {
      f.render(8);
      f.move(ImVec2(canvas.Min.x + 4 + static_cast<float>(i % 2), canvas.Min.y + 4));
    }
    const std::optional<visual::ConusBlock> block = visual::read_conus_block(core->field);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->kind, k.kind);
    EXPECT_EQ(block->projection, k.projection);
    EXPECT_GT(block->radius, 0.0f);
    EXPECT_LE(core->field.num_modes, visual::CONUS_BLOCK_SLOT);
    f.shot(std::string("cone_view_") + k.name);
  }

  // A second click goes back to the plain Lissajous view, whose record carries no block.
  f.click(f.centre("CONUS"));
  EXPECT_FALSE(f.state->conus_view);
  EXPECT_TRUE(f.state->lissajous_view);
  f.move(ImVec2(canvas.Min.x + 4, canvas.Min.y + 4));
  f.move(ImVec2(canvas.Min.x + 5, canvas.Min.y + 4));
  EXPECT_FALSE(visual::read_conus_block(core->field));
  EXPECT_FALSE(saved_view(*f.state).conus);
}

TEST(CanvasPointer, EveryButtonThatTurnsThePlateShowsTheClosedHandAndTheTourFindsTheCanvas) {
  auto core = std::make_shared<canvas::VisualCoreState>();
  auto asked = std::make_shared<std::optional<platform::PointerShape>>();
  QLR_OPEN_PANEL(f, false,
                 [core, asked](GuiContext& gui, GuiState& s, const PanelContext& c, ImRect r, bool compact) {
                   canvas::visual_core_panel(gui, s, c, r, compact, *core);
                   *asked = gui.pointer_request();
                 });
  const ImRect canvas = f.items.at("visual_canvas");
  ASSERT_TRUE(f.state->tour_targets[1]) << "the tour's second step lights up the canvas";
  EXPECT_EQ(f.state->tour_targets[1]->Min.x, canvas.Min.x);
  EXPECT_EQ(f.state->tour_targets[1]->Min.y, canvas.Min.y);
  EXPECT_EQ(f.state->tour_targets[1]->Max.x, canvas.Max.x);
  EXPECT_EQ(f.state->tour_targets[1]->Max.y, canvas.Max.y);
  const ImVec2 from(canvas.GetCenter().x + 60, canvas.GetCenter().y - 60);
  for (const unsigned which : {1u, 2u, 3u}) {
    SCOPED_TRACE(which);
    f.move(from);
    EXPECT_EQ(*asked, std::optional(platform::PointerShape::Grab)) << "the open hand over the plate";
    f.button(which, true);
    f.move(ImVec2(from.x + 20, from.y + 30));
    f.move(ImVec2(from.x + 30, from.y + 50));
    EXPECT_EQ(*asked, std::optional(platform::PointerShape::Grabbing)) << "the closed hand while it turns";
    f.button(which, false);
  }
}

}  // namespace
}  // namespace qlr::canvas_test
