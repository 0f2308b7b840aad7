/*
 * Builds the controls around the live picture: the strip above it, the compact mode's overlays,
 * and the buttons, puck and readout on the canvas. overlay_layout fixes the rectangles and fades
 * of a frame; sense_canvas uses them to decide who gets the pointer, and canvas_overlays draws and
 * runs the same rectangles. Buttons mostly leave requests in GuiState, which run_captures turns
 * into snapshots and recording starts or frames. Parameter edits go through gestures, while look
 * settings are written directly under their write guard. run_saved_followups finally links saved
 * presets with their thumbnails.
 */
#include "gui/canvas/visual_controls.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "common/numeric.hpp"
#include "workers/load_handover.hpp"
#include "framework/params/param_set.hpp"
#include "gui/canvas/canvas_ornaments.hpp"
#include "gui/canvas/modal_ruler.hpp"
#include "gui/canvas/thumbnail_job.hpp"
#include "gui/canvas/forge.hpp"
#include "gui/library/library_page.hpp"
#include "gui/canvas/visual_core_panel.hpp"
#include "capture/recording.hpp"
#include "gui/canvas/visual_settings_rows.hpp"
#include "gui/capture/live_rate.hpp"
#include "gui/capture/snapshot_request.hpp"
#include "gui/canvas/compact_row.hpp"
#include "gui/widgets/animation.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"
#include "gui/widgets/icons.hpp"
#include "gui/widgets/info_dot.hpp"
#include "gui/widgets/lever.hpp"
#include "gui/widgets/mod_overlay.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "gui/widgets/value_knob.hpp"
#include "params/synth_params.hpp"

namespace qlr::canvas {

namespace fw = framework;

namespace {
/// The world strip's draw layers: its fill, its items, and the recording clock above the drawers.
constexpr int kStripFillLayer = 0, kStripItemsLayer = 1, kStripClockLayer = 2;
}  // namespace

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

ImU32 col(Rgba8 c) { return c.packed(); }
ImVec2 im(Vec2 v) { return ImVec2(v.x, v.y); }

fw::ParamGestures& gestures_of(const PanelContext& c) {
  static fw::DirectParamGestures direct;
  // Callers that bring no gestures of their own share this one fallback, which lives as long as
  // the program.
  return c.gestures ? *c.gestures : direct;
}

void set_choice(const PanelContext& c, fw::EnumParam& p, int index) {
  // The list index is converted to the parameter's normalized value first, since the gestures take
  // normalized values throughout.
  gestures_of(c).set_in_one_gesture(p, p.preview_normalized(index));
}

void set_float(const PanelContext& c, fw::FloatParam& p, float plain) {
  gestures_of(c).set_in_one_gesture(p, p.preview_normalized(plain));
}

void overlay(GuiContext& gui, GuiState& s, const PanelContext& c, const Response& r, std::uint32_t dest,
             float normalized) {
  modulation_overlay(gui, r, dest, normalized, ModOverlayState{&s, c.messages});
}

// ---- Rows ----

void knob_row(GuiContext& gui, GuiState& s, const PanelContext& c, std::string_view caption, fw::FloatParam& p,
              std::optional<std::uint32_t> dest) {
  // The parameter's name separates the rows: "Density" appears for the liquid and for the
  // membrane, with a different parameter behind each.
  ImGui::PushID(p.name().c_str());
  row_caption(gui, caption);
  const Response r = value_knob(gui, p, gestures_of(c));
  report_item(gui, "row " + std::string(caption), r.rect);
  // The overlay starts from the unmodulated value, the one the knob edits, so the modulation is
  // shown relative to the user's setting and is not counted twice.
  if (dest) overlay(gui, s, c, r, *dest, p.unmodulated_normalized());
  ImGui::PopID();
}

struct ChipChoice {
  const char* text;
  int value;
  const char* tooltip;
};

void chip_row(GuiContext& gui, const PanelContext& c, std::string_view caption, fw::EnumParam& p,
              std::initializer_list<ChipChoice> chips) {
  ImGui::PushID(p.name().c_str());
  row_caption(gui, caption);
  // Two selectable labels at 8.5 pt, not chips.
  push_font(gui, kProportional, 8.5f);
  bool first = true;
  for (const ChipChoice& chip : chips) {
    if (!first) ImGui::SameLine();
    first = false;
    // The comparison uses the unmodulated index, so the mark follows the user's choice even while
    // something modulates the parameter.
    const bool selected = static_cast<int>(p.unmodulated_index()) == chip.value;
    const bool clicked = ImGui::Selectable(chip.text, selected, 0, ImGui::CalcTextSize(chip.text));
    Response r;
    r.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    r.hovered = ImGui::IsItemHovered();
    report_item(gui, chip.text, r.rect);
    if (chip.tooltip) hover_text(r, chip.tooltip);
    if (clicked && !selected) set_choice(c, p, chip.value);  // the selected one asks for nothing
  }
  ImGui::PopFont();
  ImGui::PopID();
}

void size_row(GuiContext& gui, GuiState& s, const PanelContext& c, fw::FloatParam& size, bool liquid) {
  SynthParams& p = *c.params;
  float limit = 0.0f;
  {
    // What read() returns lives for this block only. It is gone before the slider runs, so the
    // settings are not held during the edit.
    const auto look = p.visual_settings.read();
    limit = size_limit_cm(*look, liquid);
  }
  ImGui::PushID("size_row");
  row_caption(gui, "Size");
  const Response r = length_with_unit(gui, size, gestures_of(c), limit);
  report_item(gui, "row Size", r.rect);
  // The bars follow the slider's handle (its plain value over its own 5..limit range) along the bar's
  // length, the slider's width and 14.
  const float t =
      safe_clamp((nan_min(size.unmodulated_value(), limit) - 5.0f) / nan_max(limit - 5.0f, 1.0f), 0.0f, 1.0f);
  // With a limit of 55 and a size of 30, t is (30 - 5) / 50 = 0.5. The divisor is kept at 1 or
  // more, so a limit near 5 cannot cause a division by zero, and a size above the limit shows at
  // the end.
  modulation_overlay(gui, r, kDestSize, ModOverlayShape::bar_of_width(r.rect.GetWidth() + 14.0f, t),
                     ModOverlayState{&s, c.messages});
  ImGui::PopID();
}

void materia_rows(GuiContext& gui, GuiState& s, const PanelContext& c) {
  // The medium has no part in the Lissajous view, so a note replaces the rows.
  if (s.lissajous_view) {
    label(gui, "MATERIA acts in CYMATICS mode.", 9.0f, palette_colour(14));
    return;
  }
  SynthParams& p = *c.params;
  fw::ParamGestures& g = gestures_of(c);
  // Index 1 of the substance is liquid; the SAND and LIQUID labels in world_strip write 0 and 1 to
  // the same parameter.
  const bool liquid = p.substance_type.unmodulated_index() == 1;
  if (liquid) {
    chip_row(gui, c, "Engine", p.liquid_engine,
             {{"NATVRA", 0,
               "EMERGENT pattern: squares, stripes and hexagons arise from Faraday physics (viscosity, depth, "
               "threshold, volume)."},
              {"FIGVRA", 1,
               "The historic synthesis: stylised figures at the Faraday wavenumber \u2014 a STYLE, hypnotic and "
               "crisp."}});
    row_caption(gui, "Vessel");
    report_item(gui, "row Vessel", shape_combo(gui, "container_shape_combo", p.container_shape, g).rect);
    knob_row(gui, s, c, "Density", p.liquid_density, std::nullopt);
    knob_row(gui, s, c, "Viscosity", p.liquid_viscosity, kDestViscosity);
    knob_row(gui, s, c, "Surface", p.liquid_surface_tension, std::nullopt);
    knob_row(gui, s, c, "Refraction", p.liquid_refraction_index, std::nullopt);
    knob_row(gui, s, c, "Depth", p.liquid_depth, kDestDepth);
    size_row(gui, s, c, p.size_liquid, true);
  } else {
    row_caption(gui, "Membrane");
    report_item(gui, "row Membrane", shape_combo(gui, "plate_shape_combo", p.plate_shape, g).rect);
    const std::size_t shape = p.plate_shape.unmodulated_index();
    // The rig can be chosen for plate shapes 0 and 1 only. For the others the row is left out and
    // the parameter keeps its value.
    if (shape == 0 || shape == 1) {
      chip_row(gui, c, "Rig", p.plate_rig,
               {{"EXCITATOR", 1,
                 "The plate from the videos: the centre (or the puck) is DRIVEN by the exciter \u2014 every mode "
                 "responds to the shape under the rod, and the square's degenerate pairs split into TWO figures "
                 "at nearby frequencies."},
                {"PERNO", 0,
                 "Chladni's historic bench: a plate on a fixed support (the pivot pins a node at the centre), "
                 "diffuse drive \u2014 the classic behaviour."}});
    }
    knob_row(gui, s, c, "Density", p.membrane_density, std::nullopt);
    knob_row(gui, s, c, "Thickness", p.membrane_thickness, std::nullopt);
    knob_row(gui, s, c, "Tension", p.membrane_tension, kDestTension);
    knob_row(gui, s, c, "Elasticity", p.membrane_elasticity, kDestElasticity);
    size_row(gui, s, c, p.size_scale, false);
  }
  // These four act on both substances, so they follow whichever block was drawn above.
  knob_row(gui, s, c, "Rotation", p.plate_rotation, kDestRotation);
  knob_row(gui, s, c, "Exciter", p.excite_focus, kDestFocus);
  knob_row(gui, s, c, "Exciter X", p.excite_x, kDestExciteX);
  knob_row(gui, s, c, "Exciter Y", p.excite_y, kDestExciteY);
}

void colour_row(GuiContext& gui, std::string_view caption, const char* id, Rgb& rgb) {
  row_caption(gui, caption);
  ImGui::ColorEdit3(id, rgb.data(), ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
}

void slider_row(GuiContext& gui, GuiState& s, const PanelContext& c, std::string_view caption, const char* id,
                float& value, float lo, float hi, std::optional<std::uint32_t> dest, const char* format = "%.2f",
                const char* tooltip = nullptr) {
  row_caption(gui, caption);
  // The row shows a stored value outside its range at the nearest end and writes only the user's edit:
  // a value set elsewhere (compact mode's wider LOOK ranges) stays as it is.
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 4, 40.0f));
  const Response r = shown_slider(id, value, lo, hi, format);
  report_item(gui, "row " + std::string(caption), r.rect);
  if (tooltip) hover_text(r, tooltip);
  // The overlay needs the position within the row's own range: an exposure of 1.05 in 0.5 to 1.6
  // gives 0.5. The clamp covers stored values outside the range, and hi must differ from lo.
  if (dest) overlay(gui, s, c, r, *dest, safe_clamp((value - lo) / (hi - lo), 0.0f, 1.0f));
}

