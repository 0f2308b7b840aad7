#pragma once
// One process-wide piece of package work that runs off the calling thread: at most one thread at a
// time, and that thread is joined, never left behind. A plug-in library can be unloaded while the work
// runs; the owner's destructor (at unloading or at exit) asks the body to stop and waits for it, so no
// thread is left running code that is gone. Internal to the packages library. [thread-safe]

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace qlr::packages {

class BackgroundJob {
 public:
  BackgroundJob() = default;
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;
  ~BackgroundJob();

  /// Runs `body` on a new thread, handing it the stop request, unless the previous body is still
  /// running. False when nothing was started (one is running, or no thread could be started).
  bool start(std::function<void(const std::atomic<bool>& stop)> body);

  /// True from a successful start until its body has returned.
  bool running() const noexcept { return running_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
};

}  // namespace qlr::packages
