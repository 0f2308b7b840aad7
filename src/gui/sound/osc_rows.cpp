/*
 * Draws the control rows of one oscillator in immediate mode and turns what the user does into
 * QuickChange edits. A row reads the current value from the RowContext, draws its widget on a
 * local copy, and on a change hands a QuickChange to apply_row_change, the single way from these
 * rows into the state. Fixed-range knobs come from kKnobRows by way of knob_row; the frequency
 * knob, whose value depends on the tuning table, shares knob_procedure with them. The unison
 * fields have a table of their own. Widgets that can repeat per oscillator are mostly drawn under
 * an ImGui ID made from the oscillator index, which keeps their interaction state apart.
 */
#include "gui/sound/osc_rows.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <bit>
#include <cmath>
#include <numeric>

#include "common/number_text.hpp"
#include "common/numeric.hpp"
#include "gui/sound/drawer_rules.hpp"
#include "gui/sound/sound_text.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/meta_gems.hpp"
#include "gui/widgets/mod_overlay.hpp"
#include "gui/widgets/osc_edit.hpp"
#include "gui/widgets/strip_knob.hpp"
#include "gui/widgets/text.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

using engine::QuickChange;
using engine::QuickKind;

// Takes the host route when the row asks for it and both params and gestures are present; if
// either is absent, the same change is applied without the host. Rows such as the phase target
// chips pass host as false and take the plain route in each case.
void apply_row_change(const RowContext& row, const QuickChange& change, bool host) {
  if (host && row.params && row.gestures) {
    apply_gui_quick_change_with_host(row.state, row.osc, change, row.messages, row.fixed_mode,
                                     row.meta_editing, *row.gestures, *row.params);
  } else {
    apply_gui_quick_change(row.state, row.osc, change, row.messages, row.fixed_mode, row.meta_editing);
  }
}

namespace {

QuickChange float_change(QuickKind kind, float v) { return QuickChange::of_float(kind, v); }

// Expands to two table entries, the reader and the change builder, separated by a comma. Pasting
// the member as text lets field_ name a nested one, such as follow.bwe_delta_hz.
#define QLR_FLOAT_ROW(kind_, field_)                               \
  [](const OscConfig& c) { return static_cast<float>(c.field_); }, \
      [](const OscConfig&, float v) { return float_change(QuickKind::kind_, v); }

}  // namespace

// The entries must stay in the order of the KnobRowId enumerators, because knob_row_spec uses the
// id as the index. The first three numbers are minimum, maximum and double-click value, then comes
// the palette slot; the flag after the change kind decides whether edits go to the host. Delay and
// DelayLeft edit the same field, while DelayRight edits delay_r, yet all three share one
// modulation destination and one override field.
const std::array<KnobRowSpec, 11> kKnobRows{{
    {KnobRowId::Fine, "FINE", -100, 100, 0, 6, QuickKind::kFineTuning, true, mod_dest::kPitch,
     OverrideField::FineTuning, QLR_FLOAT_ROW(kFineTuning, fine_tuning)},
    {KnobRowId::Offset, "OFFSET", -2400, 2400, 0, 6, QuickKind::kPitchOffset, true, mod_dest::kOffset,
     OverrideField::PitchOffset, QLR_FLOAT_ROW(kPitchOffset, pitch_offset)},
    {KnobRowId::Morph, "MORPH", 0, 1, 0, 6, QuickKind::kWtPos, true, mod_dest::kWtPos, std::nullopt,
     QLR_FLOAT_ROW(kWtPos, wt_pos)},
    {KnobRowId::Gain, "GAIN", 0, 1, 0.5f, 6, QuickKind::kGain, true, mod_dest::kGain, OverrideField::Gain,
     QLR_FLOAT_ROW(kGain, gain)},
    {KnobRowId::Pan, "PAN", -1, 1, 0, 6, QuickKind::kPan, true, mod_dest::kPan, OverrideField::Pan,
     QLR_FLOAT_ROW(kPan, pan)},
    {KnobRowId::Phase, "PHASE", 0, 1, 0, 6, QuickKind::kPhase, true, mod_dest::kPhase, OverrideField::Phase,
     QLR_FLOAT_ROW(kPhase, phase)},
    {KnobRowId::Delay, "DELAY", -1, 1, 0, 6, QuickKind::kDelay, true, mod_dest::kDelay, OverrideField::Delay,
     QLR_FLOAT_ROW(kDelay, delay)},
    {KnobRowId::DelayLeft, "DEL L", -1, 1, 0, 6, QuickKind::kDelay, true, mod_dest::kDelay,
     OverrideField::Delay, QLR_FLOAT_ROW(kDelay, delay)},
    {KnobRowId::DelayRight, "DEL R", -1, 1, 0, 6, QuickKind::kDelayR, false, mod_dest::kDelay,
     OverrideField::Delay, QLR_FLOAT_ROW(kDelayR, delay_r)},
    {KnobRowId::MathValue, "VALUE", 0, 2000, 0, 6, QuickKind::kMath, false, std::nullopt, OverrideField::Math,
     [](const OscConfig& c) { return nearest_f32(c.follow.math_constant); },
     [](const OscConfig& c, float v) {
       // A math change carries the operator and the constant together, so the current operator is
       // read from the config and sent back with the new constant.
       return QuickChange::of_math(c.follow.math_op, static_cast<double>(v));
     }},
    {KnobRowId::BeatHz, "\u0394 Hz", 0, 50, 0, 6, QuickKind::kBweDelta, false, std::nullopt,
     OverrideField::BweDelta, QLR_FLOAT_ROW(kBweDelta, follow.bwe_delta_hz)},
}};

