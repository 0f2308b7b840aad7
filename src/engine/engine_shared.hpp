#pragma once
// The values the audio thread and the editor both touch: what the engine publishes once per block
// and what the editor sets every frame for the audio thread. Every single value is an atomic, so
// either side may read at any time; a reader may see two blocks' values mixed, which only affects
// one displayed frame.
//
// Buffers travel through bounded lock-free queues. Every buffer of the three pools is made when the
// block is built and owned by the block itself: the queues carry pointers into the pools, so a
// buffer changes hands but is never allocated or freed afterwards. A pool holds exactly as many
// buffers as each of its queues has room for, so handing a buffer on only fails when a caller loses
// track of one; the buffer is then dropped (kept by the pool, counted) instead of freed.
//
// The audio thread fills the history snapshots, the captured output (the process's final stereo
// frames) and the visual stream; the editor takes the snapshots, and a recording's encoder thread
// takes the captured output and the stream. A free pool is fed from two threads (the audio thread
// returns a half-filled chunk when a switch goes off, the consumer returns drained ones), so every
// queue here takes any number of producers and consumers.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace qlr::engine {

/// A bounded queue that any number of threads may push to and pop from without locks. Each cell
/// carries a sequence number telling whose turn it is; a full queue refuses at once, an empty one
/// returns at once. T must be cheap to copy (the pools pass pointers).
template <typename T>
class BoundedQueue {
 public:
  /// `capacity` is rounded up to a power of two. [main-thread]
  explicit BoundedQueue(std::size_t capacity) : mask_(round_up(capacity) - 1), cells_(new Cell[mask_ + 1]) {
    for (std::size_t i = 0; i <= mask_; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
  }
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  std::size_t capacity() const noexcept { return mask_ + 1; }

  bool try_push(const T& value) noexcept {
    std::size_t pos = tail_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[pos & mask_];
      const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
      const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
      if (diff == 0) {
        if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          cell.value = value;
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

  bool try_pop(T& out) noexcept {
    std::size_t pos = head_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[pos & mask_];
      const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
      const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
      if (diff == 0) {
        if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          out = cell.value;
          cell.sequence.store(pos + mask_ + 1, std::memory_order_release);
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
  static std::size_t round_up(std::size_t n) noexcept {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
  }
  std::size_t mask_;
  std::unique_ptr<Cell[]> cells_;
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

inline constexpr std::size_t HISTORY_FRAMES = 4096;
inline constexpr std::size_t HISTORY_SNAPSHOTS = 8;
inline constexpr std::size_t SAMPLE_CHUNKS = 32;
inline constexpr std::size_t CHUNK_FLOATS = 2048;
inline constexpr std::uint32_t CAPTURE_CHUNK_FRAMES = 1024;  ///< stereo frames per captured-output chunk
inline constexpr std::uint32_t STREAM_CHUNK_FRAMES = 682;    ///< x/y/z triples per stream chunk
inline constexpr std::size_t PARTIAL_COUNT = 8;
inline constexpr std::size_t PUBLISHED_SOURCES = 13;

/// One frame of the three visual channels.
struct XyzSample {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

/// The last 4096 visual frames, oldest first.
using HistorySnapshot = std::array<XyzSample, HISTORY_FRAMES>;
/// Interleaved samples: left/right pairs of the output, or x/y/z triples of the visual channels.
using SampleChunk = std::array<float, CHUNK_FLOATS>;

/// A chunk handed over with the number of frames written into it.
struct FilledChunk {
  SampleChunk* buffer = nullptr;
  std::uint64_t count = 0;
  /// Frames that were offered but not taken (no free chunk, or a chunk lost to a full queue) between
  /// the previous chunk and this one, so that the recorder can fill the gap and stay in time.
  std::uint64_t skipped = 0;
};

/// One partial of the sound: linear amplitude and frequency in Hz. Aligned to its size, so every
/// compiler stores and loads it whole with one instruction rather than through a library call.
struct alignas(8) Partial {
  float amplitude = 0.0f;
  float frequency = 0.0f;
};
static_assert(std::atomic<Partial>::is_always_lock_free);

/// Shared from the start (engine_shared_new), so that a holder of a plain pointer can take a share.
struct EngineShared : std::enable_shared_from_this<EngineShared> {
  EngineShared();
  EngineShared(const EngineShared&) = delete;
  EngineShared& operator=(const EngineShared&) = delete;

  // Set by the editor every frame, read by the audio thread.
  std::atomic<float> tempo{120.0f};           ///< beats per minute (standalone)
  std::atomic<float> preset_fade_ms{100.0f};  ///< whole-sound crossfade time
  std::atomic<float> smoothing_ms{20.0f};     ///< glide time of the fixed frequencies
  std::atomic<float> choke_ms{20.0f};         ///< fade time of choked and shed tails
  std::atomic<float> bend_semitones{2.0f};    ///< pitch-bend range
  std::atomic<std::uint8_t> stack_mode{1};    ///< a re-struck key stacks over its release (else restarts)
  std::atomic<std::uint8_t> choke_mode{0};    ///< a note-on fades the other keys' release tails
  std::atomic<std::uint8_t> capture_on{0};    ///< the process captures its output into `capture_filled`
  std::atomic<std::uint8_t> stream_on{0};     ///< the visual channels stream into `stream_filled`

  // Written by the audio thread.
  std::array<std::atomic<std::uint32_t>, 4> sounding_key_bits{};  ///< key k is bit k % 32 of word k / 32
  std::atomic<std::uint32_t> last_key{0};  ///< low byte: key of the latest note-on; above: note-on counter
  std::atomic<float> sample_rate{44100.0f};
  std::atomic<std::uint8_t> fixed_flag{0};
  std::atomic<float> limiter_reduction_db{0.0f};
  std::atomic<float> tempo_used{120.0f};

  // Published once per block.
  std::array<std::atomic<Partial>, PARTIAL_COUNT> partials{};  ///< strongest first
  std::atomic<float> roughness{0.0f};                          ///< 0..1
  std::array<std::atomic<float>, PUBLISHED_SOURCES> mod_sources{};
  std::array<std::atomic<float>, 4> env_positions{};  ///< -1 idle, 0..1 attack, 1..2 decay, 2.5, 3..4 release
  std::array<std::atomic<float>, 3> lfo_positions{};  ///< 0..1
  std::atomic<std::uint64_t> active_slots{0};
  std::array<std::atomic<float>, 2> last_output{};  ///< left, right after the limiter
  std::atomic<float> mean_phase{0.0f};

  // Buffers. The audio thread fills the `_filled` queues and takes from the `_free` ones.
  BoundedQueue<HistorySnapshot*> history_filled{HISTORY_SNAPSHOTS};
  BoundedQueue<HistorySnapshot*> history_free{HISTORY_SNAPSHOTS};
  BoundedQueue<FilledChunk> capture_filled{SAMPLE_CHUNKS};
  BoundedQueue<SampleChunk*> capture_free{SAMPLE_CHUNKS};
  BoundedQueue<FilledChunk> stream_filled{SAMPLE_CHUNKS};
  BoundedQueue<SampleChunk*> stream_free{SAMPLE_CHUNKS};
  /// Buffers that could not be handed on and stay unused in their pool.
  std::atomic<std::uint64_t> dropped_buffers{0};

  // The pools themselves, zeroed at construction and never resized.
  const std::unique_ptr<HistorySnapshot[]> history_pool;
  const std::unique_ptr<SampleChunk[]> capture_pool;
  const std::unique_ptr<SampleChunk[]> stream_pool;
};

/// A new shared block at its initial values with every free pool filled. [main-thread]
std::shared_ptr<EngineShared> engine_shared_new();

/// Hands a buffer to `queue`; when that fails the buffer is dropped and counted. Never allocates.
/// [thread-safe]
template <typename T>
void hand_on(EngineShared& shared, BoundedQueue<T>& queue, const T& value) noexcept {
  if (!queue.try_push(value)) shared.dropped_buffers.fetch_add(1, std::memory_order_relaxed);
}

/// A chunk being filled frame by frame: taken from its free pool at the first frame, handed to its
/// filled queue when full, put back unsent when filling stops half way. Captured output and the
/// visual stream both fill their chunks this way.
struct ChunkFill {
  SampleChunk* chunk = nullptr;
  std::uint32_t frames = 0;   ///< frames in `chunk`
  std::uint64_t skipped = 0;  ///< frames not taken since the last chunk was handed on
};

/// One pool of chunks: the queue of filled ones and the pool of free ones.
struct ChunkLane {
  BoundedQueue<FilledChunk>& filled;
  BoundedQueue<SampleChunk*>& free;
};

/// The captured stereo output and the streamed visual channels of `shared`.
inline ChunkLane capture_lane(EngineShared& shared) noexcept {
  return {shared.capture_filled, shared.capture_free};
}
inline ChunkLane stream_lane(EngineShared& shared) noexcept {
  return {shared.stream_filled, shared.stream_free};
}

/// Writes one frame (its values interleaved after the previous frame's) into the chunk being
/// filled, taking a chunk first when none is held; with no chunk free the frame is skipped. A chunk
/// of `per_chunk` frames goes to the filled queue. [audio-thread]
void fill_chunk_frame(EngineShared& shared, ChunkLane lane, ChunkFill& fill, std::span<const float> frame,
                      std::uint32_t per_chunk) noexcept;

/// Ends filling: a partly filled chunk goes back to the free pool with its frames discarded, and
/// the count of skipped frames starts again. [audio-thread]
void stop_chunk_fill(EngineShared& shared, ChunkLane lane, ChunkFill& fill) noexcept;

}  // namespace qlr::engine
