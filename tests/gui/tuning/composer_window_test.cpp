// The scale composer in a real editor window, driven by real pointer and key events through the X
// server: opened from COMPOSE, degrees added (one typed into a field), reordered by dragging their
// grips onto rows and onto the zone below the list, sorted, picked on the ruler; the layer that keeps
// the rest of the editor from the pointer; SAVE, Escape keeping the draft, DISCARD emptying it, and the
// saved scale applied from YOUR TABLES and played by the engine.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "gui/tuning/scale_composer.hpp"
#include "gui/tuning/tabulae_fixture.hpp"
#include "tuning/scala.hpp"

namespace qlr {
namespace {

namespace fs = std::filesystem;
using namespace testing;

constexpr const char* kOpener = "\u270e SCRIPTORIVM \u2014 compose a scale";

std::vector<double> cents_of(const std::vector<ScaleDegree>& degrees) {
  std::vector<double> out;
  for (const ScaleDegree& d : degrees) out.push_back(std::round(d.cents() * 1000) / 1000);
  return out;
}

/// Presses at `from`, moves to `to` in steps with frames between, shows the frame before the release
/// under `shot_name`, then releases.
RgbaImage drag(TabulaeFixture& f, ImVec2 from, ImVec2 to, const std::string& shot_name) {
  f.hands->move(from);
  f.run(0.05);
  f.hands->button(1, true);
  f.run(0.05);
  for (int s = 1; s <= 8; ++s) {
    f.hands->move(ImVec2(from.x + (to.x - from.x) * s / 8, from.y + (to.y - from.y) * s / 8));
    f.run(0.04);
  }
  RgbaImage image = f.shot(shot_name);
  f.hands->button(1, false);
  f.run();
  return image;
}

/// The strip along a rectangle's top edge where the drop line is drawn.
ImRect top_edge(const ImRect& r) { return ImRect(r.Min.x + 30, r.Min.y - 1, r.Max.x - 30, r.Min.y + 2); }

std::optional<platform::PointerShape> pointer(TabulaeFixture& f) {
  return f.editor->window()->gui().pointer_request();
}

/// Ctrl+click turns a drag field into a text field; the text replaces its value.
void type_into_field(TabulaeFixture& f, const std::string& field, const std::string& text) {
  f.hands->key(XK_Control_L, true);
  f.run(0.05);
  f.click(field);
  f.hands->key(XK_Control_L, false);
  f.run(0.05);
  f.hands->key(XK_Control_L, true);
  f.hands->tap(XK_a);
  f.hands->key(XK_Control_L, false);
  f.type(text);
  f.run(0.1);
  f.hands->tap(XK_Return);
  f.run();
}

TEST(ComposerWindow, DragReorderRulerModalLayerSaveEscapeAndDiscard) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f;
  ASSERT_TRUE(f.open());
  f.scroll_down(12);
  const RgbaImage before = f.shot("composer_before");
  f.click(kOpener);
  ASSERT_TRUE(f.state->composer_open);
  ASSERT_TRUE(f.has("scriptorium"));
  TuningPageState& page = tuning_page_state(*f.state);
  const RgbaImage empty = f.shot("composer_empty");
  {
    // Only the vignette darkens the editor: beside the window, well inside its clear middle, the page
    // shows as it was.
    const ImRect w = f.item("scriptorium");
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const int x = static_cast<int>(w.Max.x) + 60, y = static_cast<int>(display.y / 2);
    ASSERT_LT((x - display.x / 2) / (display.x / 2), 0.42f);
    EXPECT_LE(distance(pixel(empty, x, y), pixel(before, x, y)), 3)
        << "before " << int(pixel(before, x, y).r) << ", now " << int(pixel(empty, x, y).r);
  }
  EXPECT_FALSE(f.has("composer_save"));  // no name, no degrees: the hint stands in its place

  // A name, 100 cents and 3/2 as they come, then 2/1 typed into the ratio fields.
  f.click("composer_name");
  f.type("trial");
  f.click("ADD CENTS");
  f.click("ADD RATIO");
  type_into_field(f, "add_ratio_num", "2");
  type_into_field(f, "add_ratio_den", "1");
  EXPECT_EQ(f.state->tuning_add_ratio_num, 2u);
  EXPECT_EQ(f.state->tuning_add_ratio_den, 1u);
  f.click("ADD RATIO");
  EXPECT_EQ(page.composer_name, "trial");
  ASSERT_EQ(cents_of(page.composer_degrees), (std::vector<double>{100.0, 701.955, 1200.0}));
  f.shot("composer_three");
  // "— formal octave" follows the last row.
  EXPECT_TRUE(f.item("degree_row_3").Contains(f.item("formal_octave").GetCenter()));

