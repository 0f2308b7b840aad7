#pragma once
// The road of live MIDI from the MIDI layer's callback thread to the audio thread.
//
// Every connection of the live input is stamped with a generation number. Whenever the port changes,
// closes, or a producer finds the ring full, the generation moves on; the audio thread then sends every
// sounding voice into release and drops the events of older generations, so a lost note-off can never
// leave a note hanging.
//
// The ring is single-producer single-consumer with positions running over 0 … 2N−1, so a full ring
// and an empty one differ without a spare slot. Each end caches the other's position and re-reads it
// only when its copy makes the ring look full (producer) or empty (consumer). Several callbacks may
// hold the producer end (a closing connection and a new one), so it is kept behind a mutex that only
// those callbacks take; the audio thread's end takes no lock.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "framework/midi/note_event.hpp"

namespace qlr::core {

inline constexpr std::size_t LIVE_MIDI_RING_SLOTS = 1024;
/// Live events the audio thread handles per block at most; the rest wait for the next block.
inline constexpr std::uint32_t LIVE_MIDI_EVENTS_PER_BLOCK = 256;

/// The atomics the live input, its callbacks and the audio thread share.
struct LiveMidiShared {
  std::atomic<std::uint64_t> generation{1};       ///< the generation whose events are accepted
  std::atomic<std::uint64_t> next_generation{2};  ///< the next number to hand out
  std::atomic<std::uint64_t> dropped{0};          ///< events lost to a full ring or a pending overflow
  std::atomic<bool> overflow{false};        ///< a producer found the ring full; cleared by the audio thread
  std::atomic<bool> input_selected{false};  ///< a port is selected: the runner's own notes are ignored

  /// Hands out a new generation number; the counter never wraps. [thread-safe]
  std::uint64_t take_generation() noexcept {
    std::uint64_t g = next_generation.load(std::memory_order_relaxed);
    do {
      if (g == std::numeric_limits<std::uint64_t>::max()) {
        std::fputs("MIDI generation counter exhausted\n", stderr);
        std::abort();
      }
    } while (!next_generation.compare_exchange_weak(g, g + 1, std::memory_order_acq_rel));
    return g;
  }
};

/// One ring slot: an event with the generation of the connection that produced it.
struct LiveMidiEvent {
  std::uint64_t generation = 0;
  fw::NoteEvent event{};
};

/// The ring's storage; reached only through its two ends.
class LiveMidiRing {
 public:
  explicit LiveMidiRing(std::size_t slots) : size_(slots), slots_(std::make_unique<LiveMidiEvent[]>(slots)) {}
  LiveMidiRing(const LiveMidiRing&) = delete;
  LiveMidiRing& operator=(const LiveMidiRing&) = delete;

  std::size_t capacity() const noexcept { return size_; }

 private:
  friend class LiveMidiProducer;
  friend class LiveMidiConsumer;

  std::size_t advance(std::size_t p) const noexcept { return p + 1 == 2 * size_ ? 0 : p + 1; }
  std::size_t slot(std::size_t p) const noexcept { return p < size_ ? p : p - size_; }
  std::size_t stored(std::size_t head, std::size_t tail) const noexcept {
    return tail >= head ? tail - head : tail + 2 * size_ - head;
  }

  std::size_t size_;
  std::unique_ptr<LiveMidiEvent[]> slots_;
  alignas(128) std::atomic<std::size_t> head_{0};  ///< consumer's position
  alignas(128) std::atomic<std::size_t> tail_{0};  ///< producer's position
};

/// The producing end. Not thread-safe by itself: share it behind a mutex.
class LiveMidiProducer {
 public:
  explicit LiveMidiProducer(std::shared_ptr<LiveMidiRing> ring) noexcept : ring_(std::move(ring)) {}

  /// Appends an event; false when the ring holds N events. [one producer at a time]
  bool try_push(const LiveMidiEvent& e) noexcept {
    LiveMidiRing& r = *ring_;
    if (r.stored(cached_head_, tail_) == r.size_) {
      cached_head_ = r.head_.load(std::memory_order_acquire);
      if (r.stored(cached_head_, tail_) == r.size_) return false;
    }
    r.slots_[r.slot(tail_)] = e;
    tail_ = r.advance(tail_);
    r.tail_.store(tail_, std::memory_order_release);
    return true;
  }

 private:
  std::shared_ptr<LiveMidiRing> ring_;
  std::size_t cached_head_ = 0;
  std::size_t tail_ = 0;
};

/// The consuming end, used by the audio thread alone.
class LiveMidiConsumer {
 public:
  explicit LiveMidiConsumer(std::shared_ptr<LiveMidiRing> ring) noexcept : ring_(std::move(ring)) {}

  /// Takes the oldest event; false when the ring is empty. [audio-thread]
  bool try_pop(LiveMidiEvent& out) noexcept {
    LiveMidiRing& r = *ring_;
    if (head_ == cached_tail_) {
      cached_tail_ = r.tail_.load(std::memory_order_acquire);
      if (head_ == cached_tail_) return false;
    }
    out = r.slots_[r.slot(head_)];
    head_ = r.advance(head_);
    r.head_.store(head_, std::memory_order_release);
    return true;
  }

  std::size_t capacity() const noexcept { return ring_->capacity(); }

 private:
  std::shared_ptr<LiveMidiRing> ring_;
  std::size_t head_ = 0;
  std::size_t cached_tail_ = 0;
};

/// The producer end behind the mutex its callbacks share.
struct SharedLiveMidiProducer {
  explicit SharedLiveMidiProducer(std::shared_ptr<LiveMidiRing> ring) noexcept : end(std::move(ring)) {}
  std::mutex mutex;
  LiveMidiProducer end;
};

/// Both ends of a new ring of `slots` events.
struct LiveMidiRingEnds {
  std::shared_ptr<SharedLiveMidiProducer> producer;
  LiveMidiConsumer consumer;
};

/// A new ring with every position at 0. [main-thread]
inline LiveMidiRingEnds live_midi_ring_new(std::size_t slots = LIVE_MIDI_RING_SLOTS) {
  auto ring = std::make_shared<LiveMidiRing>(slots);
  auto producer = std::make_shared<SharedLiveMidiProducer>(ring);
  return {std::move(producer), LiveMidiConsumer(std::move(ring))};
}

/// What the plug-in object keeps of the live input: the shared block, the ring's consumer end, the
/// producer end for the input to hand to its connections, and the generation last adopted.
struct LiveMidiHandles {
  std::shared_ptr<LiveMidiShared> shared;
  std::shared_ptr<SharedLiveMidiProducer> producer;
  LiveMidiConsumer consumer;
  std::uint64_t last_generation = 1;
};

/// A new shared block and ring, nothing connected. [main-thread]
inline LiveMidiHandles live_midi_handles_new() {
  LiveMidiRingEnds ends = live_midi_ring_new();
  return {std::make_shared<LiveMidiShared>(), std::move(ends.producer), std::move(ends.consumer), 1};
}

}  // namespace qlr::core
