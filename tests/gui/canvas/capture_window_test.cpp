// The capture bar and compact mode's floating boxes in a running editor window under real pointer
// input: the idle record button turns gold under the pointer, a recording shows its red dot and clock
// and a second click stops it; COMPACT enters compact mode once with the ring's assembly, the boxes
// take their frame (fill, outline, margins, anchors), and the world bar's REC chip becomes STOP.

#include <cstdlib>
#include <fstream>

#include "files/fake_programs.hpp"
#include "gui/canvas/panel_fixture.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr::canvas_test {
namespace {

/// The brightest pixel within one point of (x, y): where a thin stroke lies.
std::array<int, 3> stroke_at(const RgbaImage& image, float x, float y) {
  std::array<int, 3> best{};
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const auto p = pixel_at(image, x + static_cast<float>(dx), y + static_cast<float>(dy));
      if (p[0] + p[1] + p[2] > best[0] + best[1] + best[2]) best = p;
    }
  return best;
}

void expect_colour(std::array<int, 3> got, Rgba8 want, int tolerance, const char* what) {
  EXPECT_NEAR(got[0], want.r, tolerance) << what;
  EXPECT_NEAR(got[1], want.g, tolerance) << what;
  EXPECT_NEAR(got[2], want.b, tolerance) << what;
}

/// A stopped recording reveals its video: a stand-in opener on PATH takes that call.
struct QuietOpener {
  explicit QuietOpener(PanelFixture& f) : programs(f.appdata.path(), {"xdg-open"}) {
    const char* path = std::getenv("PATH");
    f.env.set("PATH", programs.bin().string() + ":" + (path ? path : "/usr/bin:/bin"));
  }
  qlr::testing::FakePrograms programs;
};

TEST(CaptureBar, TheRecordButtonShowsItsStateAndTheClock) {
  QLR_OPEN_PANEL(f);
  const QuietOpener opener(f);
  ASSERT_TRUE(f.items.count("record_button"));
  const ImRect rec = f.items.at("record_button");
  EXPECT_NEAR(rec.GetWidth(), 26.0f, 0.01f);
  EXPECT_NEAR(rec.GetHeight(), 22.0f, 0.01f);
  const ImVec2 ring(rec.GetCenter().x + 4.5f, rec.GetCenter().y);

  f.move(ImVec2(rec.Min.x - 30, rec.Max.y + 40));
  const auto idle = stroke_at(f.shot("record_idle"), ring.x, ring.y);
  f.move(ImVec2(rec.Min.x + 3, rec.Min.y + 3));
  const auto hovered = stroke_at(f.shot("record_hovered"), ring.x, ring.y);
  EXPECT_GT(hovered[0], idle[0] + 20) << "the idle ring turns from muted to gold under the pointer";
  EXPECT_LT(hovered[2], idle[2]);

  f.click(rec.GetCenter());
  ASSERT_TRUE(f.state->recording) << "a click starts a recording";
  f.frames(4);
  EXPECT_TRUE(f.items.count("0:00")) << "the clock below the button starts at 0:00";
  if (f.items.count("0:00")) {
    EXPECT_NEAR(f.items.at("0:00").GetCenter().x, rec.GetCenter().x, 0.5f);
    EXPECT_NEAR(f.items.at("0:00").Min.y, rec.Max.y + 3, 0.5f);
  }
  const RgbaImage recording = f.shot("record_running");
  const auto dot = pixel_at(recording, rec.GetCenter().x, rec.GetCenter().y);
  EXPECT_GT(dot[0], 2 * dot[1]) << "a red dot";
  EXPECT_GT(dot[0], 100);
  const auto outline = stroke_at(recording, rec.GetCenter().x, rec.Min.y);
  EXPECT_GT(outline[0], 2 * outline[1]) << "a red outline, hovered or not";

  f.click(rec.GetCenter());
  EXPECT_FALSE(f.state->recording) << "a second click stops it";
}

