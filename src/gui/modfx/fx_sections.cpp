/*
 * Fills the open sections of the rack with their rows. Each body draws its top row first and then
 * creates an FxFadedRows, whose destructor at the end of the function fades the rows drawn since.
 * The top row, which is given the on parameter, stays outside the fade and keeps taking input
 * while the effect is off. The fade follows `on` and not `active`, so the rows of a bypassed
 * effect can still be edited. Widgets receive the gestures object to make their changes.
 */
#include "gui/modfx/fx_sections.hpp"

#include <array>

#include "gui/modfx/delay_time_change_selector.hpp"
#include "gui/modfx/fx_section_header.hpp"
#include "gui/modfx/fx_summaries.hpp"
#include "gui/modfx/fx_top_row.hpp"
#include "gui/sound/delay_rows.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/painter.hpp"
#include "gui/widgets/knob_cells.hpp"
#include "gui/widgets/row_widgets.hpp"
#include "gui/widgets/strip_knob.hpp"
#include "params/synth_params.hpp"

namespace qlr {

namespace {

// A pointer to member lets the tables below be compile-time constants, with no SynthParams object
// at hand; strip_row joins it to the instance.
struct StripRow {
  std::string_view label;
  framework::FloatParam SynthParams::*param;
  float min, max;
};

/// One horizontal row of film-strip knobs in gold, `gap` points apart.
void strip_row(GuiContext& gui, SynthParams& p, framework::ParamGestures& g, std::span<const StripRow> row, float gap) {
  for (size_t i = 0; i < row.size(); ++i) {
    // The first knob starts on a line of its own, and only the later ones are pulled up beside
    // their neighbour.
    if (i > 0) ImGui::SameLine(0, gap);
    const Response r = fx_knob(gui, row[i].label, p.*(row[i].param), row[i].min, row[i].max, g, palette_colour(6));
    report_item(gui, row[i].label, r.rect);
  }
}

constexpr std::array<StripRow, 3> kReverbRow1{{{"ROOM", &SynthParams::reverb_size, 0.0f, 1.0f},
                                               {"DAMP", &SynthParams::reverb_damp, 0.0f, 1.0f},
                                               {"WIDTH", &SynthParams::reverb_width, 0.0f, 1.0f}}};
constexpr std::array<StripRow, 3> kReverbRow2{{{"MOTION", &SynthParams::reverb_move, 0.0f, 1.0f},
                                               {"PRE-DLY", &SynthParams::reverb_predelay, 0.0f, 200.0f},
                                               {"LOW CUT", &SynthParams::reverb_lowcut, 20.0f, 1000.0f}}};

// Fills the callback of top rows that have no extra widgets.
void no_extras() {}

/// A knob row, reported under its caption (for tools and tests that look for it).
void knob_row(GuiContext& gui, std::string_view caption, framework::FloatParam& param, framework::ParamGestures& g) {
  // The top left corner is taken before drawing, as the cursor has moved on afterwards; the bottom
  // right one comes from the last item the cell submitted.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  knob_cell(gui, caption, param, g);
  report_item(gui, caption, ImRect(top, ImGui::GetItemRectMax()));
}
void mod_knob_row(GuiContext& gui, std::string_view caption, framework::FloatParam& param, framework::ParamGestures& g,
                  uint32_t destination, ModOverlayState overlay) {
  const ImVec2 top = ImGui::GetCursorScreenPos();
  mod_knob_cell(gui, caption, param, g, destination, overlay);
  report_item(gui, caption, ImRect(top, ImGui::GetItemRectMax()));
}

}  // namespace

void fx_space(float points) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Adds exactly `points`, where ImGui::Dummy would add the item spacing too. No item is
  // submitted, so the window's content size does not grow until one follows.
  window->DC.CursorPos.y += points;
}

