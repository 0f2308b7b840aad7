#include "core/engine_messages.hpp"

#include <variant>

#include "engine/key_log.hpp"

namespace qlr::core {

bool push_engine_message(EngineMessageSender& sender, engine::EngineMessage message) {
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(sender.producer_);
    queued = sender.ring_->try_push(message);
  }
  if (!queued && std::holds_alternative<engine::msg::ReloadFullState>(message))
    sender.dropped_full_states_.fetch_add(1, std::memory_order_relaxed);
  // A refused message still owns its box; it is released here, on the pushing thread.
  return queued;
}

void drain_engine_messages(engine::SynthEngine& engine) noexcept {
  engine::EngineMessage message;
  while (engine.message_ring->try_pop(message)) {
    if (engine::debug_keys_enabled()) engine::log_engine_message(engine::engine_message_tag(message));
    engine::apply_engine_message(engine, message);
  }
}

}  // namespace qlr::core
