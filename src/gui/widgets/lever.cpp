/*
 * Draws the two-pole lever and the oscillator power button, both by hand on the window's draw
 * list. Each takes its state from the caller, eases a stored value from 0 to 1 toward it and
 * derives the picture from that value. A click is only reported, so the picture starts to change
 * once the caller passes in the new state. Glyphs are plain strokes and fills around a centre
 * point.
 */
#include "gui/widgets/lever.hpp"

#include <cmath>
#include <numbers>

#include "common/numeric.hpp"
#include "gui/widgets/animation.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/text.hpp"

namespace qlr {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kLabelText = 9.5f;
constexpr float kLeverSeconds = 0.16f, kPowerSeconds = 0.25f;
constexpr Rgba8 kHandleGloss{90, 90, 90, 26};

// Ease-out curve with overshoot: 0 at u = 0, a peak of about 1.1 near u = 0.58, then back to 1 at
// u = 1.
float back(float u) {
  const float v = u - 1;
  return 1 + 2.70158f * v * v * v + 1.70158f * v * v;
}

// The salt seeds the hash, so a lever and a power button with the same id animate separately.
// ImGui's id stack is not mixed in here, so two levers given the same id string would share one
// animation.
std::string anim_key(std::string_view salt, const char* id) {
  return temp_key(ImHashStr(id, 0, ImHashStr(salt.data(), salt.size())), "anim");
}

void polyline(ImDrawList& dl, const ImVec2* pts, int n, Rgba8 c, float width) {
  dl.AddPolyline(pts, n, c.packed(), ImDrawFlags_None, width);
}

}  // namespace

// Leftward motion mirrors the curve, so the overshoot falls beyond the pole being approached. At t
// = 0.5 the offset is about 1.09 going right and about -0.09 going left. The ends return t itself,
// so a resting handle sits exactly on its pole.
float lever_offset(float t, bool toward_right) {
  if (t <= 0 || t >= 1) return t;
  return toward_right ? back(t) : 1 - back(1 - t);
}

// Two halves of label + 32 and a 3-point margin at each end: a 40-point label gives 2 × 72 + 6 =
// 150. lever_switch computes the same half width for its handle, so the two must change together.
ImVec2 lever_size(float wider_label) { return ImVec2(2 * (wider_label + 32) + 6, 22); }

// A pointer exactly on the centre counts as left. The lock blocks only the move to the right; a
// lever already there can still go left.
LeverChange lever_click(bool state, bool right_locked, std::optional<float> pointer_x, float centre_x) {
  const bool want_right = pointer_x ? *pointer_x > centre_x : !state;
  if (want_right == state) return LeverChange::Unchanged;
  if (want_right && right_locked) return LeverChange::Unchanged;
  return want_right ? LeverChange::ToRight : LeverChange::ToLeft;
}

