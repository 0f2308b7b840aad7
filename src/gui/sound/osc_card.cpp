/*
 * Draws the oscillator card and turns clicks on it into changes of the selection, the power switch
 * and the drawer preferences. osc_cards builds one row context and passes it to the tab row and
 * then to the framed shape row. The tab row can change drawer_osc, so the power button and the
 * thumbnail read it again instead of relying on the context's oscillator. Further frames are
 * requested while a tab pulse runs or a live route modulates the shown wave.
 */
#include "gui/sound/osc_card.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>

#include "common/number_text.hpp"
#include "files/prefs.hpp"
#include "gui/sound/live_wt_position.hpp"
#include "gui/sound/drawer_rules.hpp"
#include "gui/sound/sound_text.hpp"
#include "gui/sound/wave_kinds.hpp"
#include "gui/sound/wave_selector.hpp"
#include "gui/state/panel_rules.hpp"
#include "gui/widgets/drawer_all_toggle.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/lever.hpp"
#include "gui/widgets/meta_gems.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

using engine::QuickChange;
using engine::QuickKind;

// The gem owns a square reaching 6.5 px from its centre, edges included. With the gem at (100,
// 50), a click at (106, 44) belongs to it, while one at (107, 50) toggles the power. Without a
// shown gem every click toggles, even with Alt held.
bool power_click_toggles(bool meta_edit, bool gem_shown, bool alt_held, ImVec2 pointer, ImVec2 gem) {
  if (!meta_edit || !gem_shown) return true;
  if (alt_held) return false;
  return !(std::fabs(pointer.x - gem.x) <= 6.5f && std::fabs(pointer.y - gem.y) <= 6.5f);
}

void osc_power_row(GuiContext& gui, const RowContext& row) {
  const bool on = row.osc_config().enabled;
  // The oscillator number is part of the id, so a press begun on one oscillator does not carry
  // over to another when the selection changes.
  ImGui::PushID(static_cast<int>(row.osc));
  const Response r = osc_power_button(gui, "osc_power", on);
  ImGui::PopID();
  report_item(gui, "osc_power", r.rect);
  const bool gem_shown = row.meta_editing && differs_from_quick(row.state, row.osc, OverrideField::Enabled);
  // The position recorded with the interaction is preferred; the current mouse position is the
  // fallback when there is none.
  const ImVec2 pointer = r.interact_pointer.value_or(ImGui::GetIO().MousePos);
  if (r.clicked && power_click_toggles(row.meta_editing, gem_shown, ImGui::GetIO().KeyAlt, pointer, gem_centre(r.rect))) {
    apply_row_change(row, QuickChange::of_switch(QuickKind::kEnabled, !on), true);
  }
  // The gem gets the same response as the toggle above, which is why that toggle first has to rule
  // out clicks belonging to the gem.
  meta_gem(gui, r, row.osc, OverrideField::Enabled, row.state, row.messages, row.fixed_mode, row.meta_editing);
}

OscFrequency pitch_line_frequency(const GuiState& state, uint64_t osc, bool fixed_mode, bool meta_editing) {
  // The same rule as the drawer's summary and effective frequency.
  return osc_frequency_for_key(sound::shown_osc_set(state.working_osc, fixed_mode, meta_editing),
                               state.patch.tuning, sound::sounding_key(state, fixed_mode), osc);
}

std::string pitch_line_text(double hz, int32_t octave, float fine) {
  return fixed_text(hz, 2) + " Hz \u00b7 oct " + integer_text(octave) + " \u00b7 fine " +
         fixed_text(static_cast<double>(fine), 0);
}

void osc_name_lines(GuiContext& gui, const RowContext& row, const std::function<void()>& drawer_toggle) {
  const OscConfig& c = row.osc_config();
  // The line ends at the clip edge of the card that hosts it, or at the window's content edge.
  const float right = std::min(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x,
                               ImGui::GetCurrentWindow()->ClipRect.Max.x - 4);
  // The wave-name line, with the compact arrows at its right end.
  const ImRect name = label(gui, wave_display_name(c.wavetable_idx, row.state.patch), 11.0f, palette_colour(4), kLapidary);
  report_item(gui, "osc_wave_name", name);
  ImGui::SameLine();
  // Right-aligns the arrows unless the name reaches too far. With the edge at 300 and arrows 40
  // wide, they start at 260; if the name leaves the cursor at 280, they start there instead of
  // covering it.
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - wave_step_arrows_width()), name.Min.y));
  wave_step_arrows(gui, row);
  // The pitch line.
  const OscFrequency f = pitch_line_frequency(row.state, row.osc, row.fixed_mode, row.meta_editing);
  const ImRect pitch = label(gui, pitch_line_text(f.hz, c.octave, c.fine_tuning), 8.5f, palette_colour(14));
  report_item(gui, "osc_pitch_line", pitch);
  if (drawer_toggle) {
    // Right to left over the rest of the line: the pair stands at its right end.
    ImGui::SameLine();
    // Same rule as for the arrows: flush right when there is room, otherwise directly after the
    // pitch text.
    ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - kDrawerToggleWidth), pitch.Min.y));
    drawer_toggle();
  }
}