#undef QLR_FLOAT_ROW

const KnobRowSpec& knob_row_spec(KnobRowId id) { return kKnobRows[static_cast<std::size_t>(id)]; }

// Maps a value to its place in the row's range, pinned to 0..1. OFFSET at 1200 gives (1200 + 2400)
// / 4800 = 0.75, and PAN at 0 gives 0.5.
float knob_normalized(const KnobRowSpec& spec, float value) {
  return safe_clamp((value - spec.min) / (spec.max - spec.min), 0.0f, 1.0f);
}

namespace {

// The procedure's steps 2 to 5 for a value already read.
Response knob_procedure(GuiContext& gui, const RowContext& row, std::string_view label, float value,
                        float min, float max, float double_click, int accent, std::optional<uint8_t> decimals,
                        const std::function<void(float)>& apply, std::optional<uint8_t> destination,
                        std::optional<OverrideField> gem, bool enabled) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // Remembers where this knob's vertices begin, so that the dimming below fades this knob and
  // nothing drawn earlier in the window. It has to be taken before strip_knob draws.
  const int first_vertex = dl.VtxBuffer.Size;
  if (!enabled) ImGui::BeginDisabled();
  // The row labels are the same for each oscillator; the pushed index is what tells their knobs
  // apart.
  ImGui::PushID(static_cast<int>(row.osc));
  Response r =
      strip_knob(gui, label, value, min, max, palette_colour(accent),
                 {.default_value = double_click, .radius = 16.0f, .master = false, .decimals = decimals});
  ImGui::PopID();
  if (!enabled) {
    ImGui::EndDisabled();
    dim_vertices(dl, first_vertex, 0.4f);
    // Makes sure a disabled knob applies nothing, whatever strip_knob reported.
    r.changed = false;
  }
  report_item(gui, label, r.rect);
  // The knob has edited this function's own copy of the value; the config changes through apply
  // alone. The overlay below uses the same copy, so it follows an edit within the frame.
  if (r.changed) apply(value);
  if (destination) {
    const float norm = safe_clamp((value - min) / (max - min), 0.0f, 1.0f);
    // A dimmed knob shows its routes but takes no dropped source and no ⌥-drag, as every switched-off
    // control.
    if (!enabled) ImGui::BeginDisabled();
    // The row's destination is combined with the oscillator index, so the same knob on two
    // oscillators can have separate routes.
    modulation_overlay(gui, r, static_cast<std::uint16_t>(osc_destination(row.osc, *destination)),
                       ModOverlayShape::knob(norm), ModOverlayState{&row.state, &row.messages});
    if (!enabled) ImGui::EndDisabled();
  }
  // Called outside both disabled blocks, so a dimmed knob does not by itself disable its gem.
  if (gem) meta_gem(gui, r, row.osc, *gem, row.state, row.messages, row.fixed_mode, row.meta_editing);
  return r;
}

}  // namespace

// Looks up the row's spec, reads the value from the config and leaves the rest to knob_procedure.
// The callback reads the config again when it runs, since a change such as the math one needs more
// than the knob's value.
Response knob_row(GuiContext& gui, const RowContext& row, KnobRowId id, bool enabled) {
  const KnobRowSpec& spec = knob_row_spec(id);
  const float value = spec.read(row.osc_config());
  return knob_procedure(
      gui, row, spec.label, value, spec.min, spec.max, spec.double_click, spec.accent_slot, std::nullopt,
      [&](float v) { apply_row_change(row, spec.change(row.osc_config(), v), spec.host); }, spec.destination,
      spec.gem, enabled);
}

