#pragma once
// The per-block record of envelope, LFO, effect, tone and VIVA settings, built from the host
// parameters' plain values at the start of every block. Building it applies the effect bypass, the
// tone and VIVA switches, the tempo-sync note factors and the lower bounds, so the engine receives
// ready-to-use values.

#include <cstddef>
#include <optional>

#include "core/param_bindings.hpp"
#include "engine/block_controls.hpp"
#include "framework/clap/plugin_hooks.hpp"

namespace qlr::core {

/// Rate factor of a tempo-synced note kind: 1.5 for a triplet (index 1), 2/3 for a dotted note
/// (index 2), 1 for a straight note and anything else. [thread-safe]
float sync_note_factor(std::size_t note_kind) noexcept;

/// The host's tempo when its transport carries one above 1 BPM, else 120 BPM. [thread-safe]
float host_tempo(const std::optional<fw::HostTransport>& transport) noexcept;

/// The block's controls at `tempo_bpm`. [audio-thread]
engine::BlockControls read_block_controls(const PluginParamBindings& params, float tempo_bpm) noexcept;

}  // namespace qlr::core
