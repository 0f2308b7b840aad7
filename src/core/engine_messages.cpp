#include "core/engine_messages.hpp"

#include <variant>

#include "engine/key_log.hpp"

namespace qlr::core {

bool push_engine_message(EngineMessageSender& sender, engine::EngineMessage message) {
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(sender.producer_);
    sender.free_returned_locked();
    queued = sender.ring_->try_push(message);
  }
  if (!queued && std::holds_alternative<engine::msg::ReloadFullState>(message))
    sender.dropped_full_states_.fetch_add(1, std::memory_order_relaxed);
  // A refused message still owns its box; it is released here, on the pushing thread.
  return queued;
}

std::size_t EngineMessageSender::free_returned() {
  std::lock_guard<std::mutex> lock(producer_);
  return free_returned_locked();
}

// The return queues have one consumer end; the producer mutex keeps every thread that frees off it
// at the same time.
std::size_t EngineMessageSender::free_returned_locked() {
  std::size_t freed = 0;
  std::unique_ptr<engine::WavetableBank> bank;
  while (bank_returns_ && bank_returns_->try_pop(bank)) {
    bank.reset();
    ++freed;
  }
  std::unique_ptr<QuilloraState> state;
  while (state_returns_ && state_returns_->try_pop(state)) {
    state.reset();
    ++freed;
  }
  return freed;
}

void drain_engine_messages(engine::SynthEngine& engine) noexcept {
  engine::EngineMessage message;
  while (engine.message_ring->try_pop(message)) {
    if (engine::debug_keys_enabled()) engine::log_engine_message(engine::engine_message_tag(message));
    engine::apply_engine_message(engine, message);
  }
}

}  // namespace qlr::core
