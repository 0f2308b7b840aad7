#pragma once
// The tape delay's character knobs in the effects rack's DELAY section: COLOR, WIDTH and OFFSET, then
// the modulation WOBBLE, RATE and INERTIA. Each edits its host parameter directly (one gesture per
// change); the engine hears it through the parameter set. [main-thread]

#include <array>
#include <string_view>

#include "framework/editor/gui_context.hpp"
#include "framework/params/param_set.hpp"
#include "params/synth_params.hpp"

namespace qlr {

struct DelayCharacterKnob {
  std::string_view label;
  framework::FloatParam SynthParams::*param;
  float min, max;
};

/// The six knobs in drawing order: three in the first row, three in the second.
extern const std::array<DelayCharacterKnob, 6> kDelayCharacterKnobs;

/// Both rows at the layout cursor.
void delay_character_rows(GuiContext& gui, SynthParams& params, framework::ParamGestures& gestures);

}  // namespace qlr
