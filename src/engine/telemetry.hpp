#pragma once
// What the engine publishes for the editor: once per block the strongest partials, roughness,
// source values, envelope and LFO positions and voice figures; once per frame the visual history
// and the streamed visual samples. Every buffer comes from the shared block's pools, so none of
// this allocates, frees, locks or blocks.

#include <array>
#include <cstdint>

#include "engine/engine_shared.hpp"

namespace qlr::engine {

struct SynthEngine;

using PartialList = std::array<Partial, PARTIAL_COUNT>;

/// The audio thread's side of publishing: the history ring, the stream chunk being filled and the
/// partial list held through a reverb or delay tail.
struct PublishState {
  HistorySnapshot history{};
  std::size_t history_pos = 0;
  std::uint32_t history_frames = 0;
  ChunkFill stream{};
  PartialList held{};
  float held_reference = 0.0001f;
  float held_total = 0.0f;
};

inline constexpr std::uint32_t SNAPSHOT_INTERVAL = 512;
inline constexpr float PARTIAL_CEILING_HZ = 12000.0f;

/// Puts a partial into a list sorted by amplitude, strongest first: before the first entry it
/// exceeds strictly; the weakest entry drops out. An entry not above the last is dropped.
void insert_partial(PartialList& list, Partial p) noexcept;

/// Sensory roughness of a partial list, 0..1; 0 with fewer than two sounding partials.
float partial_roughness(const PartialList& list) noexcept;

/// Publishes the block's figures into the shared block; called once per block after the last
/// frame, with that frame's output after the limiter. [audio-thread]
void publish_engine_state(SynthEngine& e, float left, float right) noexcept;

/// Feeds one frame of the visual channels (after the crossfade gain) into the history and, while
/// streaming is on, into the stream chunks. [audio-thread]
void push_visual_sample(SynthEngine& e, float x, float y, float z) noexcept;

/// The tempo the editor sets, for the standalone's block controls. [audio-thread]
float read_shared_control(const SynthEngine& e) noexcept;

}  // namespace qlr::engine