TEST(CaptureBar, AStartUpRecordingThatCannotStartSaysSoOnceAndStops) {
  QLR_OPEN_PANEL(f, true);  // the canvas draws: recordings start from its frames
  // No Snapshots folder can be made where the data folder lies under a file.
  const std::filesystem::path blocker = f.appdata.path() / "not a folder";
  std::ofstream(blocker) << "x";
  f.env.set("APPDATA", (blocker / "inside").string());
  ::testing::internal::CaptureStderr();
  f.state->auto_record_secs = 2.0f;  // as QLR2_RECORD=2 asks
  f.move(f.centre("visual_canvas"));
  const std::uint64_t woken = f.editor->window()->passes();
  f.frames(40);
  const std::uint64_t passes = f.editor->window()->passes() - woken;
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string line = "RECORD: nessuna cartella Snapshots\n";
  std::size_t said = 0;
  for (std::size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++said;
  EXPECT_EQ(said, 1u) << err.substr(0, 400);
  EXPECT_FALSE(f.state->recording);
  EXPECT_FALSE(f.state->auto_record_secs) << "not tried again";
  EXPECT_LT(passes, 20u) << "no pass of its own in every tick";
}

TEST(CompactMode, TheLookBoxSlidersSpanTheirWholeRanges) {
  QLR_OPEN_PANEL(f);
  const QuietOpener opener(f);
  f.click(f.centre("compact_button"));
  ASSERT_TRUE(f.state->compact_mode);
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  f.move(ImVec2(size.x - 60, size.y / 2));
  f.frames(4);
  ASSERT_TRUE(f.items.count("compact_look") && f.items.count("EXPOSURE") && f.items.count("SPECULAR"));
  const RgbaImage look = f.shot("compact_look_drawer");
  // The capture bar's handle lets the picture through: the gold at 30 % laid over what is beside it.
  ASSERT_TRUE(f.items.count("compact_bar_handle"));
  const ImRect handle = f.items.at("compact_bar_handle");
  const auto on = pixel_at(look, handle.GetCenter().x, handle.GetCenter().y);
  const auto beside = pixel_at(look, handle.Max.x + 6, handle.GetCenter().y);
  const Rgba8 k = byte_multiply(palette_colour(4), 0.3f);
  const int channel[3] = {k.r, k.g, k.b};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(on[i], channel[i] + beside[i] * (255 - k.a) / 255.0, 2.5)
        << "channel " << i << " beside " << beside[i];
  }
  struct Case {
    const char* row;
    float VisualSettings::*field;
    float lo, hi;
  };
  for (const Case& c : {Case{"EXPOSURE", &VisualSettings::exposure, 0.2f, 3.0f},
                        Case{"SPECULAR", &VisualSettings::specular, 0.0f, 2.0f}}) {
    SCOPED_TRACE(c.row);
    const ImRect r = f.items.at(c.row);
    // Dragged to either end (the box shows while the pointer is within 140 points of the right edge):
    // the field takes the end of the range.
    f.drag(r.GetCenter(), ImVec2(r.Max.x + 6, r.GetCenter().y));
    EXPECT_FLOAT_EQ(f.params->visual_settings.copy().*c.field, c.hi);
    f.drag(r.GetCenter(), ImVec2(r.Min.x + 1, r.GetCenter().y));
    EXPECT_FLOAT_EQ(f.params->visual_settings.copy().*c.field, c.lo);
  }
  EXPECT_TRUE(f.host.calls.empty()) << "the look is no host parameter";
}

/// Compact mode on, the LOOK box shown, `row` dragged to its upper end; then EXIT.
void raise_in_the_look_box(PanelFixture& f, const char* row) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  f.click(f.centre("compact_button"));
  ASSERT_TRUE(f.state->compact_mode);
  f.move(ImVec2(size.x - 60, size.y / 2));
  f.frames(4);
  ASSERT_TRUE(f.items.count(row)) << row;
  const ImRect r = f.items.at(row);
  f.drag(r.GetCenter(), ImVec2(r.Max.x + 6, r.GetCenter().y));
  f.move(ImVec2(size.x / 2, size.y - 20));
  f.frames(4);
  f.click(f.centre("EXIT"));
  ASSERT_FALSE(f.state->compact_mode);
  f.frames(6);
}