void filter_kind_combo(GuiContext& gui, framework::EnumParam& kind, framework::ParamGestures& gestures) {
  // The unmodulated index keeps the face and the marked entry on the chosen kind while modulation
  // runs.
  const int64_t shown = shown_filter_kind(static_cast<int64_t>(kind.unmodulated_index()));
  ImGui::PushID("filter_kind");
  ImRect face;
  const bool open = begin_combo_face(gui, "##filter_kind", filter_kind_name(shown), 10,
                                     note_kind_combo_width(ImGui::GetContentRegionAvail().x), face);
  report_item(gui, "filter_kind", face);
  if (open) {
    for (int64_t i = 0; i < 12; ++i) {
      // data() passes no length, so the names from filter_kind_name must end in a null character.
      const bool picked = ImGui::Selectable(filter_kind_name(i).data(), i == shown);
      report_item(gui, filter_kind_name(i), ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
      // The gesture takes a normalised value, so the list index is converted first.
      if (picked) gestures.set_in_one_gesture(kind, kind.preview_normalized(static_cast<int32_t>(i)));
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

void viva_section_body(GuiContext& gui, bool on, const FxBodyInputs& in) {
  SynthParams& p = *in.params;
  framework::ParamGestures& g = *in.gestures;
  // `on` is passed twice because bypass does not reach VIVA, whose active flag equals its switch.
  fx_top_row(gui, on, on, p.viva_on, g, kVivaDescription, 0, no_extras);
  // The object needs a name: an unnamed temporary would be destroyed at once and fade nothing.
  FxFadedRows faded(!on);
  knob_row(gui, "SLOP", p.viva_amount, g);
  knob_row(gui, "DRIFT", p.viva_drift, g);
}

void filter_section_body(GuiContext& gui, bool on, bool active, const FxBodyInputs& in) {
  SynthParams& p = *in.params;
  framework::ParamGestures& g = *in.gestures;
  // The combo belongs to the top row, so the filter kind can still be chosen while the filter is
  // off.
  fx_top_row(gui, on, active, p.filter_on, g, kFilterDescription, 4, [&] { filter_kind_combo(gui, p.filter_kind, g); });
  fx_space(4);
  FxFadedRows faded(!on);
  mod_knob_row(gui, "CUTOFF", p.filter_cutoff, g, 48, in.overlay);
  mod_knob_row(gui, "RES", p.filter_res, g, 49, in.overlay);
}

void tone_section_body(GuiContext& gui, bool on, const FxBodyInputs& in) {
  SynthParams& p = *in.params;
  framework::ParamGestures& g = *in.gestures;
  // Lit by its own switch alone: BYPASS shows itself on its own chip.
  fx_top_row(gui, on, on, p.tone_on, g, kToneDescription, 0, no_extras);
  FxFadedRows faded(!on);
  knob_row(gui, "TILT", p.tone, g);
}

void chorus_section_body(GuiContext& gui, bool on, bool active, const FxBodyInputs& in) {
  SynthParams& p = *in.params;
  framework::ParamGestures& g = *in.gestures;
  fx_top_row(gui, on, active, p.chorus_on, g, kChorusDescription, 6, [&] {
    fx_effect_chip(gui, "PRE-VISUALS", p.chorus_previs, palette_colour(7), kChorusPrevisTooltip, g);
  });
  fx_space(3);
  FxFadedRows faded(!on);
  mod_knob_row(gui, "RATE", p.chorus_rate, g, 75, in.overlay);
  mod_knob_row(gui, "DEPTH", p.chorus_depth, g, 76, in.overlay);
  mod_knob_row(gui, "MIX", p.chorus_mix, g, 77, in.overlay);
}

void delay_section_body(GuiContext& gui, bool on, bool active, bool synced, const FxBodyInputs& in) {
  SynthParams& p = *in.params;
  framework::ParamGestures& g = *in.gestures;
  fx_top_row(gui, on, active, p.delay_on, g, kDelayDescription, 4, [&] {
    fx_effect_chip(gui, "FREEZE", p.delay_freeze, palette_colour(9), kFreezeTooltip, g);
    ImGui::SameLine();
    fx_effect_chip(gui, "PRE-VISUALS", p.delay_previs, palette_colour(7), kDelayPrevisTooltip, g);
  });
  fx_space(6);
  FxFadedRows faded(!on);
  fx_effect_chip(gui, "SYNC", p.delay_sync, palette_colour(4), kSyncTooltip, g);
  ImGui::SameLine();
  fx_effect_chip(gui, "PING-PONG", p.delay_pingpong, palette_colour(6), kPingPongTooltip, g);
  if (synced) {
    // DIVISION is given delay_den and delay_note, TIME delay_time, so each mode keeps its own
    // setting while the other is shown.
    delay_division_cell(gui, "DIVISION", p.delay_den, p.delay_note, g);
  } else {
    mod_knob_row(gui, "TIME", p.delay_time, g, 57, in.overlay);
  }
  fx_space(2);
  // The group turns the character rows into one item, whose height can be read right after
  // EndGroup. The selector then stands beside them at the same height.
  ImGui::BeginGroup();
  delay_character_rows(gui, p, g);
  ImGui::EndGroup();
  const float block_height = ImGui::GetItemRectSize().y;
  ImGui::SameLine();
  const bool tape = p.delay_repitch.value();
  // In a very narrow panel the width left after the rows can fall below zero, so it is held at 0.
  const uint8_t code = delay_time_change_selector(gui, std::max(ImGui::GetContentRegionAvail().x, 0.0f),
                                                  block_height, tape, p.delay_inertia.value());
  // Written only on a pick, since an unconditional write would start a gesture on every frame.
  // Code 1 becomes 1.0 for TAPE and code 0 becomes 0.0 for CLEAN.
  if (code != kTimeChangeNone) g.set_in_one_gesture(p.delay_repitch, code == kTimeChangeTape ? 1.0f : 0.0f);
  fx_space(4);
  separator_line(gui);
  fx_space(4);
  mod_knob_row(gui, "FEEDBK", p.delay_feedback, g, 58, in.overlay);
  mod_knob_row(gui, "DIFFUSE", p.delay_diffusion, g, 60, in.overlay);
  knob_row(gui, "DUCK", p.delay_duck, g);
  mod_knob_row(gui, "MIX", p.delay_mix, g, 59, in.overlay);
}

void reverb_section_body(GuiContext& gui, bool on, bool active, const FxBodyInputs& in) {
  SynthParams& p = *in.params;
  framework::ParamGestures& g = *in.gestures;
  fx_top_row(gui, on, active, p.reverb_on, g, kReverbDescription, 6, [&] {
    fx_effect_chip(gui, "PRE-VISUALS", p.reverb_previs, palette_colour(7), kReverbPrevisTooltip, g);
  });
  fx_space(6);
  FxFadedRows faded(!on);
  strip_row(gui, p, g, kReverbRow1, 6);
  strip_row(gui, p, g, kReverbRow2, 6);
  fx_space(4);
  separator_line(gui);
  fx_space(4);
  // Unlike the strip knobs above, this row is given a modulation destination and the overlay.
  mod_knob_row(gui, "MIX", p.reverb_mix, g, 56, in.overlay);
}

}  // namespace qlr