void paint_lever_slot(ImDrawList& dl, float x, float y, PoleGlyph glyph, Rgba8 colour) {
  const ImU32 c = colour.packed();
  // Switching on the raw byte lets 3 and values without an enumerator both reach the default
  // branch.
  switch (static_cast<uint8_t>(glyph)) {
    case 0:  // Keys
      for (const float left : {x - 5, x - 1, x + 3}) {
        stroke_rect(dl, ImRect(left, y - 4, left + 3.2f, y + 4), c, 1.0f, 1.0f, StrokeKind::Middle);
      }
      break;
    case 1:  // Fork
      dl.AddLine(ImVec2(x - 3, y - 5), ImVec2(x - 3, y), c, 1.0f);
      dl.AddLine(ImVec2(x + 3, y - 5), ImVec2(x + 3, y), c, 1.0f);
      dl.AddLine(ImVec2(x - 3, y), ImVec2(x + 3, y), c, 1.0f);
      dl.AddLine(ImVec2(x, y), ImVec2(x, y + 5), c, 1.0f);
      break;
    case 2: {  // Globe
      dl.AddCircle(ImVec2(x, y), 5, c, 32, 1.0f);
      dl.AddLine(ImVec2(x - 5, y), ImVec2(x + 5, y), c, 1.0f);
      // The meridian is an ellipse 4 wide and 10 high; points 0 and 12 coincide, which closes the
      // open polyline.
      ImVec2 pts[13];
      for (int k = 0; k <= 12; ++k) {
        const float th = 2 * kPi * static_cast<float>(k) / 12;
        pts[k] = ImVec2(x + 2 * std::sin(th), y - 5 * std::cos(th));
      }
      polyline(dl, pts, 13, colour, 1.0f);
      break;
    }
    case 4: {  // Disc
      dl.AddCircle(ImVec2(x, y), 5.5f, c, 32, 1.0f);
      // The angle runs from -90 to 90 degrees, so the fill covers the right half and its straight
      // edge passes through the centre.
      ImVec2 pts[13];
      for (int k = 0; k <= 12; ++k) {
        const float ph = kPi * static_cast<float>(k) / 12 - kPi / 2;
        pts[k] = ImVec2(x + 4 * std::cos(ph), y + 4 * std::sin(ph));
      }
      dl.AddConvexPolyFilled(pts, 13, c);
      break;
    }
    case 5: {  // Diamond
      const ImVec2 pts[4] = {ImVec2(x, y - 5.5f), ImVec2(x + 5.5f, y), ImVec2(x, y + 5.5f), ImVec2(x - 5.5f, y)};
      dl.AddPolyline(pts, 4, c, ImDrawFlags_Closed, 1.0f);
      dl.AddLine(ImVec2(x - 5.5f, y), ImVec2(x + 5.5f, y), c, 0.6f);
      dl.AddLine(ImVec2(x, y - 5.5f), ImVec2(x, y + 5.5f), c, 0.6f);
      break;
    }
    default: {  // Helix, and every value above 5
      // Two mirrored sine strands run down 12 points, one point per step. At k = 3 the sine is 1
      // and they stand 3.4 points to either side of x.
      ImVec2 left[13], right[13];
      for (int k = 0; k <= 12; ++k) {
        const float s = std::sin(2 * kPi * static_cast<float>(k) / 12);
        const float yk = y - 6 + static_cast<float>(k);
        left[k] = ImVec2(x + 3.4f * s, yk);
        right[k] = ImVec2(x - 3.4f * s, yk);
      }
      polyline(dl, left, 13, colour, 1.0f);
      polyline(dl, right, 13, colour, 1.0f);
      const ImU32 rung = linear_multiply(colour, 0.8f).packed();
      for (const int k : {2, 6, 10}) dl.AddLine(left[k], right[k], rung, 0.8f);
      break;
    }
  }
}

LeverChange lever_switch(GuiContext& gui, const char* id, const LeverPole& left, const LeverPole& right, bool state,
                         bool right_locked) {
  const float wl = text_size(gui, kProportional, kLabelText, left.label).x;
  const float wr = text_size(gui, kProportional, kLabelText, right.label).x;
  const float wide = std::max(wl, wr);
  const float w = wide + 32;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 size = lever_size(wide);
  const ImRect rect(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + size.x, window->DC.CursorPos.y + size.y));
  ImGui::ItemSize(size);
  ImGui::PushID(id);
  const Response r = sense_rect(ImGui::GetID("lever"), rect);
  ImGui::PopID();
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const float x0 = rect.Min.x, y0 = rect.Min.y, ym = rect.GetCenter().y;

  ImDrawList& dl = *window->DrawList;
  dl.AddRectFilled(rect.Min, rect.Max, linear_multiply(palette_colour(2), 0.85f).packed(), 5);
  stroke_rect(dl, rect, linear_multiply(palette_colour(4), 0.3f).packed(), 5, 1.0f, StrokeKind::Inside);

  const float t = animate_value(gui, anim_key("lever", id), state ? 1.0f : 0.0f, kLeverSeconds);
  // The direction comes from the state, which is also the animation's target, so the overshoot
  // matches the way the handle is moving.
  const float e = lever_offset(t, state);
  const Rgba8 pole = state ? right.colour : left.colour;
  // e = 0 puts the handle 3 points from the left edge and e = 1 shifts it by one half width,
  // leaving 3 points on the right.
  const ImRect handle(ImVec2(x0 + 3 + e * w, y0 + 3), ImVec2(x0 + 3 + e * w + w, y0 + 19));
  dl.AddRectFilled(handle.Min, handle.Max, pole.packed(), 4);
  dl.AddRectFilled(handle.Min, ImVec2(handle.Max.x, handle.Min.y + 7.2f), kHandleGloss.packed(), 4,
                   ImDrawFlags_RoundCornersTop);
  stroke_rect(dl, handle, linear_multiply(pole, 1.15f).packed(), 4, 1.0f, StrokeKind::Inside);

  const LeverPole* poles[2] = {&left, &right};
  for (int i = 0; i < 2; ++i) {
    const bool chosen = (i == 1) == state;
    // Label colours follow the state at once, while the handle is still sliding.
    Rgba8 colour = chosen ? kOnAccentText : palette_colour(14);
    if (i == 1 && right_locked && !state) colour = linear_multiply(palette_colour(14), 0.5f);
    const float xi = x0 + 3 + static_cast<float>(i) * w;
    const float tw = i == 0 ? wl : wr;
    // Glyph and label are centred as one group, with 18 points set aside for the glyph. With w =
    // 72 and tw = 40 the group starts 7 points into the half, the glyph's centre is at 14 and the
    // text begins at 25.
    const float g = xi + w / 2 - (tw + 18) / 2;
    paint_lever_slot(dl, g + 7, ym, poles[i]->glyph, colour);
    const ImVec2 ts = text_size(gui, kProportional, kLabelText, poles[i]->label);
    draw_text(gui, dl, kProportional, kLabelText, ImVec2(g + 18, ym - ts.y / 2), colour, poles[i]->label);
  }
  // A small padlock near the right end, shown only while the lock actually prevents a move.
  if (right_locked && !state) {
    const ImU32 c = palette_colour(14).packed();
    const float cx = x0 + 3 + 2 * w - 8;
    stroke_rect(dl, ImRect(cx - 2.5f, y0 + 5, cx + 2.5f, y0 + 9), c, 1.0f, 0.9f, StrokeKind::Middle);
    dl.AddLine(ImVec2(cx - 1.6f, y0 + 5), ImVec2(cx - 1.6f, y0 + 3.6f), c, 0.9f);
    dl.AddLine(ImVec2(cx + 1.6f, y0 + 5), ImVec2(cx + 1.6f, y0 + 3.6f), c, 0.9f);
    dl.AddLine(ImVec2(cx - 1.6f, y0 + 3.6f), ImVec2(cx + 1.6f, y0 + 3.6f), c, 0.9f);
  }
  if (!r.clicked) return LeverChange::Unchanged;
  std::optional<float> px;
  if (r.interact_pointer) px = r.interact_pointer->x;
  return lever_click(state, right_locked, px, rect.GetCenter().x);
}

