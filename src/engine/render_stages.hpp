#pragma once
// The stage families of one output frame, each in its own file, in the order of the render that
// render.cpp drives: render_modulation.cpp (stages 1 to 8), render_voices.cpp (stage 9), and
// render.cpp itself (stages 10 to 15 and the chunks of frames).

#include <cstddef>

#include "engine/synth_engine.hpp"

namespace qlr::engine {

/// Stages 1 to 8 of one frame, keeping what the voices and effects take from them.
void step_frame_globals(SynthEngine& e, FrameMods& out) noexcept;

/// Stage 9: the voices of `len` frames into sc.acc, which the caller has cleared; keys with a
/// start in sc.key_start render from there.
void render_voice_chunk(SynthEngine& e, RenderScratch& sc, std::size_t len) noexcept;

/// Stage 9 for one key alone: its frames t0 to t1 (exclusive) of the chunk into sc.acc, the
/// frame-global stages of those frames done and the chunk's batch of held keys empty (as it is
/// while the chunk's inputs are applied).
void render_key_frames(SynthEngine& e, RenderScratch& sc, std::size_t key, std::size_t t0, std::size_t t1,
                       bool& ended) noexcept;

}  // namespace qlr::engine
