#pragma once
// What the engine publishes for the editor: once per block the strongest partials, roughness,
// source values, envelope and LFO positions and voice figures; once per frame the visual history,
// the streamed visual samples and the captured output. Every buffer comes from the shared block's
// pools, so none of this allocates, frees, locks or blocks.

#include <array>
#include <cstdint>

#include "engine/engine_shared.hpp"

namespace qlr::engine {

struct SynthEngine;

using PartialList = std::array<Partial, PARTIAL_COUNT>;

/// The audio thread's side of publishing: the history ring, the chunks being filled and the
/// partial list held through a reverb or delay tail.
struct PublishState {
  HistorySnapshot history{};
  std::size_t history_pos = 0;
  std::uint32_t history_frames = 0;
  SampleChunk* stream_chunk = nullptr;
  std::uint32_t stream_frames = 0;
  SampleChunk* capture_chunk = nullptr;
  std::uint32_t capture_frames = 0;
  PartialList held{};
  float held_reference = 0.0001f;
  float held_total = 0.0f;
};

inline constexpr std::uint32_t SNAPSHOT_INTERVAL = 512;
inline constexpr std::uint32_t STREAM_CHUNK_FRAMES = 682;   ///< x/y/z triples per stream chunk
inline constexpr std::uint32_t CAPTURE_CHUNK_FRAMES = 1024;  ///< stereo frames per capture chunk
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

/// Feeds one final output frame into the capture chunks while capturing is on. [audio-thread]
void capture_output_frame(SynthEngine& e, float left, float right) noexcept;

/// The tempo the editor sets, for the standalone's block controls. [audio-thread]
float read_shared_control(const SynthEngine& e) noexcept;

}  // namespace qlr::engine
