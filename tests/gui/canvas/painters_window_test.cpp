// The canvas painters in a window of their own: the ring motto a third assembled and settled, a square
// plate turned by 30°, the margin notes, the brand lettering under the engraved title
// and the vignette. The lettering's main copy is painted in exactly its colour.

#include <numbers>

#include "gui/canvas/canvas_ornaments.hpp"
#include "gui/canvas/panel_fixture.hpp"
#include "gui/capture/capture_options.hpp"
#include "gui/widgets/draw.hpp"

namespace qlr::canvas_test {
namespace {

using canvas::Outline;

void paint_specimens(GuiContext& gui, ImRect region) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(region.Min, region.Max, IM_COL32(14, 13, 12, 255));
  const float w = region.GetWidth() / 2, h = region.GetHeight() / 2;
  const auto quarter = [&](int i) {
    const ImVec2 at(region.Min.x + static_cast<float>(i % 2) * w, region.Min.y + static_cast<float>(i / 2) * h);
    return ImRect(at, ImVec2(at.x + w, at.y + h));
  };
  const float R = std::min(w, h) * 0.42f;
  const auto centre = [](ImRect r) { return canvas::Vec2{r.GetCenter().x, r.GetCenter().y}; };

  const ImRect q0 = quarter(0), q1 = quarter(1), q2 = quarter(2), q3 = quarter(3);
  canvas::paint_ring_motto(gui, dl, Outline{centre(q0), R, 0, 0.75f, 0.0f, 1.0f}, 1.0f, 0.3f);
  const float turn = 30.0f * std::numbers::pi_v<float> / 180.0f;
  canvas::paint_ring_motto(gui, dl, Outline{centre(q1), R, 0, 0.75f, 0.0f, 1.0f}, 1.0f, 1.0f);
  canvas::paint_ring_motto(gui, dl, Outline{centre(q1), R * 0.6f, 1, 0.75f, turn, canvas::plate_fit(1, turn)}, 1.0f,
                           1.0f);

  // Notes in the margins of a narrow canvas, the title above and the lettering near its foot.
  const ImRect inner(ImVec2(q2.Min.x + 90, q2.Min.y + 24), ImVec2(q2.Max.x - 90, q2.Max.y - 4));
  canvas::paint_view_labels(gui, dl, q2, inner, 0.0f);
  ImGui::SetCursorScreenPos(ImVec2(q2.Min.x, q2.Min.y + 2));
  ImGui::BeginChild("title_row", ImVec2(q2.GetWidth(), 24), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
  canvas::engraved_title(gui, "Zurezeze \u00b7 Visual Core", palette_colour(4));
  ImGui::EndChild();
  // The lettering of an 800-point canvas (its largest sizes), whose foot is this quarter's.
  const float cx = q2.GetCenter().x;
  canvas::paint_brand_marks(gui, dl, ImRect(ImVec2(cx - 400, q2.Max.y - 800), ImVec2(cx + 400, q2.Max.y)), 1.0f);
  report_item(gui, "brand_area", q2);

  dl.AddRectFilled(q3.Min, q3.Max, IM_COL32(150, 140, 120, 255));
  canvas::paint_soft_gradient(dl, q3, 210.0f, 0.62f, 0.4f, 0.56f);
  report_item(gui, "vignette_area", q3);
}

TEST(CanvasPainters, SpecimensInAWindowOfTheirOwn) {
  QLR_REQUIRE_X_DISPLAY();
  PanelFixture f(false, [](GuiContext& gui, GuiState&, const PanelContext&, ImRect region, bool) {
    paint_specimens(gui, region);
  });
  ASSERT_TRUE(f.display);
  ASSERT_TRUE(f.editor->open(0, f.host).ok());
  f.frames(6);
  ASSERT_TRUE(f.items.count("brand_area"));
  const RgbaImage image = f.shot("canvas_painters");
  const auto pixel = [&](int x, int y) {
    const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };

  // The lettering's main copy covers whole pixels of its strokes in exactly its colour.
  const ImRect brand = f.items.at("brand_area");
  int exact = 0;
  for (int y = static_cast<int>(brand.Min.y); y < static_cast<int>(brand.Max.y); ++y)
    for (int x = static_cast<int>(brand.Min.x); x < static_cast<int>(brand.Max.x); ++x)
      if (pixel(x, y) == std::array<int, 3>{198, 166, 110}) ++exact;
  EXPECT_GT(exact, 20);

  // The vignette leaves the centre as it was and darkens the corners.
  const ImRect v = f.items.at("vignette_area");
  const auto centre = pixel(static_cast<int>(v.GetCenter().x), static_cast<int>(v.GetCenter().y));
  EXPECT_EQ(centre, (std::array<int, 3>{150, 140, 120}));
  const auto corner = pixel(static_cast<int>(v.Min.x) + 2, static_cast<int>(v.Max.y) - 3);
  EXPECT_LT(corner[0], 90);
}

TEST(CanvasPainters, ASizeBeyondTheGpuLimitIsDimmedAndTakesNoClick) {
  QLR_REQUIRE_X_DISPLAY();
  int clicked_4096 = 0, clicked_2048 = 0;
  PanelFixture f(false, [&](GuiContext& gui, GuiState&, const PanelContext&, ImRect region, bool) {
    ImGui::SetCursorScreenPos(ImVec2(region.Min.x + 20, region.Min.y + 20));
    if (capture_ui::capture_size_chip(gui, true, 2048, false).clicked) ++clicked_2048;
    ImGui::SameLine();
    if (capture_ui::capture_size_chip(gui, false, 4096, false).clicked) ++clicked_4096;
  });
  ASSERT_TRUE(f.display);
  ASSERT_TRUE(f.editor->open(0, f.host).ok());
  f.frames(6);
  ASSERT_TRUE(f.items.count("2048") && f.items.count("4096"));
  f.click(f.centre("4096"));
  f.click(f.centre("2048"));
  EXPECT_EQ(clicked_4096, 0);
  EXPECT_EQ(clicked_2048, 1);
  // Both unselected: the dimmed chip is darker than the one drawn in full.
  const RgbaImage image = f.shot("capture_size_chips");
  const auto brightest = [&](const ImRect& r) {
    int best = 0;
    for (int y = static_cast<int>(r.Min.y); y < static_cast<int>(r.Max.y); ++y)
      for (int x = static_cast<int>(r.Min.x); x < static_cast<int>(r.Max.x); ++x) {
        const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4];
        best = std::max(best, p[0] + p[1] + p[2]);
      }
    return best;
  };
  EXPECT_LT(brightest(f.items.at("4096")), brightest(f.items.at("2048")));
}

}  // namespace
}  // namespace qlr::canvas_test