Response osc_power_button(GuiContext& gui, const char* id, bool on) {
  ImGui::PushID(id);
  Response r = allocate_response("power_btn", ImVec2(30, 26));
  ImGui::PopID();
  const ImVec2 c = r.rect.GetCenter();
  const float t = animate_value(gui, anim_key("power_btn", id), on ? 1.0f : 0.0f, kPowerSeconds);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddCircleFilled(c, 11, palette_colour(0).packed(), 40);
  dl.AddCircle(c, 11, (r.hovered ? linear_multiply(palette_colour(4), 0.6f) : palette_colour(15)).packed(), 40, 1.0f);
  // Once the fade-out is nearly done the halo is skipped, and with it the repaint request, so a
  // dark button asks for no halo frames.
  if (t > 0.01f) {
    // The pulse factor swings between 0.7 and 1.0.
    const float p = 0.85f + 0.15f * std::sin(2.1f * static_cast<float>(gui.time()));
    // Rings at radii 10, 12.2 and 14.4 with strengths 0.3, 0.21 and 0.12, each scaled by the fade
    // and the pulse.
    for (int k = 0; k < 3; ++k) {
      const float a = (0.3f - 0.09f * static_cast<float>(k)) * t * p;
      dl.AddCircle(c, 10 + 2.2f * static_cast<float>(k), linear_multiply(palette_colour(7), a).packed(), 40, 1.2f);
    }
    gui.request_repaint_after(POWER_HALO_FRAME_SECONDS);
  }
  const Rgba8 off = palette_colour(6), lit = palette_colour(7);
  // Linear blend per channel: from 100 to 200 at t = 0.25 gives 125. The narrowing to a byte
  // relies on t staying within 0..1.
  const auto mix = [t](uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(saturating_cast<int>(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t));
  };
  const Rgba8 symbol{mix(off.r, lit.r), mix(off.g, lit.g), mix(off.b, lit.b), 255};
  // The arc spans -55 to 235 degrees. With y pointing down, the 70-degree gap is centred at the
  // top, where the vertical stroke goes; 40 segments need 41 points.
  ImVec2 arc[41];
  for (int k = 0; k <= 40; ++k) {
    const float a = (-55.0f + static_cast<float>(k) * 290.0f / 40.0f) * kPi / 180.0f;
    arc[k] = ImVec2(c.x + 6 * std::cos(a), c.y + 6 * std::sin(a));
  }
  polyline(dl, arc, 41, symbol, 1.6f);
  dl.AddLine(ImVec2(c.x, c.y - 7.5f), ImVec2(c.x, c.y - 1), symbol.packed(), 1.6f);
  hover_text(r, on ? "Oscillator ON" : "Oscillator OFF");
  return r;
}

}  // namespace qlr
