/*
 * Adapts the drawer's context to the one the oscillator rows take. Most functions in rows build a
 * RowContext through row_of and pass it to the function of the same name in qlr, which does the
 * drawing and the editing. The FM/AM rows and the modulation overlay take fields of the drawer's
 * context directly. No state is kept here: the context is rebuilt for each call, and edits reach
 * the caller's state through the references passed along.
 */
#include "gui/sound/osc_row_calls.hpp"

#include "gui/sound/fm_am_slots.hpp"
#include "gui/sound/live_wt_position.hpp"
#include "gui/sound/osc_rows.hpp"
#include "gui/sound/row_context.hpp"
#include "gui/sound/wave_kinds.hpp"
#include "gui/sound/wave_slots.hpp"
#include "gui/widgets/draw.hpp"
#include "gui/widgets/mod_overlay.hpp"

namespace qlr::sound {

namespace {
// The values are matched to RowContext by position, so a change in its order has to be mirrored
// here.
RowContext row_of(const DrawerContext& c) {
  return RowContext{c.state, c.osc, c.messages, c.fixed_mode, c.meta_editing, c.params, c.gestures, c.shared};
}
}  // namespace

std::string drawer_wave_name(uint32_t kind, const QuilloraState& patch) { return wave_display_name(kind, patch); }

LivePosition drawer_live_position(const GuiState& state, uint64_t osc) {
  const LiveWtPosition live = live_wt_position(state, osc);
  return {live.modulated, live.position};
}

// Folds each outcome other than LoadInto into nullopt, and reads choice.slot for LoadInto alone.
// The state is taken non-const because the slot assignment works on it.
std::optional<uint64_t> drawer_custom_slot(GuiState& state, uint64_t osc, bool meta_editing) {
  const SlotChoice choice = assign_custom_wave_slot(state, osc, meta_editing, std::nullopt);
  if (choice.kind != SlotChoice::Kind::LoadInto) return std::nullopt;
  return choice.slot;
}

namespace rows {
// The qlr:: prefix selects the control's own function, not the wrapper of the same name being
// defined. A Response returned by the row is dropped here.
void wave_row(GuiContext& gui, const DrawerContext& c) { qlr::wave_row(gui, row_of(c)); }
void morph_row(GuiContext& gui, const DrawerContext& c) { qlr::morph_row(gui, row_of(c)); }
void gain_knob(GuiContext& gui, const DrawerContext& c) { qlr::gain_knob(gui, row_of(c)); }
void pan_knob(GuiContext& gui, const DrawerContext& c) { qlr::pan_knob(gui, row_of(c)); }
void phase_knob(GuiContext& gui, const DrawerContext& c) { qlr::phase_knob(gui, row_of(c)); }
void phase_target_chips(GuiContext& gui, const DrawerContext& c) { qlr::phase_target_chips(gui, row_of(c)); }
void delay_knob(GuiContext& gui, const DrawerContext& c) { qlr::delay_knob(gui, row_of(c)); }
void delay_left_knob(GuiContext& gui, const DrawerContext& c) { qlr::delay_left_knob(gui, row_of(c)); }
void delay_right_knob(GuiContext& gui, const DrawerContext& c) { qlr::delay_right_knob(gui, row_of(c)); }
void delay_link_toggle(GuiContext& gui, const DrawerContext& c) { qlr::delay_link_toggle(gui, row_of(c)); }
void matrix_depth_caption(GuiContext& gui, const DrawerContext&) { qlr::matrix_depth_caption(gui); }
void freq_knob(GuiContext& gui, const DrawerContext& c) { qlr::freq_knob(gui, row_of(c)); }
void freq_readout(GuiContext& gui, const DrawerContext& c) { qlr::freq_readout(gui, row_of(c)); }
void octave_cell(GuiContext& gui, const DrawerContext& c) { qlr::octave_cell(gui, row_of(c)); }
void fine_knob(GuiContext& gui, const DrawerContext& c) { qlr::fine_knob(gui, row_of(c)); }
void offset_knob(GuiContext& gui, const DrawerContext& c) { qlr::offset_knob(gui, row_of(c)); }
// Of cell, the unison fields use x as the width of the drag field; y is not read.
void unison_voices_field(GuiContext& gui, const DrawerContext& c, ImVec2 cell) {
  qlr::unison_voices_field(gui, row_of(c), cell);
}
void unison_detune_field(GuiContext& gui, const DrawerContext& c, ImVec2 cell) {
  qlr::unison_detune_field(gui, row_of(c), cell);
}
void unison_spread_field(GuiContext& gui, const DrawerContext& c, ImVec2 cell) {
  qlr::unison_spread_field(gui, row_of(c), cell);
}
void follow_target_options(GuiContext& gui, const DrawerContext& c) { qlr::follow_target_options(gui, row_of(c)); }
void follow_mode_options(GuiContext& gui, const DrawerContext& c) { qlr::follow_mode_options(gui, row_of(c)); }
void orrery_block(GuiContext& gui, const DrawerContext& c) { qlr::orrery_block(gui, row_of(c)); }
void math_value_knob(GuiContext& gui, const DrawerContext& c) { qlr::math_value_knob(gui, row_of(c)); }
void beat_hz_knob(GuiContext& gui, const DrawerContext& c) { qlr::beat_hz_knob(gui, row_of(c)); }

// The slot lines disable themselves while the section is bypassed.
void fm_am_source_rows(GuiContext& gui, const DrawerContext& c, bool) {
  qlr::fm_am_source_rows(gui, static_cast<uint8_t>(c.osc), c.state, &c.messages, c.fixed_mode, c.meta_editing);
}

// The destination is passed on unchanged, so the caller supplies the final number; the knob rows
// instead derive theirs from the oscillator index with osc_destination. The fixed 0.5 stands where
// the unison fields pass their value's fraction of its range.
void modulation_target(GuiContext& gui, const DrawerContext& c, const Response& control, uint32_t destination) {
  modulation_overlay(gui, control, destination, 0.5f, ModOverlayState{&c.state, &c.messages});
}
}  // namespace rows

}  // namespace qlr::sound
