// Compact mode's floating groups: the LOOK drawer at the right, the material sliders at the left and
// the world bar at the bottom, each in its own small window anchored to the editor window.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <numbers>

#include "framework/params/param_set.hpp"
#include "gui/canvas/visual_controls.hpp"
#include "gui/canvas/visual_core_panel.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/icons.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "params/synth_params.hpp"

namespace qlr::canvas {

namespace fw = framework;

namespace {

constexpr float kBoxRounding = 6.0f, kBoxMarginX = 10.0f, kBoxEdge = 8.0f;

// Falls back to one function-local object, shared by all calls and alive until the program ends,
// when the context brings no gestures. Callers can therefore use the reference without a null
// test.
fw::ParamGestures& gestures_of(const PanelContext& c) {
  static fw::DirectParamGestures direct;
  return c.gestures ? *c.gestures : direct;
}

/// A floating box anchored at `pos` with the pivot `pivot` (0..1 of its own size): filled in slot 1 with
/// a 1-pt outline in slot 15, corners of 6 pt, 10 pt inside left and right and `margin_y` above and below.
bool begin_box(const char* id, ImVec2 pos, ImVec2 pivot, float margin_y) {
  // The position is set again on every frame, so the box follows the editor window as it resizes.
  // With pivot (1, 0.5) and x = 992, the box's right edge stays at 992 and its middle at y,
  // however wide its contents make it.
  ImGui::SetNextWindowPos(pos, ImGuiCond_Always, pivot);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
  // Begin reads these colours and style variables, so they are pushed before it. The two colours
  // and four variables are popped by end_box(), and the counts there must change together with the
  // pushes here.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, vec4_of(palette_colour(1)));
  ImGui::PushStyleColor(ImGuiCol_Border, vec4_of(palette_colour(15)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, kBoxRounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kBoxMarginX, margin_y));
  // Lowers the style's minimum window size, so that the box can shrink to fit its contents.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  return ImGui::Begin(id, nullptr, kFlags);
}

// Closes what begin_box() opened and must run even when that returned false, since ImGui wants an
// End for each Begin and the style pushes happened regardless. The rectangle is reported first
// because after End the current window is no longer this one.
void end_box(GuiContext& gui, const char* name) {
  report_item(gui, name, ImGui::GetCurrentWindow()->Rect());
  ImGui::End();
  ImGui::PopStyleVar(4);
  ImGui::PopStyleColor(2);
}

void small_label(GuiContext& gui, std::string_view text) { label(gui, text, 8.5f, palette_colour(14)); }

// Writes the dragged value straight into `value`, with no parameter gesture, unlike
// material_slider_row(). The label text is also the name under which the slider is reported.
void look_slider(GuiContext& gui, std::string_view text, const char* id, float& value, float lo, float hi) {
  small_label(gui, text);
  ImGui::SetNextItemWidth(120);
  report_item(gui, text, shown_slider(id, value, lo, hi, "").rect);
}

// Edits a parameter through its normalised 0..1 value. The slider starts each frame from the
// unmodulated value, so modulation does not move it, and a new value is passed on only in frames
// where ImGui reports a change.
void material_slider_row(fw::ParamGestures& g, GuiContext& gui, std::string_view text, fw::FloatParam& p) {
  small_label(gui, text);
  float v = p.unmodulated_normalized();
  ImGui::SetNextItemWidth(120);
  // Each row's slider has the same "##material" label, so the parameter's name on the id stack is
  // what keeps their ids apart. Two rows sharing an id would react to the same drag.
  ImGui::PushID(p.name().c_str());
  const bool changed = ImGui::SliderFloat("##material", &v, 0.0f, 1.0f, "", ImGuiSliderFlags_AlwaysClamp);
  report_item(gui, text, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  // A drag is one gesture, from its first change to the release.
  slider_gesture(gui, ImGui::GetItemID(), p, g, ImGui::IsItemActive(),
                 changed ? std::optional(v) : std::nullopt);
  ImGui::PopID();
}

/// Two selectable labels at 8 pt side by side; a click on the one not selected sets it in one gesture.
void chip_pair(GuiContext& gui, fw::ParamGestures& g, fw::EnumParam& p, const char* zero, const char* one,
               bool one_first) {
  push_font(gui, kProportional, 8.0f);
  const auto chip = [&](const char* text, bool for_one) {
    // An index other than 1 counts as the zero chip, so exactly one of the two is shown selected
    // whatever the parameter holds.
    const bool selected = for_one ? p.unmodulated_index() == 1 : p.unmodulated_index() != 1;
    // The explicit text size stops the selectable from stretching over the remaining width, which
    // would leave the second chip no room on the line.
    const bool clicked = ImGui::Selectable(text, selected, 0, ImGui::CalcTextSize(text));
    report_item(gui, text, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    if (clicked && !selected) g.set_in_one_gesture(p, p.preview_normalized(for_one ? 1 : 0));
  };
  if (one_first) {
    chip(one, true);
    ImGui::SameLine();
    chip(zero, false);
  } else {
    chip(zero, false);
    ImGui::SameLine();
    chip(one, true);
  }
  ImGui::PopFont();
}

}  // namespace

void look_drawer(GuiContext& gui, SynthParams& p, bool lissajous, float& zoom, float& roll) {
  ImGui::PushItemWidth(120);
  // The write guard lives until the function returns, so all the sliders below edit the settings
  // under one hold. Zoom and roll are not part of those settings: they are the caller's own
  // values, and only the Lissajous set shows them.
  auto guard = p.visual_settings.write();
  VisualSettings& v = *guard;
  section_caption(gui, "LOOK", palette_colour(4));
  if (lissajous) {
    look_slider(gui, "THICKNESS", "##look_thickness", v.lissajous_thickness, 0.3f, 8.0f);
    look_slider(gui, "GLOW", "##look_glow", v.lissajous_glow, 0.0f, 1.0f);
    look_slider(gui, "TRAIL", "##look_trail", v.lissajous_persistence, 0.0f, 1.0f);
    look_slider(gui, "ZOOM", "##look_zoom", zoom, 0.3f, 8.0f);
    look_slider(gui, "Z ROTATION", "##look_roll", roll, -std::numbers::pi_v<float>,
                std::numbers::pi_v<float>);
  } else {
    look_slider(gui, "EXPOSURE", "##look_exposure", v.exposure, 0.2f, 3.0f);
    look_slider(gui, "PLATE LIGHT", "##look_plate", v.plate_brightness, 0.0f, 2.0f);
    look_slider(gui, "SPECULAR", "##look_specular", v.specular, 0.0f, 2.0f);
    look_slider(gui, "CAUSTICS", "##look_caustics", v.caustics, 0.0f, 2.0f);
  }
  ImGui::PopItemWidth();
}

void material_sliders(GuiContext& gui, SynthParams& p, fw::ParamGestures& g) {
  section_caption(gui, "MATERIA", palette_colour(4));
  // Index 1 is the liquid and gets its own sliders and an early return; any other index falls
  // through to the membrane's.
  if (p.substance_type.unmodulated_index() == 1) {
    small_label(gui, "ENGINE");
    chip_pair(gui, g, p.liquid_engine, "NATVRA", "FIGVRA", false);
    material_slider_row(g, gui, "DENSITY", p.liquid_density);
    material_slider_row(g, gui, "VISCOSITY", p.liquid_viscosity);
    material_slider_row(g, gui, "SURFACE", p.liquid_surface_tension);
    material_slider_row(g, gui, "REFRACTION", p.liquid_refraction_index);
    material_slider_row(g, gui, "DEPTH", p.liquid_depth);
    material_slider_row(g, gui, "SIZE", p.size_liquid);
    return;
  }
  const std::size_t shape = p.plate_shape.unmodulated_index();
  // The rig choice is offered only for shapes other than 2, 3 and 4; for those three the sliders
  // move up into its place.
  if (shape != 2 && shape != 3 && shape != 4) {
    small_label(gui, "RIG");
    chip_pair(gui, g, p.plate_rig, "PERNO", "EXCITATOR", true);
  }
  material_slider_row(g, gui, "DENSITY", p.membrane_density);
  material_slider_row(g, gui, "THICKNESS", p.membrane_thickness);
  material_slider_row(g, gui, "TENSION", p.membrane_tension);
  material_slider_row(g, gui, "ELASTICITY", p.membrane_elasticity);
  material_slider_row(g, gui, "SIZE", p.size_scale);
}

void world_bar(GuiContext& gui, GuiState& s, const PanelContext& c) {
  // One row, its items vertically centred: the chips are lower than the scatter button.
  constexpr float kIconHeight = 20.0f;
  // The taller of a chip and the icon sets the row. With a chip 14 high the row is 20, and the
  // chip is lowered by (20 - 14) / 2 = 3.
  const float row_height = std::max(hint_label_size(gui, "EXIT").y, kIconHeight);
  const float top = ImGui::GetCursorPosY();
  ImGui::Dummy(ImVec2(0, row_height));  // the row's height, whatever moves inside it
  // Returns to the start of the row with no gap, so the dummy fixes the height without taking up
  // width.
  ImGui::SameLine(0, 0);
  // Each chip in a group of its own, so that its lower place does not make the row taller.
  const auto chip = [&gui, row_height, top](std::string_view text, bool selected, int accent) {
    ImGui::BeginGroup();
    ImGui::SetCursorPosY(top + (row_height - hint_label_size(gui, text).y) / 2);
    const Response r = hint_label(gui, text, selected, palette_colour(accent));
    ImGui::EndGroup();
    return r;
  };
  if (chip("EXIT", false, 4).clicked) s.compact_mode = false;
  ImGui::SameLine(0, 8);
  SynthParams* p = c.params;
  // Read once before the chips, so a change of substance made by a click below shows in the chips
  // and the scatter button from the next frame. Without parameters this is false, and the SAND and
  // LIQUID chips then ignore clicks.
  const bool liquid = p && p->substance_type.unmodulated_index() == 1;
  const Response sand = chip("SAND", !liquid && !s.lissajous_view, 6);
  hover_text(sand, "Real plate modes: exact Bessel frequencies, 1:1 physical spatial scale \u2014 no lens.");
  if (sand.clicked && p) {
    // Leaves the Lissajous view but not the cone flag, which may stay set. That is why the cone
    // counts as shown only when both flags are true.
    s.lissajous_view = false;
    gestures_of(c).set_in_one_gesture(p->substance_type, p->substance_type.preview_normalized(0));
  }
  ImGui::SameLine();
  const Response liq = chip("LIQUID", liquid && !s.lissajous_view, 6);
  hover_text(liq,
             "Faraday cells at audible frequencies are millimetric. A declared macro lens (log compression "
             "above ~40 "
             "cycles) keeps them visible \u2014 monotonic in frequency, size and depth, but not 1:1 scale.");
  if (liq.clicked && p) {
    s.lissajous_view = false;
    gestures_of(c).set_in_one_gesture(p->substance_type, p->substance_type.preview_normalized(1));
  }
  ImGui::SameLine();
  if (chip("LISSAJOUS", s.lissajous_view && !s.conus_view, 4).clicked) {
    // From the sand or liquid view, or from the cone, a click leads to the flat Lissajous view;
    // only a click while that flat view is already showing goes back to the plate.
    if (!s.lissajous_view || s.conus_view) {
      s.lissajous_view = true;
      s.conus_view = false;
    } else {
      s.lissajous_view = false;
    }
  }
  ImGui::SameLine();
  ImGui::BeginGroup();
  // Repeats the centring of the `chip` lambda by hand, because conus_chip() draws its own label
  // and handles its own click.
  ImGui::SetCursorPosY(top + (row_height - hint_label_size(gui, "CONUS").y) / 2);
  conus_chip(gui, s);
  ImGui::EndGroup();
  ImGui::SameLine(0, 8);
  // The scatter button exists only while the sand plate is in view, so the chips after it move
  // left when it goes.
  if (!liquid && !s.lissajous_view) {
    ImGui::SetCursorPosY(top + (row_height - kIconHeight) / 2);
    const Response scatter = icon_button(gui, IconKind::Sand, "Scatter fresh sand on the plate");
    report_item(gui, "scatter_sand_chip", scatter.rect);
    // As the full-size button: the canvas's next frame scatters it, so the click never waits for a
    // frame the canvas's own thread is rendering.
    if (scatter.clicked) s.scatter_sand = true;
    ImGui::SameLine();
  }
  if (chip("SNAPSHOT", s.snapshot_now, 4).clicked) s.snapshot_now = true;
  ImGui::SameLine();
  // Taken before the chip is drawn, so the label and the action of a click always agree within the
  // frame.
  const bool recording = s.recording != nullptr;
  if (chip(recording ? "STOP" : "REC", recording, 11).clicked) {
    if (recording) {
      stop_recording(s, c.engine_shared);
    } else {
      start_recording(s, gui, c.engine_shared);
    }
  }
}

// Toggles between the cone and the flat Lissajous view. Switching the cone off keeps
// lissajous_view true, so the user lands on the flat figure and not on the plate; switching it on
// from the plate sets both flags.
Response conus_chip(GuiContext& gui, GuiState& s) {
  const bool shown = s.lissajous_view && s.conus_view;
  const Response r = hint_label(gui, "CONUS", shown, palette_colour(4));
  hover_text(r, "The cone view: straight rulings through the centre to a curve drawn from the sound");
  if (r.clicked) {
    s.lissajous_view = true;
    s.conus_view = !shown;
  }
  return r;
}

void compact_look_area(GuiContext& gui, GuiState& s, const PanelContext& c, ImRect w) {
  // Returns before begin_box(), so nothing has been pushed that end_box() would have to pop.
  if (!c.params) return;
  if (begin_box("##compact_look", ImVec2(w.Max.x - kBoxEdge, w.GetCenter().y), ImVec2(1.0f, 0.5f), 8.0f))
    look_drawer(gui, *c.params, s.lissajous_view, s.view_camera[2], s.view_camera[3]);
  end_box(gui, "compact_look");
}

void compact_material_area(GuiContext& gui, GuiState&, const PanelContext& c, ImRect w) {
  if (!c.params) return;
  if (begin_box("##compact_material", ImVec2(w.Min.x + kBoxEdge, w.GetCenter().y), ImVec2(0.0f, 0.5f), 8.0f))
    material_sliders(gui, *c.params, gestures_of(c));
  end_box(gui, "compact_material");
}

// Needs no parameters, unlike the other two boxes, so the way out of compact mode stays available
// without them. The pivot (0.5, 1) centres the bar and lets it grow upwards from 8 pt above the
// window's bottom edge.
void compact_world_bar(GuiContext& gui, GuiState& s, const PanelContext& c, ImRect w) {
  if (begin_box("##compact_world_bar", ImVec2(w.GetCenter().x, w.Max.y - kBoxEdge), ImVec2(0.5f, 1.0f), 6.0f))
    world_bar(gui, s, c);
  end_box(gui, "compact_world_bar");
}

}  // namespace qlr::canvas