void lumen_rows(GuiContext& gui, GuiState& s, const PanelContext& c, VisualSettings& v) {
  // The settings arrive as a reference into the write guard held by visual_drawers, so the widgets
  // below change the stored values in place.
  if (s.lissajous_view) {
    colour_row(gui, "Color", "##lissajous_color", v.lissajous_color);
    slider_row(gui, s, c, "Thickness", "##lissajous_thickness", v.lissajous_thickness, 0.3f, 8.0f, kDestThickness,
               "%.1f px", "From a thin line to a full tube. Thickness is perspective-aware: closer strokes are wider.");
    slider_row(gui, s, c, "Glow", "##lissajous_glow", v.lissajous_glow, 0.0f, 1.0f, kDestGlow, "%.2f",
               "0 = tube only, a clean line. Higher: a soft halo grows around the stroke, like a neon tube.");
    slider_row(gui, s, c, "Trail", "##lissajous_trail", v.lissajous_persistence, 0.0f, 0.95f, kDestPersistence,
               "%.2f", "Phosphor persistence: how slowly the previous trace fades, like an analog oscilloscope.");
    return;
  }
  const bool liquid = c.params->substance_type.unmodulated_index() == 1;
  if (liquid) {
    style_row(gui, "Style", v);
    colour_row(gui, "Tint", "##liquid_tint", v.liquid_tint);
    slider_row(gui, s, c, "Caustics", "##caustics", v.caustics, 0.0f, 2.0f, kDestCaustics);
    colour_row(gui, "Light", "##liquid_light", v.liquid_light);
    slider_row(gui, s, c, "Specular", "##specular", v.specular, 0.0f, 3.0f, kDestSpecular);
  } else {
    colour_row(gui, "Sand", "##sand_tint", v.sand_tint);
    slider_row(gui, s, c, "Plate", "##plate_brightness", v.plate_brightness, 0.0f, 2.0f, kDestPlateBrightness);
  }
  slider_row(gui, s, c, "Light X", "##light_x", v.light_pos[0], -1.0f, 1.0f, kDestLightX);
  slider_row(gui, s, c, "Light Y", "##light_y", v.light_pos[1], -1.0f, 1.0f, kDestLightY);
  slider_row(gui, s, c, "Exposure", "##exposure", v.exposure, 0.5f, 1.6f, kDestExposure);
  row_caption(gui, "Overlay");
  ImGui::Checkbox("Dial", &v.show_dial);
  if (ImGui::IsItemHovered())
    show_tooltip(gui, "The golden dial engraved around the plate \u2014 it follows the shape of the membrane or vessel.");
  ImGui::SameLine();
  ImGui::Checkbox("Values", &v.show_readout);
  if (ImGui::IsItemHovered()) show_tooltip(gui, "The readout in the top-left corner (voices, L/R levels).");
}

