/*
 * Draws a rotary knob with a label and a numeric field, and edits a caller's float in place. Input
 * runs first (double click, then drag), so the face, rim and readout painted afterwards already
 * show the new value; an edit in the readout shows on the face in a later frame. During a drag the
 * running value lives in the editor's temporary store under the knob's id. The two wrappers copy a
 * parameter into a local float, run the knob on it and write a change back as one gesture.
 */
#include "gui/widgets/strip_knob.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/images.hpp"
#include "gui/widgets/value_knob.hpp"

namespace qlr {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// 41 points bound 40 segments, which is why value_arc_points scales by 40; the two must change
// together.
constexpr int kTrackPoints = 41;
// With y pointing down this runs clockwise from 126° at the lower left over 288°. The rim's
// default tick and distance arc use rim_angle's separate 270° scale.
constexpr float kTrackStart = 0.7f * kPi, kTrackSweep = 1.6f * kPi;
constexpr float kReadoutHeight = 15;
constexpr float kEpsilon = 1.1920929e-7f;

ImVec2 on_circle(ImVec2 c, float r, float a) { return ImVec2(c.x + r * std::cos(a), c.y + r * std::sin(a)); }

}  // namespace

ImVec2 strip_knob_size(float s) { return ImVec2(2 * s + 12, 2 * s + 30); }

uint32_t strip_frame_index(float tc, uint32_t frames) {
  // Also keeps frames - 1 below from wrapping around when frames is 0.
  if (frames <= 1) return 0;
  const float t = safe_clamp(tc, 0.0f, 1.0f);
  // Rounds to the nearest frame, so the last frame is reached at 1: of 128 frames, 0.5 gives 63.5
  // and shows frame 64.
  return static_cast<uint32_t>(saturating_cast<int64_t>(std::round(t * static_cast<float>(frames - 1))));
}

uint8_t strip_knob_decimals(float min, float max) {
  const float span = max - min;
  if (span <= 2) return 2;
  if (span <= 50) return 1;
  return 0;
}

// Right and up both raise the value, and 200 points cover the range at factor 1. For 0 to 10, a
// step of dx 4 and dy -6 adds 10 * 0.05 = 0.5. As the result is clamped, a drag past an end stores
// no excess and turning back acts at once.
float strip_knob_drag(float acc, float min, float max, float factor, float dx, float dy) {
  const float step = (max - min) / 200.0f * factor;
  return safe_clamp(acc + (dx - dy) * step, min, max);
}

// Only the top is capped, at the 45° that u = 1 gives anyway; callers must keep u from going below
// 0.
float rim_angle(float u) {
  if (u > 1) return kPi / 4;
  return (270.0f * u - 225.0f) * kPi / 180.0f;
}

// Counts points from the start of the track: 0.5 gives 20 segments, hence 21 points. Fewer than
// two whole segments draw nothing.
int value_arc_points(float tc) {
  const int k = saturating_cast<int>(std::floor(safe_clamp(tc, 0.0f, 1.0f) * 40.0f));
  return k >= 2 ? k + 1 : 0;
}