  // The open hand over a grip.
  f.hands->move(f.item("degree_grip_2").GetCenter());
  f.run(0.1);
  EXPECT_EQ(pointer(f), platform::PointerShape::Grab);

  // The first of three onto the third: 2, 1, 3; the drop line runs along the third row's top edge.
  RgbaImage image =
      drag(f, f.item("degree_grip_1").GetCenter(), f.item("degree_row_3").GetCenter(), "composer_drag_line");
  EXPECT_LE(closest(image, top_edge(f.item("degree_row_3")), AUREO.slots[10]), 12);
  EXPECT_EQ(cents_of(page.composer_degrees), (std::vector<double>{701.955, 100.0, 1200.0}));
  EXPECT_EQ(page.composer_selection, 1u);
  image = f.shot("composer_dropped");
  EXPECT_GT(closest(image, top_edge(f.item("degree_row_3")), AUREO.slots[10]), 40);

  // Back: the second onto the first; then the first of three onto the zone below: 2, 3, 1.
  drag(f, f.item("degree_grip_2").GetCenter(), f.item("degree_row_1").GetCenter(), "composer_drag_first");
  ASSERT_EQ(cents_of(page.composer_degrees), (std::vector<double>{100.0, 701.955, 1200.0}));
  EXPECT_EQ(page.composer_selection, 0u);
  image = drag(f, f.item("degree_grip_1").GetCenter(), f.item("degree_drop_zone").GetCenter(),
               "composer_drag_zone");
  EXPECT_LE(closest(image, top_edge(f.item("degree_drop_zone")), AUREO.slots[10]), 12);
  EXPECT_EQ(cents_of(page.composer_degrees), (std::vector<double>{701.955, 1200.0, 100.0}));
  EXPECT_EQ(page.composer_selection, 2u);
  EXPECT_TRUE(f.item("degree_row_3").Contains(f.item("formal_octave").GetCenter()));

  // SORT BY PITCH, then the ruler: a pointing hand within 9 px of a tick, and a click there selects.
  f.click("SORT BY PITCH");
  ASSERT_EQ(cents_of(page.composer_degrees), (std::vector<double>{100.0, 701.955, 1200.0}));
  const ImRect ruler = f.item("composer_ruler");
  const float tick = ruler_tick_x(ruler.Min.x, ruler.GetWidth(), 701.955, 1200.0);
  f.hands->move(ImVec2(tick + 30, ruler.GetCenter().y));
  f.run(0.1);
  EXPECT_NE(pointer(f), platform::PointerShape::Hand);
  f.hands->move(ImVec2(tick + 6, ruler.GetCenter().y));
  f.run(0.1);
  EXPECT_EQ(pointer(f), platform::PointerShape::Hand);
  f.hands->button(1, true);
  f.run(0.05);
  f.hands->button(1, false);
  f.run();
  EXPECT_EQ(page.composer_selection, 1u);
  f.shot("composer_ruler_pick");

  // The layer takes the pointer: CREATE and the page's rows behind it do nothing.
  const ImRect window = f.item("scriptorium");
  ASSERT_FALSE(window.Contains(f.item("CREATE").GetCenter()));
  f.click("CREATE");
  EXPECT_FALSE(fs::exists(f.scales / "19-EDO.scl"));
  std::string row;
  for (int i = 0; i < 13 && row.empty(); ++i) {
    const std::string name = "builtin_" + std::to_string(i);
    if (f.has(name) && !window.Contains(f.item(name).GetCenter()) && page.builtin_selection != std::size_t(i))
      row = name;
  }
  ASSERT_FALSE(row.empty());
  const auto selection_before = page.builtin_selection;
  f.click(row);
  EXPECT_EQ(page.builtin_selection, selection_before);
  f.shot("composer_modal");

  // SAVE writes trial.scl; the button then reads OVERWRITE and the notice edits that file.
  f.click("composer_save");
  const Result<Scale> saved = load_scl_file(f.scales / "trial.scl");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->name, "trial");
  EXPECT_EQ(cents_of(saved->degrees), (std::vector<double>{100.0, 701.955, 1200.0}));
  EXPECT_EQ(page.composer_target, "trial");
  f.run();
  EXPECT_TRUE(f.has("OVERWRITE .SCL"));
  f.shot("composer_saved");

