#pragma once
// Where the drawer places the oscillator control rows (knobs, wave selector, pitch cells, unison
// fields, follow lists) and the wave helpers it uses (display names, shapes, the live morph
// position, the custom slot for a new wave). This file is the one seam between the drawer and those
// rows: each call forwards to the row of the oscillator controls. [main-thread]

#include <cstdint>
#include <optional>
#include <string>

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "gui/sound/drawer.hpp"

namespace qlr::sound {

std::string drawer_wave_name(std::uint32_t kind, const QuilloraState& patch);
/// Whether the morph position is modulated now, and the position to show.
struct LivePosition {
  bool modulated = false;
  float position = 0;
};
LivePosition drawer_live_position(const GuiState& state, std::uint64_t osc);
/// A custom slot (4..7) for a new wave of the oscillator, or nothing (the status text then says why).
std::optional<std::uint64_t> drawer_custom_slot(GuiState& state, std::uint64_t osc, bool meta_editing);

namespace rows {
void wave_row(GuiContext& gui, const DrawerContext& c);
void morph_row(GuiContext& gui, const DrawerContext& c);
void gain_knob(GuiContext& gui, const DrawerContext& c);
void pan_knob(GuiContext& gui, const DrawerContext& c);
void phase_knob(GuiContext& gui, const DrawerContext& c);
void phase_target_chips(GuiContext& gui, const DrawerContext& c);
void delay_knob(GuiContext& gui, const DrawerContext& c);
void delay_left_knob(GuiContext& gui, const DrawerContext& c);
void delay_right_knob(GuiContext& gui, const DrawerContext& c);
void delay_link_toggle(GuiContext& gui, const DrawerContext& c);
void matrix_depth_caption(GuiContext& gui, const DrawerContext& c);
void freq_knob(GuiContext& gui, const DrawerContext& c);
void freq_readout(GuiContext& gui, const DrawerContext& c);
void octave_cell(GuiContext& gui, const DrawerContext& c);
void fine_knob(GuiContext& gui, const DrawerContext& c);
void offset_knob(GuiContext& gui, const DrawerContext& c);
void unison_voices_field(GuiContext& gui, const DrawerContext& c, ImVec2 cell);
void unison_detune_field(GuiContext& gui, const DrawerContext& c, ImVec2 cell);
void unison_spread_field(GuiContext& gui, const DrawerContext& c, ImVec2 cell);
void follow_target_options(GuiContext& gui, const DrawerContext& c);
void follow_mode_options(GuiContext& gui, const DrawerContext& c);
void orrery_block(GuiContext& gui, const DrawerContext& c);
void math_value_knob(GuiContext& gui, const DrawerContext& c);
void beat_hz_knob(GuiContext& gui, const DrawerContext& c);
/// The FM/AM amount rows of the other three oscillators (greyed while `enabled` is off).
void fm_am_source_rows(GuiContext& gui, const DrawerContext& c, bool enabled);
/// Makes the item `control` a modulation target of `destination` (the routes' rings).
void modulation_target(GuiContext& gui, const DrawerContext& c, const Response& control, std::uint32_t destination);
}  // namespace rows

}  // namespace qlr::sound