void osc_tab_row(GuiContext& gui, const RowContext& row) {
  GuiState& s = row.state;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // Gives the row its left margin and an item for the first SameLine in the loop to attach to.
  ImGui::Dummy(ImVec2(4, 1));
  const double now = gui.time();
  bool pulsing = false;
  for (std::size_t i = 0; i < OSC_COUNT; ++i) {
    ImGui::SameLine();
    const std::string text = "OSC " + integer_text(i + 1);
    const ImVec2 ts = text_size(gui, kProportional, 10.0f, text);
    ImGui::PushID(static_cast<int>(i));
    const Response r = allocate_response("osc_tab", ImVec2(ts.x + 18, ts.y + 8));
    ImGui::PopID();
    report_item(gui, text, r.rect);
    const bool chosen = s.drawer_osc == i;
    const Rgba8 fill = chosen ? linear_multiply(palette_colour(4), 0.16f) : palette_colour(2);
    const Rgba8 stroke = palette_colour(chosen ? 4 : 15);
    dl.AddRectFilled(r.rect.Min, r.rect.Max, fill.packed(), 4.0f);
    dl.AddRect(r.rect.Min, r.rect.Max, stroke.packed(), 4.0f, 0, 1.0f);
    draw_text_centred(gui, dl, kProportional, 10.0f, ImVec2(r.rect.GetCenter().x - 3, r.rect.GetCenter().y),
                      palette_colour(chosen ? 4 : 14), text);
    const ImVec2 dot(r.rect.Max.x - 5, r.rect.Min.y + 5);
    // A disabled oscillator shows a hollow dot and skips the pulse, so it never keeps the repaint
    // going.
    if (!s.working_osc[i].enabled) {
      dl.AddCircle(dot, 2.0f, palette_colour(15).packed(), 16, 0.8f);
    } else {
      const float h = tab_pulse(s.preset_loaded_at, now, i);
      pulsing = pulsing || tab_pulse_running(s.preset_loaded_at, now, i);
      if (h > 0) {
        dl.AddCircleFilled(dot, 2.0f, linear_multiply(palette_colour(7), std::min(h, 1.0f)).packed(), 16);
        // Up to 1 the pulse only sets the opacity; above 1 it also widens the ring. At 0.5 the dot
        // has half strength and the ring radius is 3.2; at 1.2 the radius is 3.8.
        dl.AddCircle(dot, 3.2f + 3.0f * std::max(h - 1.0f, 0.0f), linear_multiply(palette_colour(7), 0.35f * h).packed(),
                     24, 0.8f);
      }
    }
    if (r.clicked) s.drawer_osc = i;
  }
  // One request after the loop serves all tabs, and the requests stop once no pulse is running.
  if (pulsing) gui.request_repaint();
  // The power row at the right end of the row.
  ImGui::SameLine();
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - 30), ImGui::GetCursorScreenPos().y));
  RowContext power{row};
  // A tab clicked in this frame has already changed drawer_osc, whereas the row passed in still
  // holds the earlier choice.
  power.osc = s.drawer_osc;
  osc_power_row(gui, power);
}

void osc_live_shape(GuiContext& gui, const RowContext& row, const std::function<void()>& drawer_toggle) {
  GuiState& s = row.state;
  // Limits the index to 3 before it is used on the oscillator array; the copied context then makes
  // the name lines describe the same oscillator as the thumbnail.
  const uint64_t o = std::min<uint64_t>(s.drawer_osc, 3);
  RowContext shown{row};
  shown.osc = o;
  const OscConfig& c = s.working_osc[o];
  const Rgba8 curve = palette_colour(c.enabled ? 7 : 14);
  ImGui::PushID(static_cast<int>(o));
  const Response r = allocate_response("osc_live_shape", ImVec2(46, 32));
  ImGui::PopID();
  report_item(gui, "osc_live_shape", r.rect);
  const LiveWtPosition live = live_wt_position(s, o);
  // The sources move without any user input, so the curve would stand still without this request.
  if (live.modulated) gui.request_repaint();
  const uint32_t k = c.wavetable_idx;
  // One frame is assumed unless the wave is custom and its slot is filled. The slot is tested
  // before it is dereferenced, and its index is the kind minus the first custom kind.
  std::size_t m = 1;
  if (is_custom_wave(k) && s.patch.custom_wavetables[k - CUSTOM_WAVE_FIRST_KIND]) {
    m = wave_frame_count(*s.patch.custom_wavetables[k - CUSTOM_WAVE_FIRST_KIND]);
  }
  const FrameBlend f = morph_frames(m, live.position);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImRect R = r.rect;
  dl.AddRectFilled(R.Min, R.Max, palette_colour(0).packed(), 4.0f);
  dl.AddRect(R.Min, R.Max, linear_multiply(palette_colour(15), 0.8f).packed(), 4.0f, 0, 1.0f);
  // A 3 px inset leaves a 40 × 26 px plot inside the 46 × 32 px thumbnail.
  const ImVec2 a(R.Min.x + 3, R.Min.y + 3), b(R.Max.x - 3, R.Max.y - 3);
  const float mid = (a.y + b.y) * 0.5f;
  dl.AddLine(ImVec2(a.x, mid), ImVec2(b.x, mid), linear_multiply(palette_colour(4), 0.14f).packed(), 1.0f);
  std::array<float, 72> values{};
  std::array<ImVec2, 72> points{};
  shape_curve_values(values, 2.0f, k, s.patch.custom_wavetables, f.a, f.b, f.t);
  shape_curve_points(values, a, b, points);
  // The wide, faint line goes first so that the thin one drawn next lies on top of its glow.
  dl.AddPolyline(points.data(), static_cast<int>(points.size()), linear_multiply(curve, 0.18f).packed(),
                 ImDrawFlags_None, 2.6f);
  dl.AddPolyline(points.data(), static_cast<int>(points.size()), curve.packed(), ImDrawFlags_None, 1.3f);
  hover_text(r, kLiveShapeHover);
  if (r.clicked) {
    constexpr DrawerFlags kOscillator = 1;
    // Opens the drawer only if neither flag set already has its bit. A click therefore never
    // closes it, and the preferences are saved only when they change.
    if (!(s.start_drawers & kOscillator) && !(s.prefs.drawers_open & kOscillator)) {
      s.prefs.drawers_open |= kOscillator;
      save_editor_prefs(s);
    }
  }
  ImGui::SameLine(0, 6);
  // Inside the group the second line starts below the first; without it, that line would return to
  // the left edge under the thumbnail.
  ImGui::BeginGroup();
  osc_name_lines(gui, shown, drawer_toggle);
  ImGui::EndGroup();
}

