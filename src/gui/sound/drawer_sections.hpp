#pragma once
// The bodies of the oscillator drawer's sections and the rows they own. Each takes the drawer's
// context and draws at the layout cursor. [main-thread]

#include <cstdint>
#include <vector>

#include "framework/editor/gui_context.hpp"
#include "gui/sound/drawer.hpp"

namespace qlr::sound {

// OSCILLATOR
void osc_wave_section(GuiContext& gui, const DrawerContext& c);
void wave_morph_row(GuiContext& gui, const DrawerContext& c);
void wave_preview(GuiContext& gui, const DrawerContext& c);
/// The frames a wave shows: a custom slot's samples / 2048 (at least 1), 1 for every other wave.
std::size_t preview_frame_count(const QuilloraState& patch, std::uint32_t wave);

// META actions, WAV import and graft
void meta_override_actions(GuiContext& gui, const DrawerContext& c);
void osc_import_and_graft(GuiContext& gui, const DrawerContext& c);
/// IMPORT WAV's action: a slot for the oscillator, the one file dialog, the pending import and the
/// task on its own thread. False when nothing was started.
bool start_wav_import(GuiState& state, std::uint64_t osc, bool meta_editing, const std::shared_ptr<SynthParams>& params);

// TUNING & PITCH
void osc_tuning_section(GuiContext& gui, const DrawerContext& c);
void pitch_grid_rows(GuiContext& gui, const DrawerContext& c, bool fixed_rows);

// MIX · AMP · ENV, PHASE & DELAY, MOD OSC · FM / AM
void mix_env_section(GuiContext& gui, const DrawerContext& c);
void env_source_chips(GuiContext& gui, const DrawerContext& c);
void phase_delay_section(GuiContext& gui, const DrawerContext& c);
void fm_am_section(GuiContext& gui, const DrawerContext& c);
void fm_am_bypass_row(GuiContext& gui, const DrawerContext& c);
void fm_am_target_chips(GuiContext& gui, const DrawerContext& c);
/// CLEAR is offered while any amount is not exactly 0 (a NaN counts as not 0).
bool fm_am_clear_enabled(const OscConfig& o);

// MODULATION MATRIX
struct FlaggedSlot {
  std::size_t slot = 0;
  ModRouting route;
};
std::vector<FlaggedSlot> collect_flagged_slots(const ModMatrix& matrix);
void mod_route_list(GuiContext& gui, const DrawerContext& c);

// CYMATICS · FOLLOW
void osc_visual_feed_rows(GuiContext& gui, const DrawerContext& c);
void visual_feed_chips(GuiContext& gui, const DrawerContext& c);
void ratio_editor(GuiContext& gui, const DrawerContext& c);
/// The ratio field's value after an edit: 1 to 999.
std::uint32_t ratio_field_value(std::int64_t typed);

}  // namespace qlr::sound
