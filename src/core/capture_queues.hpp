#pragma once
// The captured output on its way to the recorder: a free pool of empty chunks and a queue of full
// ones. The audio thread takes empty chunks from the pool and hands full ones to the queue; the
// recorder, on threads of its own, does the reverse. Both are bounded lock-free queues that any
// number of threads may push to and pop from; neither side ever blocks, and a push into a full
// queue hands the element back.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace qlr::core {

/// Bounded multi-producer multi-consumer queue (sequence-numbered cells). Every cell is constructed
/// up front; push and pop move values and never allocate.
template <typename T, std::size_t N>
class BoundedQueue {
  static_assert(N >= 2 && (N & (N - 1)) == 0, "capacity must be a power of two");

 public:
  BoundedQueue() noexcept {
    for (std::size_t i = 0; i < N; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
  }
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  static constexpr std::size_t capacity() noexcept { return N; }

  /// Moves `value` in; when the queue is full returns false and leaves `value` with the caller.
  /// [thread-safe]
  bool try_push(T& value) noexcept {
    std::size_t pos = tail_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[pos & (N - 1)];
      const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
      const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
      if (diff == 0) {
        if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          cell.value = std::move(value);
          cell.sequence.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;
      } else {
        pos = tail_.load(std::memory_order_relaxed);
      }
    }
  }

  /// Moves the oldest value into `out`; false when empty. [thread-safe]
  bool try_pop(T& out) noexcept {
    std::size_t pos = head_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[pos & (N - 1)];
      const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
      const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
      if (diff == 0) {
        if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          out = std::move(cell.value);
          cell.sequence.store(pos + N, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;
      } else {
        pos = head_.load(std::memory_order_relaxed);
      }
    }
  }

 private:
  struct Cell {
    std::atomic<std::size_t> sequence{0};
    T value{};
  };
  std::array<Cell, N> cells_{};
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

inline constexpr std::size_t CAPTURE_CHUNK_FRAMES = 1024;
inline constexpr std::size_t CAPTURE_QUEUE_PLACES = 32;

/// 1024 stereo frames of the output after the limiter, interleaved left, right.
using CaptureChunk = std::array<float, 2 * CAPTURE_CHUNK_FRAMES>;

/// A full chunk with the number of frames it holds.
struct CapturedBlock {
  std::unique_ptr<CaptureChunk> chunk;
  std::uint64_t frames = 0;
};

struct CaptureQueues {
  BoundedQueue<std::unique_ptr<CaptureChunk>, CAPTURE_QUEUE_PLACES> free_pool;
  BoundedQueue<CapturedBlock, CAPTURE_QUEUE_PLACES> captured;
};

/// The two queues, the pool holding 32 zeroed chunks. [main-thread]
inline std::shared_ptr<CaptureQueues> capture_queues_new() {
  auto q = std::make_shared<CaptureQueues>();
  for (std::size_t i = 0; i < CAPTURE_QUEUE_PLACES; ++i) {
    auto chunk = std::make_unique<CaptureChunk>();
    (void)q->free_pool.try_push(chunk);
  }
  return q;
}

}  // namespace qlr::core
