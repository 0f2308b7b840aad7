#pragma once
// The first row of every effects-rack body (its ON/OFF chip, the section's own chips or combo, the
// info dot at the right end), the on/off toggle gesture that all switches of the rack share, and the
// chain's BYPASS chip. [main-thread]

#include <string_view>

#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

class SynthParams;

/// One gesture that switches a boolean parameter: 1 when it was off at the frame's start, else 0.
void fx_toggle(framework::ParamGestures& gestures, framework::BoolParam& param, bool was_on);

/// An effect chip (PRE-VISUALS, FREEZE, SYNC, ...): lit while the parameter is set, its tooltip on
/// hover, a click toggles the parameter.
Response fx_effect_chip(GuiContext& gui, std::string_view text, framework::BoolParam& param, Rgba8 colour,
                        std::string_view tooltip, framework::ParamGestures& gestures);

/// The row's left part: the ON/OFF chip, lit by `lit`; a click toggles `on_param` from `on`.
void fx_on_off_chip(GuiContext& gui, bool on, bool lit, framework::BoolParam& on_param,
                    framework::ParamGestures& gestures);
/// The row's right end: the info dot with the section's description, on the current line.
void fx_row_info_dot(GuiContext& gui, std::string_view description);

/// The whole top row: the ON/OFF chip, `space` points, the member's extra controls (`extras()`, on the
/// same line), and the info dot.
template <typename Extras>
void fx_top_row(GuiContext& gui, bool on, bool lit, framework::BoolParam& on_param, framework::ParamGestures& gestures,
                std::string_view description, float space, Extras&& extras) {
  fx_on_off_chip(gui, on, lit, on_param, gestures);
  if (space > 0) {
    ImGui::SameLine(0, space);
    extras();
  }
  fx_row_info_dot(gui, description);
}

inline constexpr std::string_view kBypassTooltip =
    "Silences the whole insert chain in one gesture \u2014 filter, tone, chorus, delay and reverb \u2014 without "
    "touching a single knob. It is a host parameter, so it automates like the delay FREEZE, and it fades through "
    "the same crossfades as the individual ON switches: never a click. VIVA stays on \u2014 it is not an insert but "
    "the per-voice variance, upstream of the whole chain.";

/// "BYPASS", lit while `fx-bypass` is set; a click toggles it.
void bypass_chip(GuiContext& gui, bool bypass, SynthParams& params, framework::ParamGestures& gestures);

}  // namespace qlr
