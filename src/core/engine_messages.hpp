#pragma once
// The producer side of the engine-message ring, and the drain the audio thread runs at every block
// start.
//
// The ring itself is a single-producer queue, but two threads really do produce: the editor's GUI
// thread, and an initialisation that the framework may run while the editor is open (after a state
// restore even on the audio thread, between two blocks). Every producer therefore pushes through one
// shared `EngineMessageSender`, whose mutex serialises the pushes. The consumer (the drain on the
// audio thread) never takes that mutex, so a producer holding it can delay only other producers.
//
// A push into a full ring gives up at once; the refused message is released on the pushing thread.
// Refused whole sounds are counted in the sender, where the editor can show that a sound was not
// loaded.
//
// The sender is also the one consumer of what the audio thread hands back (replaced wavetable banks,
// spent whole sounds): every push frees what has come back since, and the editor frees the rest once
// per frame, so the returns are emptied whether or not an editor is open.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/engine_message.hpp"
#include "engine/synth_engine.hpp"

namespace qlr::core {

/// Messages the ring holds at most: one slot always stays free to tell full from empty.
inline constexpr std::size_t ENGINE_MESSAGE_CAPACITY = engine::ENGINE_MESSAGE_SLOTS - 1;

/// The shared producer end of an engine's message ring.
class EngineMessageSender {
 public:
  /// Takes shares of the engine's ring and of its two return queues.
  explicit EngineMessageSender(const engine::SynthEngine& engine) noexcept
      : ring_(engine.message_ring),
        bank_returns_(engine.bank_returns),
        state_returns_(engine.state_returns) {}
  EngineMessageSender(const EngineMessageSender&) = delete;
  EngineMessageSender& operator=(const EngineMessageSender&) = delete;

  /// [thread-safe] Whole sounds that a full ring refused since construction.
  std::uint64_t dropped_full_states() const noexcept {
    return dropped_full_states_.load(std::memory_order_relaxed);
  }

  const std::shared_ptr<engine::EngineMessageRing>& ring() const noexcept { return ring_; }

  /// The plug-in sends the whole sound of state generation `generation` to the engine itself, with its
  /// banks (a host restore, an activation): an editor that meets the generation sends nothing.
  /// [thread-safe]
  void mark_sound_sent(std::uint64_t generation) noexcept {
    sound_sent_.store(generation, std::memory_order_release);
  }
  /// Raises `generation` by one for a sound the plug-in sends itself, from a thread other than the
  /// editor's: the new generation is marked before it is raised, so an editor that sees it finds it
  /// marked; returns the generation raised to. When the editor raised it meanwhile (a sound of its own,
  /// newer), the mark is taken back and nothing returned. [thread-safe]
  std::optional<std::uint64_t> raise_sent_generation(std::atomic<std::uint64_t>& generation) noexcept {
    std::uint64_t seen = generation.load();
    const std::uint64_t marked = sound_sent_.load(std::memory_order_acquire);
    mark_sound_sent(seen + 1);
    if (generation.compare_exchange_strong(seen, seen + 1)) return seen + 1;
    mark_sound_sent(marked);
    return std::nullopt;
  }
  /// Whether the plug-in sends the sound of `generation` itself. [thread-safe]
  bool sound_sent(std::uint64_t generation) const noexcept {
    return sound_sent_.load(std::memory_order_acquire) == generation;
  }

  /// Frees every bank and whole sound the audio thread has handed back; returns how many.
  /// [main-thread, GUI thread; never on the audio thread during a block]
  std::size_t free_returned();

 private:
  friend bool push_engine_message(EngineMessageSender& sender, engine::EngineMessage message);

  std::size_t free_returned_locked();

  std::shared_ptr<engine::EngineMessageRing> ring_;
  std::shared_ptr<engine::BankReturnQueue> bank_returns_;
  std::shared_ptr<engine::StateReturnQueue> state_returns_;
  std::mutex producer_;
  std::atomic<std::uint64_t> dropped_full_states_{0};
  std::atomic<std::uint64_t> sound_sent_{UINT64_MAX};  // none yet
};

/// Appends a message; when the ring is full the message (with the sound or bank it owns) is released
/// here and false is returned. Callers other than tests need not look at the result. [main-thread,
/// GUI thread, or an initialisation on any thread; never during a block]
bool push_engine_message(EngineMessageSender& sender, engine::EngineMessage message);

/// Applies every waiting message to the engine in arrival order, including those that arrive while
/// it runs; with the diagnostic key log on, each one is logged by name first. [audio-thread]
void drain_engine_messages(engine::SynthEngine& engine) noexcept;

}  // namespace qlr::core
