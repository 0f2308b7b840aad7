#pragma once
// An ENV page of the Mod tab: the ADSR graph with its six handles and live stage dot, the four knob
// rows, ENV 1's note and the source's drag handle. Every edit is a host parameter gesture.
// [main-thread]

#include <array>
#include <cstdint>
#include <string_view>

#include "framework/editor/gui_context.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"
#include "gui/modfx/env_geometry.hpp"
#include "gui/widgets/theme_palette.hpp"

namespace qlr {

/// The seven parameters of one envelope in the order attack, decay, sustain, release and the curves.
using EnvParamRefs = std::array<framework::FloatParam*, 7>;

/// The graph; true in every frame in which one of its handles is dragged. values are edited in place.
bool env_graph_editor(GuiContext& gui, std::string_view id_base, EnvValues& values, Rgba8 colour,
                      bool stage_present, float stage_position);

/// The page below the caption (and the ON row): graph, knobs, note, handle.
void env_panel(GuiContext& gui, std::uint8_t env_index, bool enabled, const EnvParamRefs& params,
               framework::ParamGestures& gestures, Rgba8 colour, float stage_position, std::uint8_t source);

}  // namespace qlr