void visual_drawers(GuiContext& gui, GuiState& s, const PanelContext& c, bool liquid) {
  if (!ImGui::BeginTable("visual_drawers", 2, ImGuiTableFlags_SizingStretchSame)) return;
  ImGui::TableNextColumn();
  // ImGui takes the part from ### on as the ID. The visible title may change with the view and the
  // substance while the drawer stays open or closed as it was.
  const char* heading = s.lissajous_view ? "MATERIA###materia_drawer"
                        : liquid         ? "MATERIA \u00b7 LIQVIDO###materia_drawer"
                                         : "MATERIA \u00b7 MEMBRANA###materia_drawer";
  // The tighter row spacing covers both drawers and is popped just before EndTable; the text
  // colour is pushed and popped around each header, so the rows keep the normal colour.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(palette_colour(4)));
  const bool materia_open = ImGui::CollapsingHeader(heading);
  report_item(gui, "materia_drawer", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::PopStyleColor();
  if (materia_open && c.params) materia_rows(gui, s, c);
  ImGui::TableNextColumn();
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(palette_colour(4)));
  const bool lumen_open = ImGui::CollapsingHeader("LVMEN \u00b7 AESTHETICA###lumen_drawer");
  report_item(gui, "lumen_drawer", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::PopStyleColor();
  if (lumen_open && c.params) {
    // The write guard is taken for the LVMEN rows alone. size_row reads the same settings within
    // the MATERIA rows, and that read has ended by the time the guard is created.
    auto guard = c.params->visual_settings.write();
    lumen_rows(gui, s, c, *guard);
  }
  ImGui::PopStyleVar();
  ImGui::EndTable();
}

// ---- Canvas buttons ----

float controls_fade(GuiContext& gui, const std::string& key, bool inside) {
  // The key identifies the animation between frames. The controls move toward 1 while the pointer
  // is inside and toward 0 after it leaves, and the users of the result treat 0.01 or less as
  // hidden.
  return animate_value(gui, key, inside ? 1.0f : 0.0f, 0.18f);
}

Response canvas_button(GuiContext& gui, const char* id, const ImRect& r, IconKind icon, float alpha, float rounding,
                       std::string_view tooltip) {
  // The button is sensed before it is painted, so the hover colours belong to the same frame. The
  // caller's alpha scales fill and outline together and lets the whole button fade.
  const Response resp = sense_rect(ImGui::GetID(id), r);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float h = resp.hovered ? 0.95f : 0.7f;
  dl.AddRectFilled(r.Min, r.Max, col(byte_multiply(palette_colour(1), alpha * h)), rounding);
  const Rgba8 outline = byte_multiply(palette_colour(resp.hovered ? 4 : 14), alpha);
  dl.AddRect(r.Min, r.Max, col(outline), rounding, 0, 1.0f);
  paint_icon(dl, r, icon, outline);
  if (resp.hovered) show_tooltip(gui, tooltip);
  return resp;
}

void navigator(GuiContext& gui, GuiState& s, const OverlayLayout& l) {
  const float a = l.nav_alpha;
  // A faded-out navigator is neither drawn nor sensed. OverlayLayout::contains uses the same
  // limit, so the canvas gets the pointer back at that moment.
  if (a <= 0.01f) return;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // References into the camera state: the assignments below change the view directly, and the
  // reset button sets all four values at once.
  float& yaw = s.view_camera[0];
  float& pitch = s.view_camera[1];
  float& zoom = s.view_camera[2];
  float& roll = s.view_camera[3];
  // Roll strip.
  if (l.roll_strip) {
    const ImRect strip = *l.roll_strip;
    const Response r = sense_rect(ImGui::GetID("roll_strip"), strip);
    report_item(gui, "roll_strip", strip);
    const float x0 = strip.Min.x, x1 = strip.Max.x;
    // The release that ends a double-click is no click that sets the roll again.
    ImGuiStorage& memory = *ImGui::GetStateStorage();
    // The flag is kept between frames under the strip's ID. A double-click sets it, the release
    // that follows finds it set and leaves the roll at 0, and line by line the same release then
    // clears it for the next click.
    const bool after_double = memory.GetBool(r.id, false);
    if (r.double_clicked) {
      roll = 0.0f;
      memory.SetBool(r.id, true);
    } else if (r.dragged || (r.clicked && !after_double)) {
      roll = roll_at(ImGui::GetIO().MousePos.x, x0, x1);
    }
    if (r.clicked || r.drag_stopped) memory.SetBool(r.id, false);
    const bool hot = r.hovered || r.held;
    const Rgba8 K = palette_colour(hot ? 4 : 14);
    const float ym = strip.GetCenter().y;
    dl.AddLine(ImVec2(x0, ym), ImVec2(x1, ym), col(byte_multiply(K, a * 0.5f)), 1.0f);
    const float xm = (x0 + x1) / 2;
    dl.AddLine(ImVec2(xm, ym - 4), ImVec2(xm, ym + 4), col(byte_multiply(K, a * 0.6f)), 1.0f);
    // Maps a roll of -π to π onto the strip: 0 sits in the middle and π/2 at three quarters of the
    // width.
    const float knob = x0 + (x1 - x0) * (safe_clamp(roll / kPi, -1.0f, 1.0f) * 0.5f + 0.5f);
    dl.AddCircleFilled(ImVec2(knob, ym), hot ? 5.0f : 4.0f, col(byte_multiply(K, a)), 16);
    if (r.hovered) show_tooltip(gui, "Roll around Z \u2014 double-click to reset");
  }
  static constexpr std::array<const char*, 5> kTips{
      "Zoom in (or \u2318 + scroll on the canvas)", "Zoom out (or \u2318 + scroll on the canvas)",
      "Drag here to orbit (or drag the canvas / two-finger scroll)", "Take a snapshot of the pattern",
      "Reset the view (or double-click the canvas)"};
  // The index does several jobs at once: it selects the rectangle, the tooltip, the icon and the
  // case below. The first five values of IconKind must therefore keep this order.
  for (int i = 0; i < 5; ++i) {
    if (!l.nav_buttons[static_cast<std::size_t>(i)]) continue;
    ImGui::PushID(i);
    const Response r = canvas_button(gui, "liss_nav", *l.nav_buttons[static_cast<std::size_t>(i)],
                                     static_cast<IconKind>(i), a, 5.0f, kTips[static_cast<std::size_t>(i)]);
    ImGui::PopID();
    report_item(gui, "liss_nav_" + std::to_string(i), r.rect);
    switch (i) {
      case 0:
        // Steps are factors, so a zoom in followed by a zoom out returns to the start: 1 to 1.25
        // and back to 1. At the limits of 0.3 and 8 a step may be cut short, and the way back then
        // ends elsewhere.
        if (r.clicked) zoom = safe_clamp(zoom * 1.25f, 0.3f, 8.0f);
        break;
      case 1:
        if (r.clicked) zoom = safe_clamp(zoom / 1.25f, 0.3f, 8.0f);
        break;
      case 2:
        if (r.dragged) {
          yaw += 0.02f * r.drag_delta.x;
          // The limit of 1.55 lies just below π/2, so the view stops short of looking straight
          // along the vertical axis. Yaw has no limit and may go round any number of times.
          pitch = safe_clamp(pitch + 0.02f * r.drag_delta.y, -1.55f, 1.55f);
        }
        // A plain click turns the view by a fixed step, so the button also answers without a drag.
        if (r.clicked) yaw += 0.35f;
        break;
      case 3:
        if (r.clicked) s.snapshot_now = true;
        break;
      default:
        if (r.clicked) s.view_camera = {0.0f, 0.0f, 1.0f, 0.0f};
        break;
    }
  }
}

void excitation_puck(GuiContext& gui, const PanelContext& c, const OverlayFrame& f, const OverlayLayout& l) {
  if (!l.puck || !c.params) return;
  SynthParams& p = *c.params;
  const Response r = sense_rect(ImGui::GetID("excite_puck"), *l.puck);
  report_item(gui, "excite_puck", *l.puck);
  fw::ParamGestures& g = gestures_of(c);
  // Both coordinates open their gesture when the drag starts and close it when the drag stops. The
  // changes in between therefore belong to one gesture per parameter; a missing end would leave it
  // open.
  if (r.drag_started) {
    g.begin_set_parameter(p.excite_x);
    g.begin_set_parameter(p.excite_y);
  }
  if (r.dragged) {
    // The pointer is taken back through the same shape, rotation and plate square that placed the
    // puck on the screen, so the plate coordinates hold for a rotated plate too.
    const Vec2 q = screen_to_plate({ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y}, f.shape, f.medium.rotation,
                                   f.plate);
    // The puck is drawn at the modulated place, so the modulation is subtracted before the value
    // is stored. With the pointer at 0.5 and a sum of 0.2, 0.3 is stored and the puck appears at
    // 0.5; without this it would run ahead of the pointer.
    const float x = safe_clamp(q.x - f.sums[kDestExciteX], -1.0f, 1.0f);
    const float y = safe_clamp(q.y - f.sums[kDestExciteY], -1.0f, 1.0f);
    g.set_parameter_normalized(p.excite_x, p.excite_x.preview_normalized(x));
    g.set_parameter_normalized(p.excite_y, p.excite_y.preview_normalized(y));
  }
  if (r.drag_stopped) {
    g.end_set_parameter(p.excite_x);
    g.end_set_parameter(p.excite_y);
  }
  // The reset uses set_float, which opens and closes a gesture of its own for each coordinate.
  if (r.double_clicked) {
    set_float(c, p.excite_x, 0.0f);
    set_float(c, p.excite_y, 0.0f);
  }
  const bool hot = r.hovered || r.held;
  if (hot) gui.request_pointer(r.held ? platform::PointerShape::Grabbing : platform::PointerShape::Grab);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const Rgba8 C = hot ? palette_colour(5) : linear_multiply(palette_colour(5), 0.75f);
  // The ring grows with the focus of the frame's medium, from 9 at 0 to 12 at 1, and by another
  // 1.5 while it is hovered or held.
  const float radius = 9.0f + 3.0f * f.medium.excite_focus + (hot ? 1.5f : 0.0f);
  const ImVec2 P = im(l.puck_centre);
  dl.AddCircle(P, radius, col(C), 32, 1.3f);
  dl.AddCircleFilled(P, 2.6f, col(C), 12);
  const Rgba8 tick = linear_multiply(C, 0.7f);
  // The factor converts degrees to radians. The four ticks stand a quarter turn apart and turn
  // with the plate.
  const float theta = f.medium.rotation * 0.017453292f;
  for (int k = 0; k < 4; ++k) {
    const float phi = theta + static_cast<float>(k) * kPi / 2.0f;
    const ImVec2 d(std::cos(phi), std::sin(phi));
    dl.AddLine(ImVec2(P.x + (radius + 1.5f) * d.x, P.y + (radius + 1.5f) * d.y),
               ImVec2(P.x + (radius + 5.0f) * d.x, P.y + (radius + 5.0f) * d.y), col(tick), 1.0f);
  }
}

void geometry_button(GuiContext& gui, const PanelContext& c, const ImRect& r, float alpha, bool on) {
  const Response resp = sense_rect(ImGui::GetID("active_geometry"), r);
  report_item(gui, "active_geometry", r);
  Rgba8 O;
  float h = 0.95f;
  // An active ruler keeps the full colour whether hovered or not; only the inactive button reacts
  // to the pointer.
  if (on) {
    O = palette_colour(4);
  } else if (resp.hovered) {
    O = linear_multiply(palette_colour(4), 0.8f);
  } else {
    O = palette_colour(14);
    h = 0.7f;
  }
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(r.Min, r.Max, col(byte_multiply(palette_colour(1), alpha * h)), 4.0f);
  const ImU32 oc = col(byte_multiply(O, alpha));
  dl.AddRect(r.Min, r.Max, oc, 4.0f, 0, 1.0f);
  const float L = r.Min.x, R = r.Max.x, B = r.Max.y;
  dl.AddLine(ImVec2(L + 5, B - 7), ImVec2(R - 5, B - 7), oc, 1.0f);
  constexpr std::array<float, 4> kHeights{9, 5, 7, 4};
  // Four ticks of different height on a base line draw a small ruler; 6.5 + 3 × 4.4 puts the last
  // one 19.7 from the left edge.
  for (int i = 0; i < 4; ++i) {
    const float x = L + 6.5f + 4.4f * static_cast<float>(i);
    dl.AddLine(ImVec2(x, B - 7), ImVec2(x, B - 7 - kHeights[static_cast<std::size_t>(i)]), oc, 1.0f);
  }
  if (resp.hovered)
    show_tooltip(gui,
                 "ACTIVE GEOMETRY \u2014 the plate's modal ruler: gold ticks are its resonances, glowing ones are "
                 "being excited right now, teal dots are your sound's partials. Click a tick to tune the oscillator "
                 "to that mode (crisp figure guaranteed).");
  if (resp.clicked && c.params) {
    // The button's state comes from the frame's look copy, but the click flips the stored setting,
    // so the button changes when a later look copy carries the new value.
    auto guard = c.params->visual_settings.write();
    guard->show_geometry = !guard->show_geometry;
  }
}

void record_button(GuiContext& gui, GuiState& s, const PanelContext& c, const ImRect& r, float alpha) {
  const Response resp = sense_rect(ImGui::GetID("canvas_rec"), r);
  // Whether a recording exists decides everything here. It is read once before the click is
  // handled, so colour, symbol, tooltip and action agree within the frame.
  const bool recording = s.recording != nullptr;
  const Rgba8 O = palette_colour(recording ? 11 : (resp.hovered ? 4 : 14));
  const float h = recording || resp.hovered ? 0.95f : 0.7f;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(r.Min, r.Max, col(byte_multiply(palette_colour(1), alpha * h)), 4.0f);
  dl.AddRect(r.Min, r.Max, col(byte_multiply(O, alpha)), 4.0f, 0, 1.0f);
  if (recording) {
    dl.AddCircleFilled(r.GetCenter(), 4.0f, col(byte_multiply(O, alpha)), 16);
  } else {
    dl.AddCircle(r.GetCenter(), 4.0f, col(byte_multiply(O, alpha)), 16, 1.4f);
  }
  if (resp.hovered)
    show_tooltip(gui, recording ? "STOP \u2014 finishes the video (MP4 in the Snapshots folder)"
                                : "REC \u2014 records plate video + audio (MP4)");
  if (resp.clicked) {
    if (recording) {
      stop_recording(s, c.engine_shared);
    } else {
      start_recording(s, gui, c.engine_shared);
    }
  }
}

void tool_buttons(GuiContext& gui, GuiState& s, const PanelContext& c, const OverlayFrame& f, const OverlayLayout& l,
                  visual::GpuRendererSlot*) {
  // Each pair of buttons has its own fade, and overlay_layout leaves the fade at its default when
  // the pair does not apply. The capture pair is placed in compact mode only, since the strip has
  // the same actions otherwise.
  if (l.sand_alpha > 0.01f) {
    if (l.tool_buttons[0]) {
      const Response r =
          canvas_button(gui, "scatter_sand", *l.tool_buttons[0], IconKind::Sand, l.sand_alpha, 4.0f,
                        "Scatter fresh sand on the plate \u2014 like between experiments on a real Chladni plate.");
      // The click just leaves a request in the state; the sand itself is not touched here.
      if (r.clicked) s.scatter_sand = true;
    }
    if (l.tool_buttons[1]) geometry_button(gui, c, *l.tool_buttons[1], l.sand_alpha, f.look.show_geometry);
  }
  if (l.capture_alpha > 0.01f) {
    if (l.tool_buttons[2]) record_button(gui, s, c, *l.tool_buttons[2], l.capture_alpha);
    if (l.tool_buttons[3]) {
      const Response r = canvas_button(gui, "canvas_snapshot", *l.tool_buttons[3], IconKind::Camera, l.capture_alpha,
                                       4.0f, "SNAPSHOT \u2014 saves the pattern as a PNG in the Snapshots folder");
      if (r.clicked) s.snapshot_now = true;
    }
  }
}

void readout(GuiContext& gui, GuiState& s, const PanelContext& c, const OverlayFrame& f) {
  if (!f.look.show_readout) return;
  std::uint64_t voices = 0;
  float left = 0.0f, right = 0.0f;
  if (c.engine_shared) {
    // Relaxed loads are enough because the three numbers are only displayed and nothing else
    // depends on their order. They may stem from slightly different moments.
    voices = c.engine_shared->active_slots.load(std::memory_order_relaxed);
    left = c.engine_shared->last_output[0].load(std::memory_order_relaxed);
    right = c.engine_shared->last_output[1].load(std::memory_order_relaxed);
  }
  // The held peak falls to 92 % per drawn frame unless the new level is higher: 1.00, 0.92, then
  // about 0.85 in silence. Without an engine both levels are 0 and the peaks fade out in the same
  // way.
  s.readout_peaks[0] = readout_hold(s.readout_peaks[0], left);
  s.readout_peaks[1] = readout_hold(s.readout_peaks[1], right);
  const std::string line1 = readout_voices_line(voices);
  const std::string line2 = readout_level_line(s.readout_peaks[0], s.readout_peaks[1]);
  const FontFamily mono{FontFamily::Kind::Monospace, {}};
  const ImVec2 O(f.plate.min.x + 8, f.plate.min.y + 6);
  const ImVec2 t1 = text_size(gui, mono, 9.5f, line1), t2 = text_size(gui, mono, 9.5f, line2);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // The background fits the wider of the two lines, with 4 of margin on each side; the second line
  // starts 12 below the first.
  dl.AddRectFilled(ImVec2(O.x - 4, O.y - 2), ImVec2(O.x - 4 + std::max(t1.x, t2.x) + 8, O.y - 2 + t2.y + 12 + 4),
                   col(linear_multiply(palette_colour(0), 0.55f)), 3.0f);
  draw_text(gui, dl, mono, 9.5f, O, palette_colour(14), line1);
  draw_text(gui, dl, mono, 9.5f, ImVec2(O.x, O.y + 12), palette_colour(14), line2);
}

}  // namespace