  // Escape closes and keeps the draft, even a name being typed; the ✎ entry shows it again as it was.
  f.click("composer_name");
  f.type("s");
  f.hands->tap(XK_Escape);
  f.run();
  EXPECT_FALSE(f.state->composer_open);
  EXPECT_EQ(page.composer_name, "trials");
  EXPECT_FALSE(f.has("scriptorium"));
  f.shot("composer_escaped");
  f.scroll_down(12);  // the saved file's row pushed the entry down
  f.click(kOpener);
  ASSERT_TRUE(f.state->composer_open);
  EXPECT_EQ(page.composer_name, "trials");
  EXPECT_EQ(page.composer_target, "trial");
  EXPECT_EQ(composer_notice(page.composer_target, page.composer_name),
            "Editing a COPY of \"trial\" \u2014 the original file is untouched.");
  EXPECT_EQ(page.composer_degrees.size(), 3u);
  EXPECT_EQ(page.composer_selection, 1u);

  // DISCARD empties the draft and closes; reopened, it is a new scale.
  f.click("DISCARD");
  EXPECT_FALSE(f.state->composer_open);
  EXPECT_TRUE(page.composer_degrees.empty());
  EXPECT_TRUE(page.composer_name.empty());
  EXPECT_EQ(page.composer_target, std::nullopt);
  EXPECT_TRUE(fs::exists(f.scales / "trial.scl"));
  f.click(kOpener);
  EXPECT_TRUE(f.state->composer_open);
  EXPECT_EQ(composer_notice(page.composer_target, page.composer_name), "A new scale, built from scratch.");
  f.shot("composer_discarded");
  f.click("composer_close");
  EXPECT_FALSE(f.state->composer_open);

  // The saved scale, listed in YOUR TABLES and double-clicked, is what the oscillators play.
  ASSERT_TRUE(f.listed());
  std::string file;
  for (int i = 0; i < 8 && file.empty(); ++i) {
    const std::string name = "file_" + std::to_string(i);
    if (!f.has(name)) continue;
    f.click(name);
    if (f.state->selected_table == f.scales / "trial.scl") file = name;
  }
  ASSERT_FALSE(file.empty());
  f.double_click(file);
  EXPECT_EQ(f.engine_tables(), (std::vector<std::uint64_t>{0, 1, 2, 3}));
  const engine::SynthEngine& e = f.plugin->engine();
  EXPECT_NEAR(e.key_tables[0][69], 432.0, 1e-6);
  EXPECT_NEAR(e.key_tables[0][70], 432.0 * std::pow(2.0, 100.0 / 1200), 1e-6);
  EXPECT_NEAR(e.key_tables[0][71], 648.0, 1e-6);
  EXPECT_NEAR(e.key_tables[0][72], 864.0, 1e-6);
}

TEST(ComposerWindow, ItsInfoDotsExplanationShowsAboveIt) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f;
  ASSERT_TRUE(f.open());
  f.scroll_down(12);
  f.click(kOpener);
  ASSERT_TRUE(f.state->composer_open);
  ASSERT_TRUE(f.has("composer_info"));
  const RgbaImage closed = f.shot("composer_info_closed");
  f.click("composer_info");
  f.pass(4);  // the window raises itself in every frame
  EXPECT_TRUE(shown_above("scriptorium", ImGuiWindowFlags_Popup));
  const RgbaImage open = f.shot("composer_info_open");
  // Where the explanation lies over the window, its own fill shows instead of the window's.
  ImRect popup;
  for (const auto& [name, r] : f.items)
    if (name.starts_with("This is a private draft")) popup = r;
  const ImRect window = f.item("scriptorium");
  ASSERT_TRUE(popup.GetWidth() > 0 && window.Contains(ImVec2(popup.Min.x + 6, popup.Min.y + 6)));
  // Its text shows where it lies over the window.
  int changed = 0;
  for (int y = static_cast<int>(popup.Min.y); y < static_cast<int>(std::min(popup.Max.y, window.Max.y)); ++y)
    for (int x = static_cast<int>(popup.Min.x); x < static_cast<int>(std::min(popup.Max.x, window.Max.x)); ++x)
      changed += distance(pixel(open, x, y), pixel(closed, x, y)) > 40;
  EXPECT_GT(changed, 20);
  f.hands->tap(XK_Escape);
  f.run();
}

