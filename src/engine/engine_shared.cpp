/*
 * Builds the shared block with its free pools filled, and gathers sample frames into chunks for
 * the consumers. A chunk goes from the free queue into a ChunkFill, then to the filled queue once
 * full, or back to the free queue if that refuses it or filling stops. Lost frames are counted and
 * reported with the next chunk delivered, unless a stop clears the count first.
 */
#include "engine/engine_shared.hpp"

#include <algorithm>

namespace qlr::engine {

EngineShared::EngineShared()
    : history_pool(new HistorySnapshot[HISTORY_SNAPSHOTS]()),
      capture_pool(new SampleChunk[SAMPLE_CHUNKS]()),
      stream_pool(new SampleChunk[SAMPLE_CHUNKS]()) {
  for (auto& p : env_positions) p.store(-1.0f, std::memory_order_relaxed);
  for (std::size_t i = 0; i < HISTORY_SNAPSHOTS; ++i) history_free.try_push(&history_pool[i]);
  for (std::size_t i = 0; i < SAMPLE_CHUNKS; ++i) {
    capture_free.try_push(&capture_pool[i]);
    stream_free.try_push(&stream_pool[i]);
  }
}

std::shared_ptr<EngineShared> engine_shared_new() { return std::make_shared<EngineShared>(); }

void fill_chunk_frame(EngineShared& shared, ChunkLane lane, ChunkFill& fill, std::span<const float> frame,
                      std::uint32_t per_chunk) noexcept {
  if (!fill.chunk) {
    if (!lane.free.try_pop(fill.chunk)) {
      fill.chunk = nullptr;
      ++fill.skipped;
      return;
    }
    fill.frames = 0;
  }
  // per_chunk frames must fit the chunk's 2048 floats: 2 * 1024 = 2048 for stereo, 3 * 682 = 2046
  // for triples.
  std::copy(frame.begin(), frame.end(), fill.chunk->begin() + frame.size() * fill.frames);
  if (++fill.frames < per_chunk) return;
  if (lane.filled.try_push(FilledChunk{fill.chunk, per_chunk, fill.skipped})) {
    fill.skipped = 0;
  } else {
    // Nobody can take it: its frames are lost, and the chunk goes back to be filled again.
    fill.skipped += per_chunk;
    hand_on(shared, lane.free, fill.chunk);
  }
  fill.chunk = nullptr;
  fill.frames = 0;
}

void stop_chunk_fill(EngineShared& shared, ChunkLane lane, ChunkFill& fill) noexcept {
  if (fill.chunk) hand_on(shared, lane.free, fill.chunk);
  fill = ChunkFill{};
}

}  // namespace qlr::engine