// ---- World switch row and strip ----

namespace {

/// The live rate of the running recording, kept in the context's memory: a new recording starts afresh.
capture_ui::LiveRateMeter& live_rate_meter(GuiContext& gui, const GuiState& s) {
  // The recording's address serves as a key and is only compared, not followed. The shared pointer
  // lets the copy kept in the context refer to the same meter.
  struct Kept {
    const void* recording = nullptr;
    std::shared_ptr<capture_ui::LiveRateMeter> meter;
  };
  // Read in place: the frames of a recording make no meter but the first.
  if (const Kept* kept = gui.temp_ptr<Kept>("live_rate_meter"); kept && kept->recording == s.recording.get())
    return *kept->meter;
  const Kept fresh{s.recording.get(), std::make_shared<capture_ui::LiveRateMeter>()};
  // The meter starts at the time the recording began, now minus the elapsed time, so frames are
  // measured from there even if the meter is first asked for later.
  fresh.meter->restart(s.recording ? gui.time() - s.recording->elapsed(gui.time()) : gui.time());
  gui.insert_temp("live_rate_meter", fresh);
  // The reference outlives the local variable because the copy stored in the context also owns the
  // meter.
  return *fresh.meter;
}

}  // namespace

void capture_bar(GuiContext& gui, GuiState& s, const PanelContext& c) {
  // Where the row's items before the bar end: a note left of the bar stays right of them.
  const float free_from = ImGui::GetItemRectMax().x + 8;
  const Response snap = icon_button(gui, IconKind::Camera, "SNAPSHOT \u2014 saves the pattern as PNG in the Snapshots folder");
  if (snap.clicked) s.snapshot_now = true;
  report_item(gui, "snapshot_button", snap.rect);
  ImGui::SameLine(0, 2);
  const bool recording = s.recording != nullptr;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect r(at, ImVec2(at.x + 26, at.y + 22));
  // The record button is drawn by hand, so its size is announced to the layout here. Otherwise the
  // next SameLine would place the compact button relative to the camera button.
  ImGui::ItemSize(r.GetSize());
  const Response rec = sense_rect(ImGui::GetID("record_button"), r);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (!recording) {
    const Rgba8 base = palette_colour(rec.hovered ? 4 : 14);
    dl.AddRect(r.Min, r.Max, col(linear_multiply(base, 0.7f)), 4.0f, 0, 1.0f);
    dl.AddCircle(r.GetCenter(), 4.5f, col(base), 20, 1.4f);
  } else {
    // Red outline, a dot that pulses between 0.55 and 1 about every two seconds, the clock below.
    const Rgba8 red = palette_colour(11);
    dl.AddRect(r.Min, r.Max, col(linear_multiply(red, 1.0f)), 4.0f, 0, 1.0f);
    const double t = gui.time();
    const float pulse = static_cast<float>(0.55 + 0.45 * (0.5 + 0.5 * std::sin(3.2 * t)));
    dl.AddCircleFilled(r.GetCenter(), 4.5f, col(linear_multiply(red, pulse)), 20);
    const std::string clock = recording_clock_text(s.recording->elapsed(t));
    const float w = text_size(gui, kProportional, 9.0f, clock).x;
    const ImVec2 at(r.GetCenter().x - w / 2, r.Max.y + 3);
    // The world strip keeps a layer above the drawers that follow the bar, or they would cover the clock.
    const bool layered = dl._Splitter._Count > kStripClockLayer;
    // Only a draw list split into enough layers can switch to the clock's layer, as world_strip
    // does. The switch back matters: what follows must land on the items layer again.
    if (layered) dl.ChannelsSetCurrent(kStripClockLayer);
    draw_text(gui, dl, kProportional, 9.0f, at, red, clock);
    if (layered) dl.ChannelsSetCurrent(kStripItemsLayer);
    report_item(gui, clock, ImRect(at, ImVec2(at.x + w, at.y + 9)));  // under its own text
    // Far below the chosen rate the live file is a slide show: the take's bounce renders every frame.
    if (auto slow = capture_ui::slow_recording_text(live_rate_meter(gui, s).rate(t), s.prefs.video_fps,
                                                    s.recording->take_folder().has_value())) {
      // Left of the bar, on its row; without room for the hint, the rate alone.
      const float right = snap.rect.Min.x - 8;
      float w = text_size(gui, kProportional, 9.0f, *slow).x;
      // The note is right-aligned against the bar and may grow leftward to free_from. If the full
      // text would cross that point, it is cut at the separator and measured again, since its left
      // edge depends on its width.
      if (right - w < free_from) {
        slow->resize(slow->find(capture_ui::kSlowRecordingHintSeparator));
        w = text_size(gui, kProportional, 9.0f, *slow).x;
      }
      const ImVec2 note_at(right - w, snap.rect.GetCenter().y - 4.5f);
      draw_text(gui, dl, kProportional, 9.0f, note_at, red, *slow);
      report_item(gui, *slow, ImRect(note_at, ImVec2(note_at.x + w, note_at.y + 9)));
    }
    // The clock and the pulsing dot change with time, so a running recording keeps asking for
    // frames.
    gui.request_repaint();
  }
  report_item(gui, "record_button", r);
  if (rec.hovered)
    show_tooltip(gui, recording ? "Stop \u2014 finalizes the H.264 video in the Snapshots folder"
                                : "RECORD \u2014 captures the pattern as an H.264 video (same size as SNAPSHOT)");
  // The click is handled after the drawing, so this frame still shows the state from before the
  // start or stop.
  if (rec.clicked) {
    if (recording) {
      stop_recording(s, c.engine_shared);
    } else {
      start_recording(s, gui, c.engine_shared);
    }
  }
  ImGui::SameLine(0, 2);
  const Response compact = icon_button(gui, IconKind::Compact, "COMPACT \u2014 the pattern alone, full window (Esc to leave)");
  report_item(gui, "compact_button", compact.rect);
  if (compact.clicked) {
    s.compact_mode = true;
    // The start time of the ring's reveal is set on the first entry alone; later entries leave it
    // as it is.
    if (!s.compact_entered_once) {
      s.compact_entered_once = true;
      s.ring_reveal_start = editor_seconds(s);
    }
  }
}

