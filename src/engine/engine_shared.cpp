#include "engine/engine_shared.hpp"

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

}  // namespace qlr::engine
