#pragma once
// Knob cells: one captioned control of the effects rack, the envelope page or the LFO page, inside a
// horizontal row that the panel opens. Most hold a value knob; modulatable ones add the modulation
// overlay; the tempo cells edit a division with small integer fields or pick a note kind.
// [main-thread]

#include <cstdint>
#include <string_view>

#include "framework/editor/gui_context.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"
#include "gui/widgets/mod_overlay.hpp"

namespace qlr {

/// The caption, centred in a 54 × 16 cell at 9.5 pt in muted text.
void cell_caption(GuiContext& gui, std::string_view caption);

void knob_cell(GuiContext& gui, std::string_view caption, framework::FloatParam& param, framework::ParamGestures& gestures);
void mod_knob_cell(GuiContext& gui, std::string_view caption, framework::FloatParam& param,
                   framework::ParamGestures& gestures, uint32_t destination, ModOverlayState overlay);
/// "1 /", the delay's denominator field and the delay's note-kind combo ("delay_note").
void delay_division_cell(GuiContext& gui, std::string_view caption, framework::IntParam& denominator,
                         framework::EnumParam& note, framework::ParamGestures& gestures);
/// The LFO's numerator "/" denominator "of a bar".
void lfo_division_cell(GuiContext& gui, std::string_view caption, framework::IntParam& numerator,
                       framework::IntParam& denominator, framework::ParamGestures& gestures);
/// The LFO's note-kind combo under "lfo{index + 1}_note".
void lfo_note_cell(GuiContext& gui, std::string_view caption, uint32_t lfo_index, framework::EnumParam& note,
                   framework::ParamGestures& gestures);

/// A 30 × 16 integer drag field over 1..32 (0.05 per point); a change is one host gesture.
void division_field(GuiContext& gui, const char* id, framework::IntParam& param, framework::ParamGestures& gestures);

}  // namespace qlr