void world_strip(GuiContext& gui, GuiState& s, const PanelContext& c, float width, bool liquid) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // The fill must lie below the items, but its height is known only after they are laid out,
  // drawers included. The items are therefore drawn on a middle layer first, the fill is added to
  // the lowest one afterwards, and the merge puts them in order.
  dl.ChannelsSplit(kStripClockLayer + 1);
  dl.ChannelsSetCurrent(kStripItemsLayer);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + 8, start.y + 2));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(width - 16);
  // World switch row.
  const float row_left = ImGui::GetCursorScreenPos().x;
  const LeverChange change =
      lever_switch(gui, "world_switch", LeverPole{"CYMATICS", PoleGlyph::Disc, palette_colour(4)},
                   LeverPole{"LISSAJOUS", PoleGlyph::Helix, palette_colour(4)}, s.lissajous_view, false);
  // The lever reports a change only as a direction, and any other result leaves the view alone.
  // The rest of the row already reads the new view.
  if (change == LeverChange::ToLeft) s.lissajous_view = false;
  if (change == LeverChange::ToRight) s.lissajous_view = true;
  if (s.lissajous_view) {
    ImGui::SameLine(0, 10);
    conus_chip(gui, s);
  }
  // The substance can be chosen in the cymatics view only, and needs the parameters. The labels
  // highlight the liquid flag the caller passed in, so a click shows once the caller passes the
  // new value.
  if (!s.lissajous_view && c.params) {
    ImGui::SameLine(0, 10);
    const Response sand = hint_label(gui, "SAND", !liquid, palette_colour(6));
    hover_text(sand, "Real plate modes: exact Bessel frequencies, 1:1 physical spatial scale \u2014 no lens.");
    if (sand.clicked) set_choice(c, c.params->substance_type, 0);
    ImGui::SameLine();
    const Response liq = hint_label(gui, "LIQUID", liquid, palette_colour(6));
    hover_text(liq,
               "Faraday cells at audible frequencies are millimetric. A declared macro lens (log compression above "
               "~40 cycles) keeps them visible \u2014 monotonic in frequency, size and depth, but not 1:1 scale.");
    if (liq.clicked) set_choice(c, c.params->substance_type, 1);
  }
  // The capture bar at the row's right end.
  constexpr float kBarWidth = 24 + 2 + 26 + 2 + 24;
  ImGui::SameLine(0, 0);
  // The bar is 78 wide and stands at the right end of the row. If the items before it reach
  // further than that, it starts at their end and does not cover them.
  ImGui::SetCursorScreenPos(ImVec2(std::max(row_left + width - 16 - kBarWidth, ImGui::GetCursorScreenPos().x),
                                   ImGui::GetCursorScreenPos().y));
  capture_bar(gui, s, c);
  visual_drawers(gui, s, c, liquid);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so its lower edge includes whichever drawers
  // are open.
  const ImVec2 end = ImGui::GetItemRectMax();
  dl.ChannelsSetCurrent(kStripFillLayer);
  dl.AddRectFilled(start, ImVec2(start.x + width, end.y + 2), col(palette_colour(1)), 4.0f);
  dl.ChannelsMerge();
  // Moving the cursor alone does not extend the window's content in ImGui; the empty item after it
  // registers the strip's full width and lower edge.
  ImGui::SetCursorScreenPos(ImVec2(start.x, end.y + 2));
  ImGui::Dummy(ImVec2(width, 0));
}