Response strip_knob(GuiContext& gui, std::string_view label, float& value, float min, float max, Rgba8 tint,
                    const StripKnobOptions& o) {
  const float s = o.radius;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 size = strip_knob_size(s);
  const ImRect area(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + size.x, window->DC.CursorPos.y + size.y));
  ImGui::ItemSize(size);
  // The label is the knob's identity, so two knobs with the same label need different enclosing
  // ids, or they would share input and drag state.
  ImGui::PushID(label.data(), label.data() + label.size());
  const ImGuiID id = ImGui::GetID("strip_knob");
  // The readout field sits over the bottom of the area and takes its own input.
  Response r = sense_rect(id, ImRect(area.Min, ImVec2(area.Max.x, area.Max.y - kReadoutHeight)));
  // Callers get the whole area as the rectangle, though hover, clicks and drags were sensed above
  // the readout only.
  r.rect = area;
  const ImVec2 c(area.GetCenter().x, area.Min.y + s + 1);

  // A double click on a knob already at its default reports no change, so the wrappers send no
  // gesture for it.
  if (r.double_clicked && o.default_value && std::fabs(value - *o.default_value) > kEpsilon) {
    value = safe_clamp(*o.default_value, min, max);
    r.changed = true;
  }
  // The drag adds up in a stored value of its own because the wrappers reload value from the
  // parameter each frame; if the parameter rounded what it was given, small steps would otherwise
  // be lost.
  const std::string acc_key = temp_key(id, "knob_acc");
  if (r.drag_started) gui.insert_temp(acc_key, value);
  const Modifiers held = held_modifiers();
  // Holding Alt pauses the drag: the stored value stays and the drag goes on from it once Alt is
  // released.
  if (r.dragged && !held.alt) {
    const float acc = gui.get_temp<float>(acc_key).value_or(value);
    const float v = strip_knob_drag(acc, min, max, drag_factor(held), r.drag_delta.x, r.drag_delta.y);
    gui.insert_temp(acc_key, v);
    value = v;
    r.changed = true;
  }
  if (r.drag_stopped) gui.remove_temp(acc_key);
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  const bool hot = r.hot();
  const Rgba8 arc_tint = hot ? linear_multiply(tint, 1.3f) : tint;

  ImDrawList& dl = *window->DrawList;
  // Needs max different from min, as the range is the divisor here and for the default's fraction
  // below.
  const float t = (value - min) / (max - min);
  const float tc = safe_clamp(t, 0.0f, 1.0f);
  const char* tex_key = o.master ? "knob_strip_tex_mb" : "knob_strip_tex";
  const char* layout_key = o.master ? "knob_strip_layout_mb" : "knob_strip_layout";
  const void* const* texture = gui.temp_ptr<void*>(tex_key);
  const StripLayoutEntry* layout = gui.temp_ptr<StripLayoutEntry>(layout_key);
  // The strip is used only once both its texture and its layout are stored; until then the vector
  // face is drawn.
  if (texture && layout) {
    // At least one frame, as n divides the texture coordinates below. With 4 frames, frame 2
    // covers 0.5 to 0.75 along the strip.
    const uint32_t n = std::max<uint32_t>(layout->frames, 1);
    const uint32_t f = strip_frame_index(tc, n);
    const float a = static_cast<float>(f) / static_cast<float>(n), b = static_cast<float>(f + 1) / static_cast<float>(n);
    const ImVec2 uv0 = layout->horizontal ? ImVec2(a, 0) : ImVec2(0, a);
    const ImVec2 uv1 = layout->horizontal ? ImVec2(b, 1) : ImVec2(1, b);
    // The image reaches past the face radius: at s = 16 half its side is 19 points.
    const float half = 2.375f * s / 2;
    dl.AddImage(const_cast<void*>(*texture), ImVec2(c.x - half, c.y - half), ImVec2(c.x + half, c.y + half), uv0, uv1);
    if (hot) dl.AddCircle(c, s + 2.5f, linear_multiply(arc_tint, 0.8f).packed(), 48, 1.0f);
  } else {
    dl.AddCircleFilled(c, s, palette_colour(2).packed(), 48);
    dl.AddCircle(c, s, palette_colour(15).packed(), 48, 1.0f);
    ImVec2 track[kTrackPoints];
    for (int i = 0; i < kTrackPoints; ++i) {
      track[i] = on_circle(c, s - 3, kTrackStart + (static_cast<float>(i) / 40.0f) * kTrackSweep);
    }
    dl.AddPolyline(track, kTrackPoints, palette_colour(15).packed(), ImDrawFlags_None, 3.0f);
    if (const int k = value_arc_points(tc); k > 0) dl.AddPolyline(track, k, arc_tint.packed(), ImDrawFlags_None, 3.0f);
    const float pa = kTrackStart + kTrackSweep * tc;
    dl.AddLine(on_circle(c, 0.4f * s, pa), on_circle(c, s - 2, pa), palette_colour(13).packed(), 2.0f);
  }

  if (o.default_value) {
    // Floored at 0 here because rim_angle limits only the upper end.
    const float ud = nan_max((*o.default_value - min) / (max - min), 0.0f);
    const float uv = nan_max(t, 0.0f);
    const float ad = rim_angle(ud), av = rim_angle(uv);
    dl.AddLine(on_circle(c, s + 1.5f, ad), on_circle(c, s + 4, ad), linear_multiply(palette_colour(6), 0.55f).packed(), 1.0f);
    if (std::fabs(av - ad) > 0.02f) {
      const float lo = std::min(av, ad), hi = std::max(av, ad);
      // One segment per 0.12 radians: the full 270° (4.71) needs 40. The cap of 48 keeps the n + 1
      // points within the 49-element array.
      const int n = safe_clamp(saturating_cast<int>(std::ceil((hi - lo) / 0.12f)), 2, 48);
      ImVec2 arc[49];
      for (int i = 0; i <= n; ++i) arc[i] = on_circle(c, s + 3, lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(n));
      dl.AddPolyline(arc, n + 1, linear_multiply(palette_colour(5), 0.75f).packed(), ImDrawFlags_None, 1.6f);
    }
  }

  const float label_size = safe_clamp(0.53f * s, 6.5f, 8.5f);
  const ImVec2 lt = text_size(gui, kProportional, label_size, label);
  // The label's bottom edge sits at 2s + 13, two points above the readout, which starts at 2s +
  // 15.
  draw_text(gui, dl, kProportional, label_size, ImVec2(c.x - lt.x / 2, area.Min.y + 2 * s + 13 - lt.y),
            palette_colour(r.hovered ? 13 : 14), label);

  const uint8_t d = o.decimals ? *o.decimals : strip_knob_decimals(min, max);
  // The toolkit writes the readout with this format (the frame runs in the C numbers); its length
  // decides the readout's size.
  char format_text[8];
  const char* format = (BufferText(format_text) << "%." << static_cast<unsigned>(d) << "f").c_str();
  const std::size_t len = fixed_text(static_cast<double>(value), d).size();
  // A long number gets room on both sides and a smaller font: "-12000.00" has 9 characters, so the
  // field grows by 3 points each way and the text drops to size 8.
  const float p = len >= 9 ? 3.0f : 0.0f;
  const ImRect strip(ImVec2(area.Min.x - p, area.Max.y - kReadoutHeight), ImVec2(area.Max.x + p, area.Max.y));
  // The readout moves the layout cursor back over area, which is already accounted for; restoring
  // the mark lets the next widget follow the knob and not the readout.
  const LayoutMark after;
  ImGui::SetCursorScreenPos(strip.Min);
  push_font(gui, kProportional, len > 6 ? 8.0f : 9.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(1, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(palette_colour(14)));
  ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.5f, 0.5f));
  ImGui::SetNextItemWidth(strip.GetWidth());
  float edited = value;
  // A drag of about 300 points crosses the range; the floor keeps very narrow ranges from getting
  // a speed near 0.
  const float speed = std::max((max - min) / 300.0f, 0.001f);
  if (ImGui::DragFloat("##readout", &edited, speed, min, max, format, ImGuiSliderFlags_AlwaysClamp) && edited != value) {
    value = safe_clamp(edited, min, max);
    r.changed = true;
  }
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  ImGui::PopFont();
  after.restore();
  ImGui::PopID();
  return r;
}

// Works in plain units on a local copy; the parameter itself changes only through the gesture,
// after conversion to its normalized value.
Response fx_knob(GuiContext& gui, std::string_view label, framework::FloatParam& param, float min, float max,
                 framework::ParamGestures& gestures, Rgba8 tint) {
  float value = param.unmodulated_value();
  const Response r = strip_knob(gui, label, value, min, max, tint, {.default_value = param.default_value(), .decimals = std::nullopt});
  if (r.changed) gestures.set_in_one_gesture(param, param.preview_normalized(value));
  return r;
}

Response master_knob(GuiContext& gui, std::string_view label, framework::FloatParam& param,
                     framework::ParamGestures& gestures, Rgba8 tint) {
  float value = param.unmodulated_normalized();
  const Response r = strip_knob(gui, label, value, 0.0f, 1.0f, tint,
                                {.default_value = param.default_normalized(), .radius = 12.5f, .master = true, .decimals = std::nullopt});
  if (r.changed) gestures.set_in_one_gesture(param, value);
  return r;
}

}  // namespace qlr
