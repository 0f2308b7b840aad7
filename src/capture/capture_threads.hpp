#pragma once
// The worker threads of takes, bounces and pictures. None of them is left detached: each belongs to a
// CaptureThreads registry, which joins the ones that have ended whenever a new one starts and, when it
// is destroyed (for the process-wide one: unloading the library or ending the process), asks every
// cancellable one to stop and joins them all, so no thread ever runs code of an unloaded library.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qlr::capture {

class CaptureThreads {
 public:
  CaptureThreads() = default;
  CaptureThreads(const CaptureThreads&) = delete;
  CaptureThreads& operator=(const CaptureThreads&) = delete;
  ~CaptureThreads();  ///< cancel_and_join_all()

  /// Runs `body` on a new thread owned by the registry. `cancel`, when given, is raised at shutdown
  /// before the join. An exception leaving `body` ends only that thread. [thread-safe]
  void spawn(std::function<void()> body, std::shared_ptr<std::atomic<bool>> cancel = {});

  /// Takes over a running thread; `ended` must be raised by the thread as its last act. [thread-safe]
  void adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> ended,
             std::shared_ptr<std::atomic<bool>> cancel = {});

  /// Raises every cancel flag, then joins every thread. [thread-safe; never from one of its threads]
  void cancel_and_join_all();

  /// Threads not yet joined (ended ones are joined at the next spawn). [thread-safe]
  std::size_t count();

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<const std::atomic<bool>> ended;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  void reap_locked();

  std::mutex mutex_;
  std::vector<Entry> entries_;
};

/// The process-wide registry, created on first use. [thread-safe]
CaptureThreads& process_capture_threads();

}  // namespace qlr::capture
