#pragma once
// Hands boxes that the audio thread no longer needs to another thread, which frees them. The
// audio thread must neither free nor block: when the queue is full, a box waits in a fixed
// overflow list and moves into the queue as room appears.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/spsc_queue.hpp"

namespace qlr::engine {

template <typename T, std::size_t Overflow>
class RetireList {
 public:
  /// Hands `box` to `queue`, or keeps it in the overflow list. When that list is full too the box
  /// is released without being freed (counted in `lost()`): a leak is the only outcome that neither
  /// frees nor blocks. [audio-thread]
  void retire(SpscQueue<std::unique_ptr<T>>& queue, std::unique_ptr<T> box) noexcept {
    if (!box) return;
    flush(queue);
    if (count_ == 0 && queue.try_push(box)) return;
    if (count_ < Overflow) {
      waiting_[count_++] = std::move(box);
      return;
    }
    (void)box.release();
    ++lost_;
  }

  /// Moves waiting boxes into the queue while it has room, oldest first. [audio-thread]
  void flush(SpscQueue<std::unique_ptr<T>>& queue) noexcept {
    std::size_t moved = 0;
    while (moved < count_ && queue.try_push(waiting_[moved])) ++moved;
    if (moved == 0) return;
    for (std::size_t i = moved; i < count_; ++i) waiting_[i - moved] = std::move(waiting_[i]);
    count_ -= moved;
  }

  std::size_t waiting() const noexcept { return count_; }
  std::uint64_t lost() const noexcept { return lost_; }

 private:
  std::array<std::unique_ptr<T>, Overflow> waiting_{};
  std::size_t count_ = 0;
  std::uint64_t lost_ = 0;
};

}  // namespace qlr::engine