// ---- Compact mode ----

void compact_overlays(GuiContext& gui, GuiState& s, const PanelContext& c, ImRect w) {
  compact_mode_toggle(gui, s, c, ImVec2(w.Min.x + 10, w.Min.y + 10));
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // An invalid mouse position, or one outside the window, opens none of the areas and leaves the
  // handle at the bottom.
  const bool known = ImGui::IsMousePosValid(&mouse) && w.Contains(mouse);
  const float mx = mouse.x - w.Min.x, my = mouse.y - w.Min.y;
  const float W = w.GetWidth(), H = w.GetHeight();
  // The side areas end 60 above the bottom edge and the world bar begins at 56. The 4 between
  // belong to neither, so a side area and the bar are not open together.
  if (known && mx > W - 140 && my < H - 60) compact_look_area(gui, s, c, w);
  if (known && !s.lissajous_view && mx < 140 && my < H - 60) compact_material_area(gui, s, c, w);
  if (known && my > H - 56) {
    compact_world_bar(gui, s, c, w);
  } else {
    // The capture bar's handle: the gold at 30 %, its alpha too, so the picture shows through.
    const Rgba8 k = byte_multiply(palette_colour(4), 0.3f);
    const ImVec2 centre(w.Min.x + W / 2, w.Max.y - 5);
    report_item(gui, "compact_bar_handle",
                ImRect(centre.x - 36, centre.y - 1.5f, centre.x + 36, centre.y + 1.5f));
    ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(centre.x - 36, centre.y - 1.5f),
                                                  ImVec2(centre.x + 36, centre.y + 1.5f), col(k), 2.0f);
  }
  // The canvas starts at the window's top: compact mode has no title or strip.
  ImGui::SetCursorScreenPos(w.Min);
}

