#pragma once
// The stage families of one output frame, each in its own file, in the order of the render that
// render.cpp drives: render_modulation.cpp (stages 1 to 8), render_voices.cpp (stage 9), and
// render.cpp itself (stages 10 to 15 and the chunks of frames).

#include <cstddef>

#include "engine/synth_engine.hpp"

namespace qlr::engine {

/// Stages 1 to 8 of one frame, keeping what the voices and effects take from them.
void step_frame_globals(SynthEngine& e, FrameMods& out) noexcept;

/// Stage 9: the voices of `len` frames into sc.acc.
void render_voice_chunk(SynthEngine& e, RenderScratch& sc, std::size_t len) noexcept;

}  // namespace qlr::engine