void osc_shape_row(GuiContext& gui, const RowContext& row, const std::function<void()>& drawer_toggle) {
  osc_live_shape(gui, row, drawer_toggle);
}

}  // namespace qlr

#include "gui/state/panel_context.hpp"

namespace qlr {

float osc_cards(GuiContext& gui, GuiState& state, const PanelContext& context, ImRect strip, float top) {
  // Without a message ring the card takes no space. The check must stay ahead of the row context,
  // which dereferences the pointer.
  if (!context.messages) return top;
  RowContext row{state, state.drawer_osc, *context.messages, context.fixed_mode, context.meta_editing,
                 context.params, context.gestures, context.params_share};
  ImGui::SetCursorScreenPos(ImVec2(strip.Min.x + 4, top + 2));
  ImGui::PushID("osc_cards");
  ImGui::BeginGroup();
  ImGui::PushItemWidth(strip.GetWidth() - 8);
  ImGui::BeginGroup();
  osc_tab_row(gui, row);
  ImGui::EndGroup();
  add_space(3);
  // The framed shape row: fill slot 2, 1 px slot 15, radius 6, margins 6 × 5.
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 frame_min = ImGui::GetCursorScreenPos();
  // The frame's height is known only after its content is laid out, so the content goes to channel
  // 1 and the background to channel 0, which ends up underneath. ImGui does not support nested
  // splits of one draw list, so nothing drawn in between may split it again.
  dl.ChannelsSplit(2);
  dl.ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(frame_min.x + 6, frame_min.y + 5));
  ImGui::BeginGroup();
  // osc_name_lines reads the right edge of this clip and stops 4 px short of it, so changing the
  // clip also moves the arrows and the drawer toggle.
  ImGui::PushClipRect(ImVec2(strip.Min.x, frame_min.y), ImVec2(strip.Max.x - 10, frame_min.y + 200), true);
  osc_shape_row(gui, row, [&gui, &state] { drawer_all_toggle(gui, state, kOscDrawerMask); });
  ImGui::PopClipRect();
  ImGui::EndGroup();
  // Read straight after EndGroup, so it is the corner of the whole shape row. With the frame
  // starting at 100 and content 32 px high from 105, the frame ends at 142 and the separator lies
  // at 144.5.
  const ImVec2 inner_max = ImGui::GetItemRectMax();
  const ImRect frame(frame_min, ImVec2(strip.Max.x - 10, inner_max.y + 5));
  dl.ChannelsSetCurrent(0);
  dl.AddRectFilled(frame.Min, frame.Max, palette_colour(2).packed(), 6.0f);
  dl.AddRect(frame.Min, frame.Max, palette_colour(15).packed(), 6.0f, 0, 1.0f);
  dl.ChannelsMerge();
  report_item(gui, "osc_shape_frame", frame);
  ImGui::SetCursorScreenPos(ImVec2(frame.Min.x, frame.Max.y + 2));
  // separator_line: 1 px across the width, inset 6 px, slot 15 at 70 %.
  const float y = frame.Max.y + 2.5f;
  dl.AddLine(ImVec2(strip.Min.x + 6, y), ImVec2(strip.Max.x - 6, y), linear_multiply(palette_colour(15), 0.7f).packed(),
             1.0f);
  ImGui::Dummy(ImVec2(1, 3));
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::PopID();
  // The last item is still the outer group, since the pops submit nothing; its bottom includes the
  // 3 px spacer below the separator.
  return ImGui::GetItemRectMax().y;
}

}  // namespace qlr
