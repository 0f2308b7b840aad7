/*
 * Draws two rows of three knobs from one table, so a knob's label, parameter and range sit in one
 * entry and the loop holds no code for a single knob.
 */
#include "gui/sound/delay_rows.hpp"

#include <imgui.h>

#include "gui/widgets/draw.hpp"
#include "gui/widgets/strip_knob.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

// A pointer to member names a field without an object, so the table fits whichever SynthParams the
// caller passes.
const std::array<DelayCharacterKnob, 6> kDelayCharacterKnobs{{
    {"COLOR", &SynthParams::delay_color, 0.0f, 1.0f},
    {"WIDTH", &SynthParams::delay_width, 0.0f, 1.0f},
    {"OFFSET", &SynthParams::delay_offset, -0.5f, 0.5f},
    {"WOBBLE", &SynthParams::delay_mod_depth, 0.0f, 1.0f},
    {"RATE", &SynthParams::delay_mod_rate, 0.02f, 8.0f},
    {"INERTIA", &SynthParams::delay_inertia, 0.0f, 1.0f},
}};

void delay_character_rows(GuiContext& gui, SynthParams& params, framework::ParamGestures& gestures) {
  ImGui::PushID("delay_character");
  for (std::size_t row = 0; row < 2; ++row) {
    if (row == 1) add_space(2);
    for (std::size_t i = 0; i < 3; ++i) {
      // Row 1, column 2 reads entry 1 * 3 + 2 = 5, INERTIA.
      const DelayCharacterKnob& k = kDelayCharacterKnobs[row * 3 + i];
      if (i > 0) ImGui::SameLine(0, 3);
      const Response r = fx_knob(gui, k.label, params.*k.param, k.min, k.max, gestures, palette_colour(6));
      report_item(gui, k.label, r.rect);
    }
  }
  ImGui::PopID();
}

}  // namespace qlr
