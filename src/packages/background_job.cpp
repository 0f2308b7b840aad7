#include "packages/background_job.hpp"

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
        try {
          body(stop_);
        } catch (...) {
          // Out of memory or a folder that failed mid-listing: the work is left for its next start,
          // and the process it runs in goes on.
        }
        running_.store(false, std::memory_order_release);
      });
      started = true;
    } catch (...) {
      // No thread, or no memory for one: nothing started, and the next start may try again.
      running_.store(false, std::memory_order_release);
    }
  }
  if (finished.joinable()) finished.join();
  return started;
}

}  // namespace qlr::packages
