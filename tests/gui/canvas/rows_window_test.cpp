// The MATERIA and LVMEN drawers and the options page's visual rows in a running editor under real
// pointer and key input: every MATERIA control reaches the host in exactly one gesture per edit and
// nothing else; a selected choice asks for nothing while a selected shape still sends; the LVMEN rows
// edit the saved look without a host call and bring an out-of-range value into range only once drawn;
// the options page's length rows read typed lengths in the chosen unit; the length rows show whole
// centimetres or inches beside their track and write only what is typed.

#include <algorithm>
#include <atomic>

#include "files/prefs.hpp"
#include "gui/canvas/panel_fixture.hpp"
#include "gui/widgets/mod_vocabulary.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr::canvas_test {
namespace {

/// Changes made from outside the window show once it draws again: a pointer move wakes it.
void wake(PanelFixture& f) {
  const ImRect c = f.items.at("visual_canvas");
  f.move(ImVec2(c.Min.x + 4, c.Min.y + 4));
  f.move(ImVec2(c.Min.x + 6, c.Min.y + 5));
}

void open_drawer(PanelFixture& f, const std::string& name) {
  ASSERT_TRUE(f.items.count(name)) << name;
  f.click(f.centre(name));
  f.frames(4);
}

/// A drag along a row's bar from a quarter to three quarters of its width.
void drag_row(PanelFixture& f, const std::string& row) {
  const ImRect r = f.items.at(row);
  f.drag(ImVec2(r.Min.x + r.GetWidth() * 0.25f, r.GetCenter().y),
         ImVec2(r.Min.x + r.GetWidth() * 0.75f, r.GetCenter().y), 4);
}

struct KnobRow {
  const char* caption;
  framework::FloatParam SynthParams::*param;
};

void expect_one_gesture_per_knob_row(PanelFixture& f, std::initializer_list<KnobRow> rows) {
  for (const KnobRow& row : rows) {
    SCOPED_TRACE(row.caption);
    framework::FloatParam& p = f.params->*row.param;
    const std::string item = std::string("row ") + row.caption;
    ASSERT_TRUE(f.items.count(item));
    const float before = p.unmodulated_normalized();
    f.host.calls.clear();
    drag_row(f, item);
    f.frames(2);
    EXPECT_EQ(f.host.shape_of(p), "bve");
    EXPECT_FALSE(f.host.touched_other_than({&p}));
    EXPECT_NE(p.unmodulated_normalized(), before) << "the host keeps the new value";
  }
}

TEST(VisualRows, EveryMateriaRowOfTheSandSetSendsOneGesture) {
  QLR_OPEN_PANEL(f);
  open_drawer(f, "materia_drawer");
  expect_one_gesture_per_knob_row(f, {{"Density", &SynthParams::membrane_density},
                                      {"Thickness", &SynthParams::membrane_thickness},
                                      {"Tension", &SynthParams::membrane_tension},
                                      {"Elasticity", &SynthParams::membrane_elasticity},
                                      {"Rotation", &SynthParams::plate_rotation},
                                      {"Exciter", &SynthParams::excite_focus},
                                      {"Exciter X", &SynthParams::excite_x},
                                      {"Exciter Y", &SynthParams::excite_y}});

  // The size slider: a click is one change, one gesture; a drag over several frames is one gesture too,
  // begun on the press and ended on the release, with each new value inside it.
  f.host.calls.clear();
  const ImRect size = f.items.at("row Size");
  f.click(ImVec2(size.Min.x + size.GetWidth() * 0.2f, size.GetCenter().y));
  EXPECT_EQ(f.host.shape_of(f.params->size_scale), "bve");
  EXPECT_FALSE(f.host.touched_other_than({&f.params->size_scale}));
  f.host.calls.clear();
  drag_row(f, "row Size");
  f.frames(2);
  EXPECT_EQ(f.host.shape_of(f.params->size_scale), "bve") << "one gesture for the whole drag";
  const auto values =
      std::count_if(f.host.calls.begin(), f.host.calls.end(), [](const auto& c) { return c.what == 'v'; });
  EXPECT_GE(values, 2) << "the values of the drag's frames";
  EXPECT_FALSE(f.host.touched_other_than({&f.params->size_scale}));

  // Rig: two selectable labels at 8.5 pt (no 10.5-pt chips); the selected one asks for nothing, the
  // other one for one gesture.
  EXPECT_LT(f.items.at("PERNO").GetHeight(), 13.0f);
  EXPECT_LT(f.items.at("EXCITATOR").GetHeight(), 13.0f);
  const bool excitator = f.params->plate_rig.unmodulated_index() == 1;
  f.host.calls.clear();
  f.click(f.centre(excitator ? "EXCITATOR" : "PERNO"));
  EXPECT_TRUE(f.host.calls.empty());
  f.click(f.centre(excitator ? "PERNO" : "EXCITATOR"));
  EXPECT_EQ(f.host.shape_of(f.params->plate_rig), "bve");
  EXPECT_EQ(f.params->plate_rig.unmodulated_index(), excitator ? 0u : 1u);

  // Membrane: the shape already chosen still sends its gesture; Rectangle takes the Rig row away.
  ASSERT_EQ(f.params->plate_shape.unmodulated_index(), 0u) << "the default plate is round";
  f.host.calls.clear();
  f.click(f.centre("row Membrane"));
  ASSERT_TRUE(f.items.count("Circle"));
  f.click(f.centre("Circle"));
  EXPECT_EQ(f.host.shape_of(f.params->plate_shape), "bve");
  f.click(f.centre("row Membrane"));
  f.click(f.centre("Rectangle"));
  EXPECT_EQ(f.params->plate_shape.unmodulated_index(), 2u);
  f.items.clear();
  f.frames(4);
  EXPECT_FALSE(f.items.count("PERNO")) << "no Rig row for a rectangle";
  f.shot("materia_sand");
}

TEST(VisualRows, EveryMateriaRowOfTheLiquidSetSendsOneGesture) {
  QLR_OPEN_PANEL(f);
  f.host.set_parameter_normalized(f.params->substance_type, f.params->substance_type.preview_normalized(1));
  wake(f);
  open_drawer(f, "materia_drawer");
  expect_one_gesture_per_knob_row(f, {{"Density", &SynthParams::liquid_density},
                                      {"Viscosity", &SynthParams::liquid_viscosity},
                                      {"Surface", &SynthParams::liquid_surface_tension},
                                      {"Refraction", &SynthParams::liquid_refraction_index},
                                      {"Depth", &SynthParams::liquid_depth},
                                      {"Rotation", &SynthParams::plate_rotation}});
  f.host.calls.clear();
  const ImRect size = f.items.at("row Size");
  f.click(ImVec2(size.Min.x + size.GetWidth() * 0.3f, size.GetCenter().y));
  EXPECT_EQ(f.host.shape_of(f.params->size_liquid), "bve");
  EXPECT_FALSE(f.host.touched_other_than({&f.params->size_liquid}));

  // Engine: FIGVRA once chosen asks for nothing more.
  f.host.calls.clear();
  f.click(f.centre("FIGVRA"));
  f.frames(2);
  EXPECT_EQ(f.host.shape_of(f.params->liquid_engine), "bve");
  EXPECT_EQ(f.params->liquid_engine.unmodulated_index(), 1u);
  f.host.calls.clear();
  f.click(f.centre("FIGVRA"));
  EXPECT_TRUE(f.host.calls.empty()) << "a selected FIGVRA sends no gesture";

  f.click(f.centre("row Vessel"));
  f.host.calls.clear();
  f.click(f.centre("Square"));
  EXPECT_EQ(f.host.shape_of(f.params->container_shape), "bve");
  EXPECT_EQ(f.params->container_shape.unmodulated_index(), 1u);
  f.shot("materia_liquid");
}

TEST(VisualRows, TheSizeRowsModulationBarStartsAtTheSliderHandleAndRunsOverTheSlidersLength) {
  QLR_OPEN_PANEL(f);
  // 35 cm under a 40 cm limit: the handle at (35 - 5) / 35 of the slider; one route of depth +0.1.
  f.params->visual_settings.write()->max_sand_size_cm = 40.0f;
  f.host.set_parameter_normalized(f.params->size_scale, f.params->size_scale.preview_normalized(35.0f));
  f.state->patch.mod_matrix[0] =
      ModRouting{.source = 1, .dest = 55, .depth = 0.1f, .enabled = true, .pol = 0};
  wake(f);
  open_drawer(f, "materia_drawer");
  const RgbaImage shot = f.shot("materia_size_bar");
  const ImRect size = f.items.at("row Size");
  // The track runs from 4 points in from the slider's left edge to 4 points short of its width + 14.
  const auto track_x = [&](float t) {
    return (1 - t) * (size.Min.x + 4) + t * (size.Min.x + size.GetWidth() + 10);
  };
  const float y = size.Min.y - 2.5f;
  const auto near_colour = [](std::array<int, 3> p, Rgba8 c, int tolerance) {
    return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance &&
           std::abs(p[2] - c.b) <= tolerance;
  };
  // The base dot (the text colour) at the handle's place, the bar in LFO 1's colour from it to 0.957.
  float dot_sum = 0;
  int dot_count = 0;
  for (float x = size.Min.x - 2; x < size.Max.x + 20; x += 1) {
    if (near_colour(pixel_at(shot, x, y), palette_colour(13), 40)) {
      dot_sum += x + 0.5f;
      ++dot_count;
    }
  }
  ASSERT_GT(dot_count, 0) << "the base dot on the bar's line";
  EXPECT_NEAR(dot_sum / static_cast<float>(dot_count), track_x(30.0f / 35.0f), 1.5f);
  EXPECT_TRUE(near_colour(pixel_at(shot, (track_x(30.0f / 35.0f) + track_x(0.957f)) / 2, y),
                          mod_source_colour(1), 40))
      << "the bar runs on towards the slider's upper end";
}

/// The units preference for one test: lengths in inches while it lives.
struct InchesWhileAlive {
  InchesWhileAlive() { files::units_imperial_flag.store(true); }
  ~InchesWhileAlive() { files::units_imperial_flag.store(false); }
  InchesWhileAlive(const InchesWhileAlive&) = delete;
  InchesWhileAlive& operator=(const InchesWhileAlive&) = delete;
};

/// Whether the value text is drawn beside the slider, clear of its track and grab.
void expect_value_beside(PanelFixture& f, const std::string& slider, const std::string& value) {
  ASSERT_TRUE(f.items.count(slider)) << slider;
  ASSERT_TRUE(f.items.count("text:" + value)) << value << [&] {
    std::string all;
    for (const auto& [k, r] : f.items)
      if (k.ends_with(" cm")) all += k + "; ";
    return all;
  }();
  const ImRect track = f.items.at(slider), text = f.items.at("text:" + value);
  EXPECT_GE(text.Min.x, track.Max.x) << value << " right of the track";
  EXPECT_NEAR(text.GetCenter().y, track.GetCenter().y, 2.0f);
}

/// Whether the Size row shows `text` beside its track, in frames drawn afresh.
void expect_size_row_reads(PanelFixture& f, const std::string& text) {
  const ImRect canvas = f.items.at("visual_canvas");
  f.items.clear();
  f.items["visual_canvas"] = canvas;
  wake(f);
  expect_value_beside(f, "row Size", text);
}

/// Ctrl+click on the Size row, `typed` (nothing: the field as it opened), Enter.
void type_into_size_row(PanelFixture& f, std::string_view typed) {
  f.host.calls.clear();
  f.ctrl_click(f.centre("row Size"));
  f.type(typed);
  f.tap(XK_Return);
  f.frames(2);
}

TEST(VisualRows, AnOlderMaxLiquidBeyondItsRangeLimitsTheLiquidSizeAsTheOptionsPageShowsIt) {
  QLR_OPEN_PANEL(f);
  f.texts = true;
  f.params->visual_settings.write()->max_liquid_size_cm = 80.0f;  // from an older preset
  f.host.set_parameter_normalized(f.params->substance_type, f.params->substance_type.preview_normalized(1));
  wake(f);
  open_drawer(f, "materia_drawer");
  // Three quarters along the Size slider is three quarters of 5 … 50 cm, not of 5 … 80 cm.
  const ImRect size = f.items.at("row Size");
  f.click(ImVec2(size.Min.x + size.GetWidth() * 0.75f, size.GetCenter().y));
  EXPECT_GT(f.params->size_liquid.unmodulated_value(), 35.0f);
  EXPECT_LT(f.params->size_liquid.unmodulated_value(), 44.0f);

  f.state->options_open = true;
  f.state->options_tab = 0;
  wake(f);
  f.frames(30);  // the window slides in
  expect_value_beside(f, "Max liquid", "50 cm");
}

TEST(VisualRows, SizeRowsReadTheStoredCentimetresOrInchesAndWriteOnlyWhatIsTyped) {
  QLR_OPEN_PANEL(f);
  f.texts = true;
  open_drawer(f, "materia_drawer");
  const struct {
    const char* set;
    int substance;
    framework::FloatParam SynthParams::*size;
    float cm;  // a length the die leaves
    const char* centimetres;
    const char* inches;
  } sets[] = {{"sand", 0, &SynthParams::size_scale, 30.5f, "30.5 cm", "12.0 in"},
              {"liquid", 1, &SynthParams::size_liquid, 21.4f, "21.4 cm", "8.4 in"}};
  for (const auto& set : sets) {
    SCOPED_TRACE(set.set);
    framework::FloatParam& size = f.params->*set.size;
    f.host.set_parameter_normalized(f.params->substance_type,
                                    f.params->substance_type.preview_normalized(set.substance));
    f.host.set_parameter_normalized(size, size.preview_normalized(set.cm));
    const float held = size.unmodulated_value();
    expect_size_row_reads(f, set.centimetres);
    f.shot(std::string("materia_size_") + set.set);
    // The field opens on the stored length; left as it opened, it keeps it.
    type_into_size_row(f, "");
    EXPECT_TRUE(f.host.calls.empty());
    EXPECT_EQ(size.unmodulated_value(), held);
    // A typed length is shown as typed.
    type_into_size_row(f, "12.5");
    EXPECT_NEAR(size.unmodulated_value(), 12.5f, 1e-3f);
    expect_size_row_reads(f, "12.5 cm");
    f.host.set_parameter_normalized(size, size.preview_normalized(set.cm));

    const InchesWhileAlive inches;
    expect_size_row_reads(f, set.inches);
    f.shot(std::string("materia_size_inches_") + set.set);
    type_into_size_row(f, "");
    EXPECT_TRUE(f.host.calls.empty()) << "the rounded inches read back are not what is stored";
    EXPECT_EQ(size.unmodulated_value(), held);
    // A typed length is read in inches and sent to the host as one gesture.
    type_into_size_row(f, "12.5");
    EXPECT_TRUE(f.host.gesture_to(size, size.preview_normalized(31.75f)));
    EXPECT_FALSE(f.host.touched_other_than({&size}));
    EXPECT_NEAR(size.unmodulated_value(), 31.75f, 1e-3f) << "the host keeps it";
    expect_size_row_reads(f, "12.5 in");
  }
}

/// Presses on the row's bar and moves along it, held; the substance turns to liquid under the held
/// pointer (as an undo would), so that the row is not drawn; then the release.
void drag_while_the_row_goes(PanelFixture& f, const ImRect& bar, framework::Param& param) {
  f.host.calls.clear();
  f.move(ImVec2(bar.Min.x + bar.GetWidth() * 0.25f, bar.GetCenter().y));
  f.button(1, true);
  f.move(ImVec2(bar.Min.x + bar.GetWidth() * 0.5f, bar.GetCenter().y));
  f.move(ImVec2(bar.Min.x + bar.GetWidth() * 0.6f, bar.GetCenter().y));
  EXPECT_EQ(f.host.shape_of(param), "bv") << "held: the gesture is open";
  f.params->substance_type.set_normalized(f.params->substance_type.preview_normalized(1));
  f.move(ImVec2(bar.Min.x + bar.GetWidth() * 0.7f, bar.GetCenter().y));  // a frame, the pointer held
  EXPECT_EQ(f.host.shape_of(param), "bve") << "the frame without the row ends its gesture";
  f.move(ImVec2(bar.Min.x + bar.GetWidth() * 0.8f, bar.GetCenter().y));
  f.button(1, false);
  f.params->substance_type.set_normalized(f.params->substance_type.preview_normalized(0));
  wake(f);
  EXPECT_EQ(f.host.shape_of(param), "bve") << "nothing more after the release";
}

TEST(VisualRows, ASliderWhoseRowGoesMidDragLeavesNoParameterTouched) {
  QLR_OPEN_PANEL(f);
  open_drawer(f, "materia_drawer");
  ASSERT_TRUE(f.items.count("row Size"));
  drag_while_the_row_goes(f, f.items.at("row Size"), f.params->size_scale);

  // Compact mode's material box: its slider rows go the same way.
  f.click(f.centre("compact_button"));
  ASSERT_TRUE(f.state->compact_mode);
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  f.move(ImVec2(60, size.y / 2));
  f.frames(4);
  ASSERT_TRUE(f.items.count("TENSION"));
  drag_while_the_row_goes(f, f.items.at("TENSION"), f.params->membrane_tension);
}

TEST(VisualRows, LumenRowsEditTheSavedLookAndLeaveWhatTheyOnlyShow) {
  QLR_OPEN_PANEL(f);
  f.params->visual_settings.write()->exposure = 2.0f;
  wake(f);
  open_drawer(f, "lumen_drawer");
  EXPECT_EQ(f.params->visual_settings.read()->exposure, 2.0f) << "shown at 1.6, stored as it was";

  f.host.calls.clear();
  const float light_x = f.params->visual_settings.read()->light_pos[0];
  drag_row(f, "row Light X");
  EXPECT_NE(f.params->visual_settings.read()->light_pos[0], light_x);
  const float plate = f.params->visual_settings.read()->plate_brightness;
  drag_row(f, "row Plate");
  EXPECT_NE(f.params->visual_settings.read()->plate_brightness, plate);
  EXPECT_TRUE(f.host.calls.empty()) << "the look is no host parameter";
  f.shot("lumen_sand");

  // The liquid set's Style chips: PHOTO, then CLASSIC, each at once.
  f.host.set_parameter_normalized(f.params->substance_type, f.params->substance_type.preview_normalized(1));
  wake(f);
  f.click(f.centre("CLASSIC"));
  EXPECT_FALSE(f.params->visual_settings.read()->photo_mode);
  f.click(f.centre("PHOTO"));
  EXPECT_TRUE(f.params->visual_settings.read()->photo_mode);
}

TEST(VisualRows, SliderValuesStandBesideTheirTrack) {
  QLR_OPEN_PANEL(f);
  f.texts = true;
  {
    auto look = f.params->visual_settings.write();
    look->lissajous_glow = 0.5f;
    look->lissajous_persistence = 0.4f;
    look->sand_amount = 1.0f;
  }
  f.state->lissajous_view = true;
  wake(f);
  open_drawer(f, "lumen_drawer");
  expect_value_beside(f, "row Glow", "0.50");
  expect_value_beside(f, "row Trail", "0.40");
  f.shot("lumen_lissajous_values");
  // A drag moves the value shown beside the track.
  const ImRect glow = f.items.at("row Glow");
  f.drag(ImVec2(glow.GetCenter().x, glow.GetCenter().y), ImVec2(glow.Max.x + 30, glow.GetCenter().y));
  EXPECT_FLOAT_EQ(f.params->visual_settings.read()->lissajous_glow, 1.0f);
  expect_value_beside(f, "row Glow", "1.00");

  f.state->options_open = true;
  f.state->options_tab = 0;
  wake(f);
  f.frames(30);  // the window slides in
  ASSERT_TRUE(f.items.count("Max sand"));
  expect_value_beside(f, "row_sand_amount", "1.00 \u00d7");
  f.shot("options_sand_value");
}

TEST(VisualRows, TheOptionsPageReadsTypedLengthsInTheChosenUnit) {
  QLR_OPEN_PANEL(f);
  f.texts = true;
  f.params->visual_settings.write()->max_liquid_size_cm = 80.0f;  // from an older preset
  files::units_imperial_flag.store(true);
  f.state->prefs.units_imperial = true;
  f.state->options_open = true;
  f.state->options_tab = 0;
  wake(f);
  f.frames(30);  // the window slides in
  ASSERT_TRUE(f.items.count("Max sand"));
  EXPECT_EQ(f.params->visual_settings.read()->max_liquid_size_cm, 80.0f) << "shown at 50, stored as it was";
  f.shot("options_general");

  f.ctrl_click(f.centre("Max sand"));
  f.type(" 16 ");
  f.tap(XK_Return);
  f.frames(2);
  EXPECT_FLOAT_EQ(f.params->visual_settings.read()->max_sand_size_cm, 40.64f);
  expect_value_beside(f, "Max sand", "16.0 in");

  f.ctrl_click(f.centre("Max sand"));
  f.type("16 in");
  f.tap(XK_Return);
  f.frames(2);
  EXPECT_FLOAT_EQ(f.params->visual_settings.read()->max_sand_size_cm, 40.64f)
      << "a unit typed after it is refused";

  f.ctrl_click(f.centre("Max liquid"));
  f.type("nan");
  f.tap(XK_Return);
  f.frames(2);
  EXPECT_EQ(f.params->visual_settings.read()->max_liquid_size_cm, 80.0f) << "refused: the value stays";

  f.click(f.centre("MORPH"));
  EXPECT_TRUE(f.params->visual_settings.read()->multi_tone_morph);
  f.click(f.centre("PHYSICAL"));
  EXPECT_FALSE(f.params->visual_settings.read()->multi_tone_morph);
  files::units_imperial_flag.store(false);
  f.items.erase("text:40.64 cm");
  wake(f);
  expect_value_beside(f, "Max sand", "40.64 cm");
  EXPECT_TRUE(f.host.calls.empty());
}

}  // namespace
}  // namespace qlr::canvas_test
