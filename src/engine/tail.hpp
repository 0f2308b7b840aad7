#pragma once
// How long the sound goes on once every note is released, as the settings stand: the longest release
// of an oscillator that plays and its amplitude settling to silence, then the echoes of the tape delay
// and the ring of the reverb dying away (echoes fed on into the reverb fall at the slower of the two
// rates, and a little longer while the rates are close). A tail counts as over once it has fallen
// TAIL_DECAY_DB below the level it started from. A delay whose feedback does not decay (frozen, or fed
// back at unity or more, modulation included) and a FIXED-mode drone sound for good.

#include <cstdint>

#include "engine/block_controls.hpp"
#include "engine/synth_engine.hpp"

namespace qlr::engine {

/// The fall, in dB, after which a tail counts as over: below 16-bit silence from full level.
inline constexpr double TAIL_DECAY_DB = 96.0;

/// A tail without end.
inline constexpr std::uint32_t TAIL_ENDLESS = UINT32_MAX;

/// The tail in samples at the engine's rate for the block controls `controls`, or TAIL_ENDLESS.
/// [audio-thread or between blocks]
std::uint32_t engine_tail_samples(const SynthEngine& e, const BlockControls& controls) noexcept;

}  // namespace qlr::engine
