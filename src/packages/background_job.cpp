#include "packages/background_job.hpp"

#include <system_error>
#include <utility>

namespace qlr::packages {

BackgroundJob::~BackgroundJob() {
  stop_.store(true, std::memory_order_release);
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) thread_.join();
}

bool BackgroundJob::start(std::function<void(const std::atomic<bool>& stop)> body) {
  std::thread finished;
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    if (running_.load(std::memory_order_acquire)) return false;
    finished = std::move(thread_);  // its body has returned; the thread is at most ending
    running_.store(true, std::memory_order_release);
    try {
      thread_ = std::thread([this, body = std::move(body)] {
        body(stop_);
        running_.store(false, std::memory_order_release);
      });
      started = true;
    } catch (const std::system_error&) {
      running_.store(false, std::memory_order_release);
    }
  }
  if (finished.joinable()) finished.join();
  return started;
}

}  // namespace qlr::packages
