#pragma once
// An LFO page of the Mod tab: the preview of what the LFO plays with its live dot, the wave selector
// with its browser, the timing, phase and morph rows, the SYNC, RETRIG and INV chips, and the drag
// handle. [main-thread]

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/engine_messages.hpp"
#include "framework/editor/gui_context.hpp"
#include "framework/editor/response.hpp"
#include "framework/params/param_set.hpp"
#include "gui/state/gui_state.hpp"
#include "gui/widgets/theme_palette.hpp"
#include "params/synth_params.hpp"

namespace qlr {

/// The 34-pt preview. history: 128 values oldest first in chaos modes.
void lfo_graph_editor(GuiContext& gui, std::uint32_t shape, bool invert, float phase, float output, Rgba8 colour,
                      std::uint8_t mode, float morph, std::span<const float> samples,
                      std::optional<std::span<const float>> history);

/// Applies one fixed entry of the LFO wave list: a shape is the shape gesture (and mode 0 when the LFO
/// played something else), a chaos mode changes the LFO's mode.
void apply_lfo_fixed_wave(GuiState& state, core::EngineMessageSender* messages, framework::ParamGestures& gestures,
                          LfoParams& lfo, std::uint8_t lfo_index, std::size_t entry);
/// One step back (-1) or forward (+1) through the LFO wave list: the eight fixed entries, then the
/// library's waves in browser order, wrapping. A library wave is loaded on a worker (`shared`).
void lfo_wave_step(GuiState& state, core::EngineMessageSender* messages, framework::ParamGestures& gestures,
                   SynthParams& params, const std::shared_ptr<SynthParams>& shared, std::uint8_t lfo_index, int step);

void lfo_panel(GuiContext& gui, std::uint8_t lfo_index, bool enabled, GuiState& state,
               framework::ParamGestures& gestures, SynthParams& params, const std::shared_ptr<SynthParams>& shared,
               core::EngineMessageSender* messages, Rgba8 colour, float phase, float output, std::uint8_t source);

}  // namespace qlr
