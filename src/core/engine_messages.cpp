#include "core/engine_messages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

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
  const bool log = debug_keys_enabled();
  engine::EngineMessage message;
  while (engine.message_ring->try_pop(message)) {
    if (log) {
      std::string line = "ENGINE msg=";
      line += engine::engine_message_log_name(engine::engine_message_tag(message));
      debug_key_log_line(line);
    }
    engine::apply_engine_message(engine, message);
  }
}

bool debug_keys_enabled() noexcept {
  static const bool enabled = std::getenv("QLR2_DEBUG_KEYS") != nullptr;
  return enabled;
}

void debug_key_log_line(std::string_view text) noexcept {
  try {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    const std::string path = (dir / "qlr2_keys.log").string();
    // Private to the user, appended to, and never through a link someone else planted.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string line(text);
    line += '\n';
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
  } catch (...) {
  }
}

}  // namespace qlr::core