TEST(ComposerWindow, OpenersFillTheDraftAndACopySavesBesideTheOriginal) {
  QLR_REQUIRE_X_DISPLAY();
  TabulaeFixture f;
  // Terms beyond the fields' range, as in Pythagorean scales.
  std::ofstream(f.scales / "wide.scl") << "wide\n 3\n 2187/2048\n 177147/131072\n 2/1\n";
  ASSERT_TRUE(f.open());
  TuningPageState& page = tuning_page_state(*f.state);

  // The live table's SCRIPTORIVM: one period of 12-TET from the root, a new scale.
  f.click("TABVLA VIVA");
  f.click("SCRIPTORIVM");
  ASSERT_TRUE(f.state->composer_open);
  EXPECT_EQ(page.composer_name, "12-TET viva");
  EXPECT_EQ(page.composer_target, std::nullopt);
  ASSERT_EQ(page.composer_degrees.size(), 12u);
  EXPECT_NEAR(page.composer_degrees.back().cents(), 1200.0, 1e-6);
  f.shot("composer_from_live_table");
  f.hands->tap(XK_Escape);
  f.run();
  f.click("TABVLA VIVA");

  // ✎ of a user scale: the file itself, so SAVE would overwrite it.
  f.scroll_down(12);
  std::string edit;
  for (int i = 0; i < 8 && edit.empty(); ++i) {
    const std::string name = "file_" + std::to_string(i);
    if (!f.has(name)) continue;
    f.click(name);
    if (f.state->selected_table == f.scales / "just major.scl") edit = "edit_" + std::to_string(i);
  }
  ASSERT_FALSE(edit.empty());
  f.click(edit);
  ASSERT_TRUE(f.state->composer_open);
  EXPECT_EQ(page.composer_target, "just major");
  EXPECT_EQ(page.composer_name, "just major");
  EXPECT_EQ(page.composer_degrees.size(), 12u);
  EXPECT_EQ(composer_notice(page.composer_target, page.composer_name),
            "Editing \"just major\" \u2014 SAVE will overwrite its file (change the Name to keep both).");
  EXPECT_TRUE(f.has("OVERWRITE .SCL"));
  f.shot("composer_edit_file");
  f.click("composer_close");
  EXPECT_FALSE(f.state->composer_open);

  // A numerator typed beside a denominator beyond the range: the denominator stays exact.
  for (int i = 0; i < 8; ++i) {
    const std::string name = "file_" + std::to_string(i);
    if (!f.has(name)) continue;
    f.click(name);
    if (f.state->selected_table == f.scales / "wide.scl") {
      f.click("edit_" + std::to_string(i));
      break;
    }
  }
  ASSERT_TRUE(f.state->composer_open);
  ASSERT_EQ(page.composer_degrees.size(), 3u);
  type_into_field(f, "degree_num_2", "9000");
  EXPECT_EQ(page.composer_degrees[1], ScaleDegree::ratio_of(9000, 131072));
  EXPECT_EQ(page.composer_degrees[0], ScaleDegree::ratio_of(2187, 2048));
  f.click("DISCARD");

  // EDIT COPY of a built-in: "<name> copy"; its SAVE writes a new file and then edits that one.
  f.scroll_down(-12);
  f.click("builtin_1");
  const std::string original = std::get<Scale>(resolve_selected_table(*f.state)->value).name;
  f.click("EDIT COPY");
  ASSERT_TRUE(f.state->composer_open);
  EXPECT_EQ(page.composer_target, original);
  EXPECT_EQ(page.composer_name, original + " copy");
  EXPECT_EQ(composer_notice(page.composer_target, page.composer_name),
            "Editing a COPY of \"" + original + "\" \u2014 the original file is untouched.");
  f.shot("composer_edit_copy");
  f.click("composer_save");
  EXPECT_TRUE(fs::exists(f.scales / (original + " copy.scl")));
  EXPECT_EQ(page.composer_target, original + " copy");
  const Result<Scale> back = load_scl_file(f.scales / (original + " copy.scl"));
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->degrees.size(), page.composer_degrees.size());
  for (std::size_t i = 0; i < back->degrees.size(); ++i) {
    EXPECT_NEAR(back->degrees[i].cents(), page.composer_degrees[i].cents(), 1e-5);
  }
}

}  // namespace
}  // namespace qlr