TEST(CompactMode, ALookSetInTheLookBoxIsNotRewrittenByTheLumenRowsThatShowIt) {
  QLR_OPEN_PANEL(f);
  const QuietOpener opener(f);
  f.click(f.centre("lumen_drawer"));
  f.frames(4);
  ASSERT_TRUE(f.items.count("row Exposure"));

  raise_in_the_look_box(f, "EXPOSURE");
  EXPECT_FLOAT_EQ(f.params->visual_settings.copy().exposure, 3.0f) << "the LOOK box's range ends at 3";
  f.items.erase("row Exposure");
  f.move(f.centre("visual_canvas"));
  ASSERT_TRUE(f.items.count("row Exposure")) << "the LUMEN row is drawn again";
  f.shot("lumen_after_compact_exposure");
  EXPECT_FLOAT_EQ(f.params->visual_settings.copy().exposure, 3.0f) << "the row that shows it leaves it";
  // The user's own edit in the row writes, within the row's range.
  const ImRect exposure = f.items.at("row Exposure");
  f.drag(ImVec2(exposure.Max.x - 4, exposure.GetCenter().y), exposure.GetCenter());
  const float edited = f.params->visual_settings.copy().exposure;
  EXPECT_GE(edited, 0.5f);
  EXPECT_LT(edited, 1.6f);

  // The Lissajous world: TRAIL up to 1 in the box, the row's range ends at 0.95.
  f.state->lissajous_view = true;
  f.move(ImVec2(f.centre("visual_canvas").x + 3, f.centre("visual_canvas").y));
  raise_in_the_look_box(f, "TRAIL");
  EXPECT_FLOAT_EQ(f.params->visual_settings.copy().lissajous_persistence, 1.0f);
  f.items.erase("row Trail");
  f.move(f.centre("visual_canvas"));
  ASSERT_TRUE(f.items.count("row Trail"));
  EXPECT_FLOAT_EQ(f.params->visual_settings.copy().lissajous_persistence, 1.0f);
  EXPECT_TRUE(f.host.calls.empty()) << "the look is no host parameter";
}

