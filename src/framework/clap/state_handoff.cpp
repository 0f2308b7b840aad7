/*
 * Moves ownership of each state by atomic pointer swaps: whoever swaps a non-null pointer out of a
 * slot alone holds it, so neither thread needs a lock.
 */
#include "framework/clap/state_handoff.hpp"

namespace qlr::fw::clap {

StateHandoff::~StateHandoff() {
  discard_pending();
  collect();
}

void StateHandoff::post(std::unique_ptr<PreparedState> state) {
  // The displaced pointer is deleted when this local goes out of scope, on the posting thread.
  std::unique_ptr<PreparedState> replaced(pending_.exchange(state.release(), std::memory_order_acq_rel));
}

PreparedState* StateHandoff::take() noexcept { return pending_.exchange(nullptr, std::memory_order_acq_rel); }

bool StateHandoff::put_back(PreparedState* state) noexcept {
  PreparedState* empty = nullptr;
  // On failure the caller still owns the state.
  return pending_.compare_exchange_strong(empty, state, std::memory_order_acq_rel);
}

void StateHandoff::retire(PreparedState* state) noexcept {
  if (!state) return;
  for (auto& place : retired_) {
    // A failed exchange overwrites this with the occupant, so without a fresh null a free place
    // after a full one would not match.
    PreparedState* empty = nullptr;
    if (place.compare_exchange_strong(empty, state, std::memory_order_acq_rel)) return;
  }
  // With all 8 places full, a ninth state is only counted: deleting it here would run its
  // destructor on the audio thread.
  abandoned_.fetch_add(1, std::memory_order_relaxed);
}

std::size_t StateHandoff::collect() {
  std::size_t freed = 0;
  for (auto& place : retired_) {
    if (std::unique_ptr<PreparedState> state{place.exchange(nullptr, std::memory_order_acq_rel)}) {
      state.reset();
      ++freed;
    }
  }
  return freed;
}

void StateHandoff::discard_pending() {
  std::unique_ptr<PreparedState> never_taken(pending_.exchange(nullptr, std::memory_order_acq_rel));
}

}  // namespace qlr::fw::clap
