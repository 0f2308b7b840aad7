#pragma once
// The audio thread of a back-end that drives its own periods (ALSA, silent): named, asking for
// real-time scheduling, its body guarded so a failure there is reported as a panic.

#include <atomic>
#include <thread>
#include <utility>

#include "framework/log/log.hpp"
#include "framework/standalone/backend.hpp"

namespace qlr::fw::standalone {

class AudioThread {
 public:
  ~AudioThread() { stop(); }

  /// Starts `period()` in a loop until stop(); does nothing while running. [main-thread]
  template <typename Period>
  void start(Period period) {
    if (thread_.joinable()) return;
    running_.store(true, std::memory_order_release);
    thread_ = std::thread([this, period = std::move(period)]() mutable {
      log::set_thread_name("qlr2-audio");
      request_realtime_priority();
      log::run_guarded([&] {
        while (running()) period();
      });
    });
  }

  /// Ends the loop after the current period; true when a thread was running. [main-thread]
  bool stop() {
    running_.store(false, std::memory_order_release);
    if (!thread_.joinable()) return false;
    thread_.join();
    return true;
  }

  /// [thread-safe]
  bool running() const noexcept { return running_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace qlr::fw::standalone