TEST(CompactMode, BoxesTakeTheirFrameAndTheWorldBarRecords) {
  QLR_OPEN_PANEL(f);
  const QuietOpener opener(f);
  ASSERT_FALSE(f.state->compact_entered_once);
  f.click(f.centre("compact_button"));
  ASSERT_TRUE(f.state->compact_mode);
  EXPECT_TRUE(f.state->compact_entered_once);
  ASSERT_TRUE(f.state->ring_reveal_start);
  const double reveal_start = *f.state->ring_reveal_start;

  const ImVec2 size = ImGui::GetIO().DisplaySize;
  struct Box {
    const char* name;
    ImVec2 pointer;  // where the pointer makes it show
    float margin_y;
  };
  const Box boxes[] = {
      {"compact_world_bar", ImVec2(size.x / 2, size.y - 20), 6},
      {"compact_look", ImVec2(size.x - 60, size.y / 2), 8},
      {"compact_material", ImVec2(60, size.y / 2), 8},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.name);
    f.items.erase(b.name);
    f.move(b.pointer);
    f.frames(4);
    ASSERT_TRUE(f.items.count(b.name));
    const ImRect r = f.items.at(b.name);
    const RgbaImage image = f.shot(b.name);
    // Inside the left margin the fill shows; the outline runs along the top edge.
    expect_colour(pixel_at(image, r.Min.x + 4, r.GetCenter().y), palette_colour(1), 2, "fill");
    expect_colour(pixel_at(image, r.GetCenter().x, r.Min.y), palette_colour(15), 6, "outline");
    // Rounded by 6: the very corner pixel lies outside the box.
    const auto corner = pixel_at(image, r.Min.x, r.Min.y);
    EXPECT_NE(corner, pixel_at(image, r.GetCenter().x, r.Min.y));
    if (std::string_view(b.name) == "compact_world_bar") {
      EXPECT_NEAR(r.Max.y, size.y - 8, 0.5f);
      EXPECT_NEAR(r.GetCenter().x, size.x / 2, 0.5f);
      ASSERT_TRUE(f.items.count("EXIT"));
      EXPECT_NEAR(f.items.at("EXIT").Min.x - r.Min.x, 10.0f, 0.5f) << "10 pt in from the left";
      // The scatter button is the row's tallest item; the chips sit centred beside it.
      ASSERT_TRUE(f.items.count("scatter_sand_chip"));
      const ImRect scatter = f.items.at("scatter_sand_chip");
      EXPECT_NEAR(scatter.Min.y - r.Min.y, b.margin_y, 0.5f);
      EXPECT_NEAR(r.Max.y - scatter.Max.y, b.margin_y, 0.5f);
      EXPECT_NEAR(f.items.at("EXIT").GetCenter().y, scatter.GetCenter().y, 0.5f);
    } else if (std::string_view(b.name) == "compact_look") {
      EXPECT_NEAR(r.Max.x, size.x - 8, 0.5f);
      EXPECT_NEAR(r.GetCenter().y, size.y / 2, 0.5f);
    } else {
      EXPECT_NEAR(r.Min.x, 8, 0.5f);
      EXPECT_NEAR(r.GetCenter().y, size.y / 2, 0.5f);
    }
  }

  // The material box: a drag on a slider over many frames is one gesture on its parameter alone, its
  // values in between; a press that moves nothing sends nothing; the rig chip already selected asks
  // for nothing, the other for one gesture.
  f.move(ImVec2(60, size.y / 2));
  f.frames(4);
  ASSERT_TRUE(f.items.count("THICKNESS") && f.items.count("EXCITATOR") && f.items.count("PERNO"));
  const ImRect thickness = f.items.at("THICKNESS");
  f.host.calls.clear();
  const float before = f.params->membrane_thickness.unmodulated_normalized();
  f.drag(ImVec2(thickness.Min.x + 20, thickness.GetCenter().y),
         ImVec2(thickness.Max.x - 20, thickness.GetCenter().y));
  EXPECT_EQ(f.host.shape_of(f.params->membrane_thickness), "bve");
  EXPECT_NE(f.params->membrane_thickness.unmodulated_normalized(), before);
  EXPECT_GT(
      std::count_if(f.host.calls.begin(), f.host.calls.end(), [](const auto& c) { return c.what == 'v'; }), 2)
      << "the values of the moved frames";
  EXPECT_FALSE(f.host.touched_other_than({&f.params->membrane_thickness}));
  f.host.calls.clear();
  f.click(ImVec2(thickness.Max.x - 20, thickness.GetCenter().y));
  EXPECT_TRUE(f.host.calls.empty()) << "a press where the handle stands moves nothing";
  const bool excitator = f.params->plate_rig.unmodulated_index() == 1;
  const std::string selected = excitator ? "EXCITATOR" : "PERNO", other = excitator ? "PERNO" : "EXCITATOR";
  f.host.calls.clear();
  f.click(f.centre(selected));
  EXPECT_TRUE(f.host.calls.empty()) << "the selected chip asks for nothing";
  f.click(f.centre(other));
  EXPECT_EQ(f.host.shape_of(f.params->plate_rig), "bve");
  EXPECT_EQ(f.params->plate_rig.unmodulated_index() == 1, !excitator);

  // The world bar's recording chip: REC while idle, STOP (selected) while a recording runs.
  f.move(ImVec2(size.x / 2, size.y - 20));
  f.frames(4);
  ASSERT_TRUE(f.items.count("REC"));
  f.click(f.centre("REC"));
  ASSERT_TRUE(f.state->recording);
  f.items.erase("REC");
  f.frames(4);
  ASSERT_TRUE(f.items.count("STOP"));
  EXPECT_FALSE(f.items.count("REC"));
  f.click(f.centre("STOP"));
  EXPECT_FALSE(f.state->recording) << "STOP ends the recording";

  // EXIT leaves; COMPACT again does not replay the ring's assembly.
  f.click(f.centre("EXIT"));
  EXPECT_FALSE(f.state->compact_mode);
  f.frames(6);
  f.click(f.centre("compact_button"));
  EXPECT_TRUE(f.state->compact_mode);
  EXPECT_EQ(f.state->ring_reveal_start, std::optional(reveal_start));
}

}  // namespace
}  // namespace qlr::canvas_test