// ---- Overlays ----

bool OverlayLayout::contains(ImVec2 p) const {
  const auto in = [p](const std::optional<ImRect>& r) { return r && r->Contains(p); };
  // The puck and the ruler do not fade, so they count whenever they have a rectangle. The other
  // controls count only above the alpha at which they are drawn; a missing rectangle contains no
  // point.
  if (in(puck) || in(ruler) || (nav_alpha > 0.01f && in(roll_strip))) return true;
  if (nav_alpha > 0.01f && std::any_of(nav_buttons.begin(), nav_buttons.end(), in)) return true;
  if (sand_alpha > 0.01f && (in(tool_buttons[0]) || in(tool_buttons[1]))) return true;
  if (capture_alpha > 0.01f && (in(tool_buttons[2]) || in(tool_buttons[3]))) return true;
  return false;
}

OverlayLayout overlay_layout(GuiContext& gui, GuiState& s, const ImRect& canvas, const Square& stage,
                             const Square& plate, const visual::FieldMedium& medium, unsigned shape, bool liquid,
                             bool show_geometry, bool compact) {
  // Nothing is drawn here, but the fades advance. Hit testing and drawing later work from this one
  // result, so a control is hit exactly where it appears.
  OverlayLayout l;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const bool inside = ImGui::IsMousePosValid(&mouse) && canvas.Contains(mouse);
  if (s.lissajous_view) {
    l.nav_alpha = controls_fade(gui, "qlr_liss_nav_fade", inside);
    const float x0 = stage.min.x + 16, x1 = stage.max.x - 16;
    // Compact mode raises the roll strip to 64 above the bottom edge, clear of the zone that opens
    // the world bar.
    const float bottom = canvas.Max.y - (compact ? 64.0f : 8.0f);
    l.roll_strip = ImRect(ImVec2(x0, bottom - 14), ImVec2(x1, bottom));
    for (std::size_t i = 0; i < 5; ++i) {
      // The buttons are 24 high and start 29 apart, which leaves a gap of 5; the fifth begins 126
      // below the canvas top.
      const float y = canvas.Min.y + 10 + 29.0f * static_cast<float>(i);
      l.nav_buttons[i] = ImRect(ImVec2(canvas.Max.x - 36, y), ImVec2(canvas.Max.x - 10, y + 24));
    }
    return l;
  }
  // Without focus the exciter has no place on the plate, so there is no puck. The position comes
  // from the medium, modulation included, which excitation_puck undoes when it stores a drag.
  if (medium.excite_focus > 0.001f) {
    l.puck_centre = plate_to_screen({medium.excite_x, medium.excite_y}, shape, medium.rotation, plate);
    l.puck = ImRect(ImVec2(l.puck_centre.x - 10.8f, l.puck_centre.y - 10.8f),
                    ImVec2(l.puck_centre.x + 10.8f, l.puck_centre.y + 10.8f));
  }
  if (!liquid && show_geometry) {
    const ImRect r = ruler_rect(canvas, stage, compact);
    // The ruler is 20 narrower than the stage, so a stage of 60 or less gets none.
    if (r.GetWidth() > 40) l.ruler = r;
  }
  const auto button = [&](float left_from_right) {
    // The argument is the distance from the canvas's right edge to the button's left side. At a
    // width of 26, 38 leaves a margin of 12, and steps of 32 leave gaps of 6.
    return ImRect(ImVec2(canvas.Max.x - left_from_right, canvas.Min.y + 10),
                  ImVec2(canvas.Max.x - left_from_right + 26, canvas.Min.y + 34));
  };
  if (!liquid) {
    l.sand_alpha = controls_fade(gui, "qlr_sand_tools_fade", inside);
    l.tool_buttons[0] = button(38);
    l.tool_buttons[1] = button(70);
  }
  if (compact) {
    l.capture_alpha = controls_fade(gui, "qlr_capture_tools_fade", inside);
    // A liquid has no sand tools, so the capture buttons move into their places at 38 and 70. On a
    // plate they continue the row at 102 and 134.
    const float rec = liquid ? 38.0f : 102.0f;
    l.tool_buttons[2] = button(rec);
    l.tool_buttons[3] = button(rec + 32);
  }
  return l;
}

