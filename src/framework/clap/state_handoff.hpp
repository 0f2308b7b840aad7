#pragma once
// Hands a restored state from the main thread to the audio thread and back.
//
// The main thread posts what a restore prepared; the audio thread takes it at the start of its next
// block, installs it and retires it; the main thread frees what was retired. Neither side waits for
// the other: a state posted before the last one was taken replaces it (the main thread frees the
// one that was never taken), and the audio thread only swaps pointers.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/clap/plugin_hooks.hpp"

namespace qlr::fw::clap {

class StateHandoff {
 public:
  StateHandoff() = default;
  StateHandoff(const StateHandoff&) = delete;
  StateHandoff& operator=(const StateHandoff&) = delete;
  /// Frees everything still held; the audio thread must have stopped.
  ~StateHandoff();

  /// [main-thread] Hands a state over; one posted earlier and not yet taken is freed here.
  void post(std::unique_ptr<PreparedState> state);
  /// [audio-thread] The state posted last, or null. It stays owned here until it is retired.
  PreparedState* take() noexcept;
  /// [audio-thread] Puts a taken state that is not ready back to be taken again; false when a newer
  /// one was posted meanwhile (then retire it: the newer one replaces it).
  bool put_back(PreparedState* state) noexcept;
  /// [audio-thread] Gives back a taken state for the main thread to free. When every return place is
  /// taken (the main thread has not collected for a long time) the state is kept, never freed.
  void retire(PreparedState* state) noexcept;
  /// [main-thread] Frees every retired state; returns how many.
  std::size_t collect();
  /// [main-thread, while the audio thread does not run] Frees a posted state that was never taken.
  void discard_pending();
  /// [thread-safe] Whether a posted state waits to be taken.
  bool pending() const noexcept { return pending_.load(std::memory_order_acquire) != nullptr; }
  /// [thread-safe] Retired states that found no return place.
  std::uint64_t abandoned() const noexcept { return abandoned_.load(std::memory_order_relaxed); }

  /// Return places for retired states.
  static constexpr std::size_t kReturnPlaces = 8;

 private:
  std::atomic<PreparedState*> pending_{nullptr};
  std::array<std::atomic<PreparedState*>, kReturnPlaces> retired_{};
  std::atomic<std::uint64_t> abandoned_{0};
};

}  // namespace qlr::fw::clap