// ---- Wave, pitch and unison ----

bool morph_enabled(const GuiState& state, uint64_t osc) {
  // Morphing needs a custom wave whose slot is filled with more than 4095 entries: 4095 give
  // false, 4096 give true. The lower bound is tested first because the kind is unsigned and the
  // subtraction for the slot index would wrap. For CUSTOM_WAVE_FIRST_KIND + 2 the index is 2.
  const uint32_t w = state.working_osc[osc].wavetable_idx;
  if (w < CUSTOM_WAVE_FIRST_KIND || w >= CUSTOM_WAVE_FIRST_KIND + CUSTOM_WAVE_COUNT) return false;
  const auto& slot = state.patch.custom_wavetables[w - CUSTOM_WAVE_FIRST_KIND];
  return slot && slot->size() > 4095;
}

Response morph_row(GuiContext& gui, const RowContext& row) {
  return knob_row(gui, row, KnobRowId::Morph, morph_enabled(row.state, row.osc));
}

uint8_t freq_key(const RowContext& row) { return sound::sounding_key(row.state, row.fixed_mode); }

// Keys above 127 read the entry of key 127. The oscillator index is not checked and must be valid
// for the tuning table.
double table_frequency(const GuiState& state, uint64_t osc, uint8_t key) {
  return state.patch.tuning[osc][std::min<uint8_t>(key, 127)];
}

// Shows the frequency override if one is set, otherwise the tuning table's frequency for the
// sounding key. With 440 in the table and an override of 432 the knob shows 432, and its
// double-click value is 440. Edits are sent as an override, so the table itself is not touched.
// There is no modulation destination, hence no overlay.
Response freq_knob(GuiContext& gui, const RowContext& row) {
  const double table = table_frequency(row.state, row.osc, freq_key(row));
  const std::optional<double>& over = row.osc_config().frequency_override;
  const float value = nearest_f32(over ? *over : table);
  return knob_procedure(
      gui, row, "FREQ", value, 20, 20000, nearest_f32(table), 10, row.state.prefs.freq_decimals,
      [&](float v) {
        apply_row_change(row, QuickChange::of_frequency_override(static_cast<double>(v)), true);
      },
      std::nullopt, OverrideField::FrequencyOverride, true);
}

// From 1000 Hz up the decimals are dropped, and a text longer than six characters gets the smaller
// font so that it fits the ring. 440 with two decimals is "440.00", six characters at size 9; with
// three decimals it is seven characters at size 8.
FreqReadoutText freq_readout_text(double hz, uint8_t decimals) {
  FreqReadoutText t;
  t.text = fixed_text(hz, hz >= 1000 ? 0 : decimals);
  t.size = t.text.size() <= 6 ? 9.0f : 8.0f;
  return t;
}

// Displays the table frequency for the sounding key and, unlike freq_knob, does not look at the
// override. Nothing here edits the state.
Response freq_readout(GuiContext& gui, const RowContext& row) {
  const double f = table_frequency(row.state, row.osc, freq_key(row));
  ImGui::PushID(static_cast<int>(row.osc));
  const Response r = allocate_response("freq_readout", ImVec2(44, 62));
  ImGui::PopID();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // The centre lies 18 below the top and the ring's radius is 16, which leaves 2 points of space
  // above it.
  const ImVec2 c(r.rect.GetCenter().x, r.rect.Min.y + 18);
  dl.AddCircle(c, 16.0f, palette_colour(15).packed(), 48, 1.0f);
  const FreqReadoutText t = freq_readout_text(f, row.state.prefs.freq_decimals);
  draw_text_centred(gui, dl, kProportional, t.size, c, palette_colour(14), t.text);
  draw_text_centred(gui, dl, kProportional, 9.0f, ImVec2(c.x, r.rect.Max.y - 14),
                    linear_multiply(palette_colour(14), 0.8f), "FREQ");
  report_item(gui, "freq_readout", r.rect);
  hover_text(r, kFreqReadoutHover);
  return r;
}

std::string octave_text(int32_t n) { return n > 0 ? "+" + integer_text(n) : integer_text(n); }

