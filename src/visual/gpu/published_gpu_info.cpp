/*
 * Keeps one process-wide copy of the adapter's facts behind a mutex; readers receive their own
 * copy, so nothing refers to the board after the lock is released.
 */
#include "visual/gpu/published_gpu_info.hpp"

#include <mutex>

namespace qlr::visual {
namespace {

struct Board {
  std::mutex mutex;
  std::optional<GpuInfo> info;
};
Board& board() {
  static Board b;
  return b;
}

}  // namespace

void publish_gpu_info(const GpuInfo& info) {
  std::lock_guard lock(board().mutex);
  board().info = info;
}

std::optional<GpuInfo> published_gpu_info() {
  std::lock_guard lock(board().mutex);
  return board().info;
}

void clear_published_gpu_info() {
  std::lock_guard lock(board().mutex);
  board().info.reset();
}

}  // namespace qlr::visual
