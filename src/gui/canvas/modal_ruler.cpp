/*
 * Draws the plate's resonances as a frequency ruler and lets a click tune or release an
 * oscillator. modal_ruler lists the modes of the frame's medium, takes the axis from the lowest
 * one, and then paints ticks, glow, partials, the oscillator's pin and the hover label over each
 * other. Frequencies become positions through RulerAxis::x alone, so a partial that meets a mode
 * stands exactly on its tick. The mode list is rebuilt on each call, and without modes nothing is
 * drawn or sensed.
 */
#include "gui/canvas/modal_ruler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "common/numeric.hpp"
#include "engine/quick_change.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/font_families.hpp"
#include "gui/widgets/osc_edit.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "visual/core/free_modes.hpp"
#include "visual/core/plate_model.hpp"

namespace qlr::canvas {

namespace {
ImU32 col(Rgba8 c) { return c.packed(); }
Rgba8 slot_dim(int slot, float k) { return linear_multiply(palette_colour(slot), k); }
}  // namespace

std::vector<RulerMode> ruler_modes(const visual::FieldMedium& medium) {
  std::vector<RulerMode> out;
  const auto add = [&](std::uint32_t m, std::uint32_t n) {
    const float f = visual::bessel_mode_frequency(medium, m, n);
    // Modes without a usable frequency are dropped here, so the sort and the logarithms further on
    // get finite values.
    if (std::isfinite(f) && f > 15.0f) out.push_back({f, m, n});
  };
  const unsigned shape = medium.plate_shape;
  if (shape == 1 || shape == 2) {
    for (std::uint32_t m = 0; m <= 13; ++m)
      for (std::uint32_t n = 0; n <= 13; ++n) {
        // With both indices 0 the wavenumber is 0, so there is no vibration to mark.
        if (m == 0 && n == 0) continue;
        // With equal sides, (2,5) and (5,2) have the same wavenumber and would put two ticks in
        // one place. Shape 2 has unequal sides and keeps both.
        if (shape == 1 && n < m) continue;
        add(m, n);
      }
  } else {
    for (std::uint32_t m = 0; m <= 12; ++m) {
      if (shape == 4 && m % 3 != 0) continue;
      for (std::uint32_t n = 1; n <= 13; ++n) add(m, n);
    }
  }
  // The callers rely on the ascending order: the first entry sets the axis, and the tick spacing
  // compares neighbours.
  std::stable_sort(out.begin(), out.end(), [](const RulerMode& a, const RulerMode& b) { return a.freq < b.freq; });
  return out;
}

RulerAxis ruler_axis(float f0) noexcept {
  RulerAxis a;
  a.lo = std::max(0.8f * f0, 15.0f);
  // A lowest mode of 100 Hz gives 80 to 2400. For 5000 Hz, low is 4000 and the 14000 cap yields to
  // 4 × low, so the axis ends at 16000.
  a.hi = std::max(std::min(24.0f * f0, 14000.0f), 4.0f * a.lo);
  return a;
}

float RulerAxis::x(float f, float left, float width) const noexcept {
  const float span = std::max(std::log(hi) - std::log(lo), 0.001f);
  // Equal ratios take equal widths: on an axis from 80 to 2400, about 438 Hz falls in the middle.
  // Frequencies outside the axis land on its ends, which is why the callers filter by lo and hi
  // before they draw.
  return left + width * safe_clamp((std::log(std::max(f, 1.0f)) - std::log(lo)) / span, 0.0f, 1.0f);
}

std::optional<std::size_t> nearest_mode(const std::vector<RulerMode>& modes, const RulerAxis& axis, float left,
                                        float width, float px) noexcept {
  std::optional<std::size_t> best;
  float best_d = 0.0f;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    const float f = modes[i].freq;
    // Without this test, modes beyond the axis would be clamped to its ends and could be picked
    // there.
    if (f < axis.lo || f > axis.hi) continue;
    const float d = std::fabs(axis.x(f, left, width) - px);
    if (!best || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

ImRect ruler_rect(const ImRect& canvas, const Square& stage, bool compact) noexcept {
  const float d = compact ? 56.0f : 2.0f;
  // The ruler reaches 30 below the stage unless the canvas ends sooner. Compact mode leaves 56
  // free at the bottom, the zone in which compact_overlays shows its world bar.
  const float bottom = std::min(stage.max.y + 30.0f, canvas.Max.y - d);
  return ImRect(ImVec2(stage.min.x + 10, bottom - 26), ImVec2(stage.max.x - 10, bottom));
}

void modal_ruler(GuiContext& gui, GuiState& s, const PanelContext& c, const OverlayFrame& f, const ImRect& R) {
  const std::vector<RulerMode> modes = ruler_modes(f.medium);
  if (modes.empty()) return;
  const RulerAxis axis = ruler_axis(modes.front().freq);
  const float left = R.Min.x, width = R.GetWidth();
  const float yb = R.Max.y - 3;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(R.Min, R.Max, IM_COL32(0, 0, 0, 170), 3.0f);
  dl.AddRect(R.Min, R.Max, col(slot_dim(4, 0.28f)), 3.0f, 0, 1.0f);
  dl.AddLine(ImVec2(R.Min.x, yb), ImVec2(R.Max.x, yb), col(slot_dim(4, 0.5f)), 1.0f);

  const Response resp = sense_rect(ImGui::GetID("modal_ruler"), R);
  report_item(gui, "modal_ruler", R);
  std::optional<float> px;
  if (resp.hovered) px = ImGui::GetIO().MousePos.x;

  const float H = std::max(R.GetHeight() - 9.0f, 2.0f);
  std::optional<float> x_last;
  for (const RulerMode& m : modes) {
    if (m.freq < axis.lo || m.freq > axis.hi) continue;
    const float x = axis.x(m.freq, left, width);
    // Ticks closer than 2 pixels to the last one drawn are left out, which thins the crowded upper
    // end. They can still be hovered, because nearest_mode searches the whole list.
    if (x_last && std::fabs(x - *x_last) < 2.0f) continue;
    x_last = x;
    const float order = static_cast<float>(m.m + m.n);
    // Simple modes stand out: order 1 gets a strength of about 0.70 and a height of H / 1.35,
    // order 10 about 0.27 and H / 4.5.
    const float a = safe_clamp(0.85f / (1.0f + 0.22f * order), 0.22f, 0.95f);
    dl.AddLine(ImVec2(x, yb), ImVec2(x, yb - H / (1.0f + 0.35f * order)), col(slot_dim(4, a)), 1.0f);
  }

  // Glow of the modes the sound excites.
  bool glowing = false;
  const float yg = yb - std::max(R.GetHeight() - 8.0f, 3.0f);
  if (f.field) {
    const visual::FieldUniforms& field = *f.field;
    const std::size_t count = std::min<std::size_t>(field.num_modes, 128);
    float w_max = 0.0f;
    // The strongest weight becomes the reference, so the glow shows the share of each mode and not
    // its absolute level. Below the threshold that follows, nothing glows and the division by
    // w_max is not reached.
    for (std::size_t i = 0; i < count; ++i) w_max = std::max(w_max, field.mode_a[i][2]);
    if (w_max > 1e-6f) {
      const float pulse = 0.75f + 0.25f * std::sin(2.4f * static_cast<float>(editor_seconds(s)));
      const float size = f.medium.plate_size;
      const float T = f.medium.tension, h = f.medium.plate_thickness;
      // The bending stiffness grows with the cube of the thickness, so a plate twice as thick is
      // eight times as stiff.
      const float D = f.medium.youngs_modulus * h * h * h / 10.6932f;
      const float mu = std::max(f.medium.plate_density * h, 1e-6f);
      for (std::size_t i = 0; i < count; ++i) {
        const float family = field.mode_b[i][0];
        // Families of 2 and above have no conversion here; the negated test skips NaN as well.
        if (!(family < 2.0f)) continue;
        const float p0 = field.mode_a[i][0], p1 = field.mode_a[i][1];
        float k = 0.0f;
        // Below 0.5, p0 divided by an effective radius is the wavenumber, with a smaller radius
        // for shapes 3 and 4. Otherwise p0 and p1 count half waves along the two sides.
        if (family < 0.5f) {
          float Rp = size / 2.0f;
          if (f.medium.plate_shape == 3) Rp *= 0.89f;
          if (f.medium.plate_shape == 4) Rp *= 0.72f;
          k = p0 / Rp;
        } else {
          const float Lx = size, Ly = f.medium.plate_shape == 2 ? size * 0.75f : size;
          k = std::numbers::pi_v<float> * std::sqrt((p0 / Lx) * (p0 / Lx) + (p1 / Ly) * (p1 / Ly));
        }
        // The tension term grows with k² and the stiffness term with k⁴, so stiffness decides the
        // pitch of the higher modes.
        const float freq = std::sqrt((T * k * k + D * k * k * k * k) / mu) / (2.0f * std::numbers::pi_v<float>);
        if (!(freq >= axis.lo && freq <= axis.hi)) continue;
        const float ri = safe_clamp(field.mode_a[i][2] / w_max, 0.0f, 1.0f);
        const Rgba8 G = slot_dim(5, (0.65f * ri + 0.25f) * pulse);
        const float x = axis.x(freq, left, width);
        dl.AddLine(ImVec2(x, yb), ImVec2(x, yg), col(G), 2.2f);
        dl.AddCircleFilled(ImVec2(x, yg), 2.4f * ri + 1.6f, col(G), 12);
        glowing = true;
      }
    }
  }

  for (const visual::Partial& p : f.partials) {
    if (!(p.frequency >= axis.lo && p.frequency <= axis.hi) || !(p.amplitude > 0.001f)) continue;
    const float sa = std::min(p.amplitude, 1.0f);
    const Rgba8 P = slot_dim(7, 0.55f * sa + 0.45f);
    const float x = axis.x(p.frequency, left, width);
    dl.AddLine(ImVec2(x, yb), ImVec2(x, R.Min.y + 6), col(linear_multiply(P, 0.5f)), 1.0f);
    dl.AddCircleFilled(ImVec2(x, R.Min.y + 6), 2.0f * sa + 1.6f, col(P), 12);
  }

  // The index is limited to 3 before it is used on the oscillator array; the label below shows it
  // counted from 1.
  const std::uint64_t osc = std::min<std::uint64_t>(s.drawer_osc, 3);
  if (const auto pin = s.working_osc[osc].frequency_override) {
    const auto hz = static_cast<float>(*pin);
    if (hz >= axis.lo && hz <= axis.hi)
      dl.AddCircle(ImVec2(axis.x(hz, left, width), yg), 3.6f, col(palette_colour(8)), 16, 1.2f);
  }

  const std::optional<std::size_t> near = px ? nearest_mode(modes, axis, left, width, *px) : std::nullopt;
  // The nearest tick counts only within 9 pixels of the pointer; elsewhere the general hint is
  // shown and a click does nothing.
  const bool on_tick = near && std::fabs(axis.x(modes[*near].freq, left, width) - *px) < 9.0f;
  if (on_tick) {
    const RulerMode& m = modes[*near];
    const float x = axis.x(m.freq, left, width);
    gui.request_pointer(platform::PointerShape::Hand);
    report_item(gui, "ruler_tick", ImRect(ImVec2(x - 1, R.Min.y), ImVec2(x + 1, yb)));
    dl.AddLine(ImVec2(x, R.Min.y + 2), ImVec2(x, yb), col(palette_colour(10)), 1.6f);
    const std::string text = shortcut_label("(" + std::to_string(m.m) + "," + std::to_string(m.n) + ") \u00b7 " +
                                            std::to_string(static_cast<long long>(std::lround(m.freq))) +
                                            " Hz \u2014 click: tune OSC " + std::to_string(osc + 1) +
                                            " here \u00b7 \u2325 release");
    const ImVec2 t = text_size(gui, kProportional, 7.5f, text);
    // The label follows its tick but keeps its centre 90 from either end, so texts up to 180 wide
    // stay inside the ruler.
    const float cx = safe_clamp(x, R.Min.x + 90, R.Max.x - 90);
    draw_text(gui, dl, kProportional, 7.5f, ImVec2(cx - t.x / 2, R.Min.y + 1), palette_colour(10), text);
    if (resp.clicked && c.messages) {
      // An empty override releases the oscillator; otherwise it takes the mode's exact frequency,
      // not the rounded one in the label.
      const bool alt = ImGui::GetIO().KeyAlt;
      const auto change = engine::QuickChange::of_frequency_override(
          alt ? std::nullopt : std::optional<double>(static_cast<double>(m.freq)));
      apply_gui_quick_change(s, osc, change, *c.messages, c.fixed_mode, c.meta_editing && !c.fixed_mode);
    }
  } else {
    const std::string text = "modes \u00b7 f\u2080 " +
                             std::to_string(static_cast<long long>(std::lround(modes.front().freq))) +
                             " Hz \u00b7 click a tick to tune";
    draw_text(gui, dl, kProportional, 7.5f, ImVec2(R.Min.x + 3, R.Min.y + 1), slot_dim(14, 0.8f), text);
  }
  // The pulse needs new frames to move. With no glow and no pointer on it, the ruler asks for
  // none.
  if (resp.hovered || glowing) gui.request_repaint();
}

}  // namespace qlr::canvas