// Works out the new octave from this frame's input, or nothing when no step is possible. Later
// tests overwrite earlier ones, so the right arrow wins over the wheel and the wheel over the left
// arrow. The wheel counts while the box is hovered and beyond 2 points either way, and moves one
// octave however large the motion is. At n = 4 with max = 4, a click on the right arrow proposes
// nothing.
std::optional<int32_t> octave_proposal(int32_t n, int32_t min, int32_t max, bool left_clicked, float wheel,
                                       bool box_hovered, bool right_clicked) {
  std::optional<int32_t> out;
  if (left_clicked && n > min) out = n - 1;
  if (box_hovered) {
    if (wheel > 2.0f && n < max) out = n + 1;
    if (wheel < -2.0f && n > min) out = n - 1;
  }
  if (right_clicked && n < max) out = n + 1;
  return out;
}

namespace {

bool arrow_button(GuiContext& gui, const char* text, ImVec2 min_size, bool enabled) {
  if (!enabled) ImGui::BeginDisabled();
  push_font(gui, kProportional, 11.0f);
  const ImVec2 ts = ImGui::CalcTextSize(text, nullptr, true);
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  // The given size is a minimum: the button grows when the text plus the frame padding on both
  // sides needs more.
  const ImVec2 size(std::max(min_size.x, ts.x + 2 * pad.x), std::max(min_size.y, ts.y + 2 * pad.y));
  const bool clicked = ImGui::Button(text, size);
  ImGui::PopFont();
  if (!enabled) ImGui::EndDisabled();
  return clicked && enabled;
}

// The wheel's vertical points this frame (the toolkit's lines at 8 points each... the frame input
// carries points when it has them).
float wheel_points(GuiContext& gui) {
  (void)gui;
  // A wheel value of 0.1 becomes 2.4 and passes the threshold of 2 in octave_proposal, while 0.05
  // becomes 1.2 and is ignored.
  return ImGui::GetIO().MouseWheel * 24.0f;
}

}  // namespace

// Draws arrow, box and arrow on one line and returns the proposed octave without applying it. The
// item names are fixed, so the caller has to push an ID that tells oscillators apart, as
// octave_cell does.
std::optional<int32_t> octave_stepper(GuiContext& gui, int32_t n, int32_t min, int32_t max) {
  ImGui::Dummy(ImVec2(2, 1));
  ImGui::SameLine(0, 0);
  const bool left = arrow_button(gui, "<", ImVec2(16, 20), n > min);
  // Reads ImGui's last item, so it has to come before the next widget is submitted.
  report_item(gui, "octave_left", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::SameLine();
  const Response box = allocate_response("octave_box", ImVec2(26, 20));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(box.rect.Min, box.rect.Max, IM_COL32(12, 13, 18, 255), 3.0f);
  dl.AddRect(box.rect.Min, box.rect.Max, palette_colour(15).packed(), 3.0f, 0, 1.0f);
  draw_text_centred(gui, dl, kProportional, 11.5f, box.rect.GetCenter(), palette_colour(n != 0 ? 4 : 14),
                    octave_text(n));
  report_item(gui, "octave_box", box.rect);
  ImGui::SameLine();
  const bool right = arrow_button(gui, ">", ImVec2(16, 20), n < max);
  report_item(gui, "octave_right", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  return octave_proposal(n, min, max, left, wheel_points(gui), box.hovered, right);
}

std::optional<int32_t> octave_meta_row(GuiContext& gui, int32_t n, int32_t min, int32_t max) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 start = window->DC.CursorPos;
  ImGui::BeginGroup();
  // Zero vertical spacing leaves the two Dummy items as the gaps above and below the stepper; the
  // horizontal spacing is kept.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGui::Dummy(ImVec2(1, 8));
  const std::optional<int32_t> out = octave_stepper(gui, n, min, max);
  ImGui::Dummy(ImVec2(1, 2));
  label(gui, "OCTAVE", 8.5f, palette_colour(14));
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  // The region is 74 × 62 whatever the contents took.
  window->DC.CursorPos = start;
  ImGui::SetCursorScreenPos(start);
  // Ending the group moved the cursor past the contents. Going back to the start and submitting
  // one Dummy makes the fixed region the last item, which is what a following SameLine or an
  // enclosing group measures.
  ImGui::Dummy(ImVec2(74, 62));
  return out;
}

void octave_cell(GuiContext& gui, const RowContext& row) {
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(1, 10));
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Taken after the 10-point spacer, so that the area sensed below covers the same 74 × 62 region
  // that octave_meta_row claims.
  const ImVec2 start = window->DC.CursorPos;
  ImGui::PushID(static_cast<int>(row.osc));
  if (const auto n = octave_meta_row(gui, row.osc_config().octave, -4, 4)) {
    apply_row_change(row, QuickChange::of_int(QuickKind::kOctave, *n), true);
  }
  const ImRect area(start, ImVec2(start.x + 74, start.y + 62));
  // The ID is made while the oscillator index is still pushed, so each oscillator's cell gets its
  // own.
  const Response r = sense_rect(ImGui::GetID("oct_meta"), area);
  ImGui::PopID();
  ImGui::EndGroup();
  meta_gem(gui, r, row.osc, OverrideField::Octave, row.state, row.messages, row.fixed_mode, row.meta_editing);
}