Response sense_canvas(ImGuiID id, const ImRect& canvas, const OverlayLayout& overlays) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // A drag that began on the canvas stays with it: the overlays are consulted only while the
  // canvas is not active, so crossing a button does not break off the drag.
  const bool active = g.ActiveId == id;
  if (!active && overlays.contains(ImGui::GetIO().MousePos)) {
    // The overlay under the pointer takes it; the canvas is only laid out.
    ImGui::ItemAdd(canvas, id);
    // The response carries the ID and the rectangle but no hover, click or drag, so the caller
    // treats the canvas as untouched while an overlay has the pointer.
    Response r;
    r.id = id;
    r.rect = canvas;
    return r;
  }
  // Any button drags the canvas: the camera orbits and the plate turns under each of them.
  return sense_rect_any_button(id, canvas);
}

void canvas_overlays(GuiContext& gui, GuiState& s, const PanelContext& c, const OverlayFrame& f,
                     const OverlayLayout& l, visual::GpuRendererSlot* slot) {
  // The ruler comes first and the puck second, so the puck is painted over the ruler where they
  // meet. The readout follows last and appears in both views.
  if (!s.lissajous_view && l.ruler && c.params) modal_ruler(gui, s, c, f, *l.ruler);
  if (!s.lissajous_view) excitation_puck(gui, c, f, l);
  if (s.lissajous_view) {
    navigator(gui, s, l);
  } else {
    tool_buttons(gui, s, c, f, l, slot);
  }
  readout(gui, s, c, f);
}

// ---- Captures ----

void run_captures(GuiContext& gui, GuiState& s, const PanelContext& c, VisualCoreState& core, double now,
                  visual::GpuRendererSlot* slot) {
  // A timed snapshot becomes an ordinary request once its time has come, and is served by the
  // block below in the same call. Until then repaints are requested, because the clock is checked
  // only when a frame runs.
  if (s.auto_snapshot_at) {
    if (now >= *s.auto_snapshot_at) {
      s.auto_snapshot_at.reset();
      s.snapshot_now = true;
    } else {
      gui.request_repaint();
    }
  }
  if (s.snapshot_now) {
    // The request is cleared before it is served, so one click gives one snapshot. Several buttons
    // that set it in the same frame also lead to a single picture.
    s.snapshot_now = false;
    capture_ui::take_snapshot({.pixels = core.image,
                               .history = core.history,
                               .view_projection = core.view_projection,
                               .uniforms = core.field,
                               .look = core.look,
                               .lissajous = s.lissajous_view,
                               .trace_length = core.trace_length},
                              s.prefs.photo_size, slot);
  }
  // A start-up recording runs until its frames reach the asked seconds. One that cannot start has said
  // why once and is not tried again in the next frames.
  if (s.auto_record_secs && !s.recording) {
    start_recording(s, gui, c.engine_shared);
    if (!s.recording) s.auto_record_secs.reset();
  }
  // This is a separate test and not an else branch: a recording started just above receives the
  // current picture as its first frame.
  if (s.recording) {
    capture::SubmittedFrame frame;
    // The frame only points at the picture and the look held in core, so both must stay unchanged
    // during submit_frame. The row pitch of 512 × 4 = 2048 bytes means rows without padding.
    frame.pixels = core.image.data();
    frame.row_pitch = LIVE_SIDE * 4;
    frame.now = gui.time();
    frame.look = &core.look;
    frame.record.view_projection = core.view_projection;
    frame.record.lissajous = s.lissajous_view;
    frame.record.trace_length = core.trace_length;
    // The uniforms are copied as raw bytes. The assertion stops the build if their size and the
    // record's size drift apart, which would otherwise cut the copy short or read past the end.
    static_assert(sizeof(core.field) == capture::kFieldBytes);
    std::memcpy(frame.record.field.data(), &core.field, capture::kFieldBytes);
    const capture::SubmitOutcome sent = s.recording->submit_frame(frame);
    // Only frames reported as sent count toward the live rate, so the slow-recording note reflects
    // what reaches the file and not how often the window is drawn.
    if (sent == capture::SubmitOutcome::Sent) live_rate_meter(gui, s).frame(gui.time());
    const bool due = s.auto_record_secs && s.recording->elapsed(gui.time()) >= *s.auto_record_secs;
    // The wish is cleared before the recording is stopped. Left set, it would make the start-up
    // branch above begin another recording in the next call.
    if (due) s.auto_record_secs.reset();
    if (sent == capture::SubmitOutcome::Ended || due) stop_recording(s, c.engine_shared);
    // A recording draws every frame, even while the window is out of sight; a stop here (the encoder
    // ended, or the set time is up) leaves its report for the status line, which the next frame shows.
    gui.request_repaint();
    gui.request_unseen_passes();
  }
  run_saved_followups(s, c, core, true);
}

void run_saved_followups(GuiState& s, const PanelContext&, VisualCoreState& core, bool has_image) {
  // This reports the thumbnail of an earlier job that has finished meanwhile; a job started
  // further down is seen in a later call.
  if (const auto stored = stored_thumbnail_slot().take()) preset_file_rewritten(s.library, *stored);
  // take() empties the slot, so each save is handled once. A new save then replaces the pending
  // thumbnail path, or clears it when thumbnails are switched off.
  const auto saved = saved_preset_path().take();
  if (saved) {
    // The status follows the save at once; the thumbnail waits for a picture.
    core.thumbnail_pending = s.prefs.preset_thumbnails ? std::optional(*saved) : std::nullopt;
  }
  // The thumbnail waits over as many calls as needed for a complete picture of 512 × 512 × 4 =
  // 1048576 bytes. An empty or partial image leaves the path pending.
  if (core.thumbnail_pending && has_image && core.image.size() == LIVE_SIDE * LIVE_SIDE * 4) {
    // The image is passed by value, so the worker reduces its own copy while the next frames
    // overwrite core.image.
    start_png_save_job(core.image, LIVE_SIDE, *core.thumbnail_pending);
    core.thumbnail_pending.reset();
  }
  // The path is moved away here, so this must stay behind the copy into thumbnail_pending above.
  if (saved) adopt_saved_preset(s, std::move(*saved));
}

}  // namespace qlr::canvas