Response fine_knob(GuiContext& gui, const RowContext& row) { return knob_row(gui, row, KnobRowId::Fine); }
Response offset_knob(GuiContext& gui, const RowContext& row) { return knob_row(gui, row, KnobRowId::Offset); }

void field_caption(GuiContext& gui, std::string_view text) { label(gui, text, 8.0f, palette_colour(14)); }

namespace {

// Describes the widget submitted just before, so no other item may come between. It fills in id,
// rect, hovered and changed; a caller that needs the click has to keep the widget's own result.
Response item_response(bool changed) {
  Response r;
  r.id = ImGui::GetItemID();
  r.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  r.hovered = ImGui::IsItemHovered();
  r.changed = changed;
  return r;
}

}  // namespace

namespace {

// The unison fields, one table: range, drag speed per point, shown decimals, hover text, change kind,
// and the modulation destination with the fraction its bar shows.
struct UnisonFieldSpec {
  // The leading ## stops ImGui from drawing the id as a label; the caption is drawn under the
  // field instead.
  const char* id;
  std::string_view caption;
  float min, max, speed;
  const char* format;
  std::string_view hover;
  float (*read)(const OscConfig&);
  QuickChange (*change)(float);
  std::optional<uint8_t> destination;
};

// The three public field functions pick their entry by number, voices 0, spread 1 and detune 2, so
// reordering this table means changing them too.
const std::array<UnisonFieldSpec, 3> kUnisonFields{{
    {"##voices", "VOICES", 1, 7, 0.05f, "%.0f",
     "How many detuned copies of this oscillator sound together (1 = off).",
     [](const OscConfig& c) { return static_cast<float>(c.unison_voices); },
     [](float v) {
       // The drag field works in floats but the voice count is whole: 2.6 is sent as 3, and
       // nothing below 1 is sent.
       return QuickChange::of_int(QuickKind::kUnisonVoices, std::max<int64_t>(std::lround(v), 1));
     },
     std::nullopt},
    {"##spread", "SPREAD", 0, 1, 0.005f, "%.2f", "Stereo width of the unison voices (0 = centre, 1 = full).",
     [](const OscConfig& c) { return c.unison_spread; },
     [](float v) { return QuickChange::of_float(QuickKind::kUnisonSpread, v); }, mod_dest::kSpread},
    {"##detune", "DETUNE", 0, 50, 0.1f, "%.1f",
     "Total spread of the unison voices around the note, in cents.",
     [](const OscConfig& c) { return c.unison_detune; },
     [](float v) { return QuickChange::of_float(QuickKind::kUnisonDetune, v); }, mod_dest::kDetune},
}};

void unison_field(GuiContext& gui, const RowContext& row, ImVec2 cell, const UnisonFieldSpec& spec) {
  ImGui::BeginGroup();
  ImGui::PushID(static_cast<int>(row.osc));
  float v = spec.read(row.osc_config());
  ImGui::SetNextItemWidth(cell.x);
  // AlwaysClamp holds typed values to the range as well as dragged ones.
  const bool changed = ImGui::DragFloat(spec.id, &v, spec.speed, spec.min, spec.max, spec.format,
                                        ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopID();
  const Response r = item_response(changed);
  report_item(gui, spec.caption, r.rect);
  hover_text(r, spec.hover);
  if (changed) apply_row_change(row, spec.change(v), true);
  if (spec.destination) {
    // Reads the config again rather than using v, so the bar shows the value as it stands after
    // the change was applied. A detune of 12.5 in the range 0 to 50 gives 0.25.
    const float fraction =
        safe_clamp((spec.read(row.osc_config()) - spec.min) / (spec.max - spec.min), 0.0f, 1.0f);
    modulation_overlay(gui, r, osc_destination(row.osc, *spec.destination), fraction,
                       ModOverlayState{&row.state, &row.messages});
  }
  field_caption(gui, spec.caption);
  ImGui::EndGroup();
}

}  // namespace

void unison_voices_field(GuiContext& gui, const RowContext& row, ImVec2 cell) {
  unison_field(gui, row, cell, kUnisonFields[0]);
}
void unison_spread_field(GuiContext& gui, const RowContext& row, ImVec2 cell) {
  unison_field(gui, row, cell, kUnisonFields[1]);
}
void unison_detune_field(GuiContext& gui, const RowContext& row, ImVec2 cell) {
  unison_field(gui, row, cell, kUnisonFields[2]);
}

// ---- Mix, phase and delay ----

Response gain_knob(GuiContext& gui, const RowContext& row) { return knob_row(gui, row, KnobRowId::Gain); }
Response pan_knob(GuiContext& gui, const RowContext& row) { return knob_row(gui, row, KnobRowId::Pan); }
Response phase_knob(GuiContext& gui, const RowContext& row) { return knob_row(gui, row, KnobRowId::Phase); }
Response delay_knob(GuiContext& gui, const RowContext& row) { return knob_row(gui, row, KnobRowId::Delay); }
Response delay_left_knob(GuiContext& gui, const RowContext& row) {
  return knob_row(gui, row, KnobRowId::DelayLeft);
}
Response delay_right_knob(GuiContext& gui, const RowContext& row) {
  return knob_row(gui, row, KnobRowId::DelayRight);
}

void phase_target_chips(GuiContext& gui, const RowContext& row) {
  ImGui::Dummy(ImVec2(8, 1));
  const uint8_t current = static_cast<uint8_t>(row.osc_config().phase_target);
  static constexpr std::array<std::string_view, 3> kTexts{"L", "R", "L+R"};
  ImGui::PushID(static_cast<int>(row.osc));
  // The loop index is both the chip's position and the value sent, so kTexts must keep the order
  // of the phase target's numeric values: 0 for L, 1 for R, 2 for L+R.
  for (uint8_t i = 0; i < 3; ++i) {
    ImGui::SameLine();
    ImGui::PushID(i);
    const Response r = hint_label(gui, kTexts[i], current == i, palette_colour(6));
    ImGui::PopID();
    report_item(gui, std::string("phase_target_") + std::string(kTexts[i]), r.rect);
    if (r.clicked) apply_row_change(row, QuickChange::of_small(QuickKind::kPhaseTarget, i), false);
  }
  ImGui::PopID();
}

// Each ring is 8.4 wide. Linked, the centres are 5.2 apart and the rings overlap by 3.2; unlinked,
// they are 8.8 apart and the ring paths stay 0.4 clear of each other.
float delay_link_ring_offset(bool linked) { return linked ? 2.6f : 4.4f; }

// Draws the two rings and returns the response; acting on a click is left to delay_link_toggle.
// The item name is fixed, so the caller pushes the oscillator's ID first.
Response delay_link_glyph(GuiContext& gui, bool linked, Rgba8 accent) {
  (void)gui;
  const Response r = allocate_response("delay_link", ImVec2(30, 18));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  Rgba8 ink = palette_colour(14);
  if (linked) {
    dl.AddRectFilled(r.rect.Min, r.rect.Max, accent.packed(), 4.0f);
    dl.AddRect(r.rect.Min, r.rect.Max, accent.packed(), 4.0f, 0, 1.0f);
    ink = kOnAccentText;
  } else {
    dl.AddRect(r.rect.Min, r.rect.Max, palette_colour(15).packed(), 4.0f, 0, 1.0f);
  }
  const ImVec2 c = r.rect.GetCenter();
  const float d = delay_link_ring_offset(linked);
  for (const float sign : {-1.0f, 1.0f}) {
    // Twelve steps of 30 degrees make an ellipse, and the thirteenth point falls back on the
    // first. The array size, the loop limit and the count given to AddPolyline have to change
    // together.
    ImVec2 pts[13];
    for (int k = 0; k <= 12; ++k) {
      const float a = static_cast<float>(k) * 2.0f * IM_PI / 12.0f;
      pts[k] = ImVec2(c.x + sign * d + 4.2f * std::cos(a), c.y + 2.9f * std::sin(a));
    }
    dl.AddPolyline(pts, 13, ink.packed(), ImDrawFlags_Closed, 1.3f);
  }
  return r;
}

void delay_link_toggle(GuiContext& gui, const RowContext& row) {
  ImGui::Dummy(ImVec2(8, 1));
  ImGui::SameLine();
  const bool linked = row.osc_config().delay_linked;
  ImGui::PushID(static_cast<int>(row.osc));
  const Response r = delay_link_glyph(gui, linked, palette_colour(6));
  ImGui::PopID();
  report_item(gui, "delay_link", r.rect);
  hover_text(r, linked ? kLinkedHover : kUnlinkedHover);
  if (!r.clicked) return;
  if (linked) {
    // Unlinking first copies the left delay to the right, then clears the switch, so both sides
    // start out equal. With delay at 0.3 and a stored delay_r of -0.5, both are 0.3 afterwards.
    // Linking sends the switch alone and leaves delay_r to this row's next unlink.
    apply_row_change(row, QuickChange::of_float(QuickKind::kDelayR, row.osc_config().delay), false);
    apply_row_change(row, QuickChange::of_switch(QuickKind::kDelayLinked, false), false);
  } else {
    apply_row_change(row, QuickChange::of_switch(QuickKind::kDelayLinked, true), false);
  }
}

void matrix_depth_caption(GuiContext& gui) {
  label(gui, "MATRIX DEPTH", 7.5f, linear_multiply(palette_colour(14), 0.8f));
}

// ---- Frequency follow ----

std::array<FollowOption, 3> follow_mode_list() {
  return {{{"Ratio", static_cast<int32_t>(FollowMode::kRatio)},
           {"Math", static_cast<int32_t>(FollowMode::kMath)},
           {"Bwe", static_cast<int32_t>(FollowMode::kBwe)}}};
}

// Offers None and the oscillators other than the given one. The text counts from 1 and the value
// from 0: for osc 1 the list is None (-1), OSC 1 (0), OSC 3 (2) and OSC 4 (3).
std::array<FollowOption, 4> follow_target_list(uint64_t osc) {
  std::array<FollowOption, 4> out;
  out[0] = {"None", -1};
  std::size_t i = 1;
  for (int32_t n = 0; n < 4; ++n) {
    if (static_cast<uint64_t>(n) == osc) continue;
    // For an osc outside 0..3 no entry is skipped, and the fourth oscillator would be written past
    // the end; this test drops it instead.
    if (i < out.size()) out[i++] = {"OSC " + integer_text(n + 1), n};
  }
  return out;
}

void follow_mode_options(GuiContext& gui, const RowContext& row) {
  // Read once before the loop, so the highlight stays on the old mode for the rest of the frame in
  // which another is picked.
  const int32_t current = static_cast<int32_t>(row.osc_config().follow.mode);
  push_font(gui, kProportional, 9.5f);
  for (const FollowOption& o : follow_mode_list()) {
    if (ImGui::Selectable(o.text.c_str(), current == o.value)) {
      apply_row_change(row, QuickChange::of_small(QuickKind::kFollowMode, static_cast<uint8_t>(o.value)),
                       false);
    }
    report_item(gui, "follow_mode_" + o.text, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  }
  ImGui::PopFont();
}

void follow_target_options(GuiContext& gui, const RowContext& row) {
  const int32_t current = row.osc_config().follow.target;
  push_font(gui, kProportional, 9.5f);
  for (const FollowOption& o : follow_target_list(row.osc)) {
    if (ImGui::Selectable(o.text.c_str(), current == o.value)) {
      // None has the value -1, so the target is sent as a signed integer, not as the 8-bit value
      // that the mode uses.
      apply_row_change(row, QuickChange::of_int(QuickKind::kFollowTarget, o.value), false);
    }
    report_item(gui, "follow_target_" + o.text, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  }
  ImGui::PopFont();
}

Response math_value_knob(GuiContext& gui, const RowContext& row) {
  return knob_row(gui, row, KnobRowId::MathValue);
}
Response beat_hz_knob(GuiContext& gui, const RowContext& row) {
  return knob_row(gui, row, KnobRowId::BeatHz);
}

const std::array<OrreryPreset, 6> kOrreryPresets{{
    {"\u2640:\u2641 13:8", 13, 8,
     "Venus:Earth \u2014 13 Venus orbits in 8 Earth years: the five-petal rose (see 'earth and venus')."},
    {"\u2643:\u2644 5:2", 5, 2,
     "Jupiter:Saturn \u2014 the 'great inequality', two orbits of Saturn to five of Jupiter "
     "(near-resonance)."},
    {"\u2646:\u2647 3:2", 3, 2,
     "Neptune:Pluto \u2014 a TRUE orbital resonance: Pluto is protected by the 3:2 lock."},
    {"\u263F 3:2", 3, 2,
     "Mercury \u2014 spin:orbit 3:2, a true lock: three rotations every two years of its own."},
    {"Io:Ev 2:1", 2, 1,
     "Io:Europa \u2014 the first step of the Laplace 1:2:4 chain among Jupiter's moons (true resonance)."},
    {"\u2641:\u2642 2:1", 2, 1,
     "Earth:Mars \u2014 Mars' year is ~1.88 of ours: a DECLARED near-2:1, not an exact lock."},
}};

// Compares the numbers as stored, without reducing them: a ratio of 10:4 does not select the 5:2
// chip. Presets that share a ratio light up together, as the two 3:2 chips do.
bool orrery_selected(const OrreryPreset& preset, uint32_t num, uint32_t den) {
  return preset.num == num && preset.den == den;
}

// Zero counts as 1 on either side, which also keeps the divisor below from being zero. The ratio
// is then reduced: 6:4 has the common divisor 2 and reads 3 × 2, while 0:5 reads 1 × 5.
std::string xy_figure_text(uint32_t num, uint32_t den) {
  uint32_t n = num == 0 ? 1 : num, d = den == 0 ? 1 : den;
  const uint32_t g = std::gcd(n, d);
  n /= g;
  d /= g;
  return "XY figure: " + integer_text(n) + " \u00d7 " + integer_text(d) + " lobes (oscs on X and Y)";
}

void orrery_presets(GuiContext& gui, const RowContext& row) {
  const FollowConfig& f = row.osc_config().follow;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 3));
  // The right edge is taken before the first chip, because the cursor it is measured from moves as
  // chips are placed.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  ImGui::PushID(static_cast<int>(row.osc));
  for (std::size_t i = 0; i < kOrreryPresets.size(); ++i) {
    const OrreryPreset& p = kOrreryPresets[i];
    if (i > 0) {
      // Wrap: stay on the line while the next chip (its text and padding) still fits.
      const float next = ImGui::GetItemRectMax().x + 3 + text_size(gui, kProportional, 10.5f, p.label).x + 10;
      // The 3 in the sum matches the item spacing pushed above. If the last chip ends at x = 200
      // and the next text is 60 wide, the next chip would end at 273 and stays on the line while
      // the right edge is at least that.
      if (next <= right) ImGui::SameLine();
    }
    ImGui::PushID(static_cast<int>(i));
    const Response r =
        hint_label(gui, p.label, orrery_selected(p, f.ratio_num, f.ratio_den), palette_colour(6));
    ImGui::PopID();
    report_item(gui, "orrery_" + integer_text(i), r.rect);
    hover_text(r, p.hover);
    if (r.clicked) apply_row_change(row, QuickChange::of_ratio(p.num, p.den), false);
  }
  ImGui::PopID();
  ImGui::PopStyleVar();
}

void orrery_block(GuiContext& gui, const RowContext& row) {
  add_space(3);
  label(gui, "ORRERY \u00b7 caelestia", 7.5f, linear_multiply(palette_colour(4), 0.7f));
  orrery_presets(gui, row);
  // Read after the presets have run, so the figure line is built from the config as it stands
  // after a click on one of them.
  const FollowConfig& f = row.osc_config().follow;
  label(gui, xy_figure_text(f.ratio_num, f.ratio_den), 7.0f, linear_multiply(palette_colour(14), 0.85f));
}

void remove_binaural_button(GuiContext& gui, const RowContext& row) {
  ImGui::PushStyleColor(ImGuiCol_Text, vec4_of(palette_colour(6)));
  ImGui::PushID(static_cast<int>(row.osc));
  const bool clicked = ImGui::SmallButton("\u2715##remove_binaural");
  ImGui::PopID();
  ImGui::PopStyleColor();
  // Popping the ID and the colour submits no item, so the last item is still the button. The click
  // was kept separately because item_response does not fill it in.
  const Response r = item_response(false);
  report_item(gui, "remove_binaural", r.rect);
  hover_text(r, "Remove the binaural split from this oscillator");
  // Removing the split is a change of follow mode to the value 0, sent without the host like the
  // picks in follow_mode_options.
  if (clicked) apply_row_change(row, QuickChange::of_small(QuickKind::kFollowMode, 0), false);
}

// A click writes 0 into the caller's variable and does nothing else; no QuickChange is made.
void link_close_button(GuiContext& gui, uint64_t& selected_link) {
  if (ImGui::SmallButton("\u2715##link_close")) selected_link = 0;
  report_item(gui, "link_close", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

}  // namespace qlr
