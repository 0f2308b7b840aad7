/*
 * Keeps each worker thread beside a flag that tells when it is done. spawn() wraps the body and
 * hands the thread to adopt(); adopt() and count() first join and remove the ended entries, while
 * shutdown takes the whole list. mutex_ guards entries_ throughout.
 */
#include "capture/capture_threads.hpp"

#include <cstdio>
#include <exception>

namespace qlr::capture {

CaptureThreads::~CaptureThreads() { cancel_and_join_all(); }

void CaptureThreads::reap_locked() {
  std::erase_if(entries_, [](Entry& e) {
    // Threads still running are skipped, so the join under mutex_ is short; the acquire pairs with
    // the release in spawn().
    if (!e.ended->load(std::memory_order_acquire)) return false;
    if (e.thread.joinable()) e.thread.join();
    return true;
  });
}

void CaptureThreads::spawn(std::function<void()> body, std::shared_ptr<std::atomic<bool>> cancel) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([body = std::move(body), ended] {
    try {
      body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "capture worker ended: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "capture worker ended\n");
    }
    // Reached after an exception too; otherwise the entry would stay until shutdown.
    ended->store(true, std::memory_order_release);
  });
  adopt(std::move(thread), std::move(ended), std::move(cancel));
}

void CaptureThreads::adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> ended,
                           std::shared_ptr<std::atomic<bool>> cancel) {
  std::lock_guard lock(mutex_);
  reap_locked();
  entries_.push_back({std::move(thread), std::move(ended), std::move(cancel)});
}

void CaptureThreads::cancel_and_join_all() {
  // A thread may start another one while it ends: join until none is left.
  for (;;) {
    std::vector<Entry> taken;
    {
      std::lock_guard lock(mutex_);
      // The joins run without the lock, since an ending thread may call spawn(), which needs
      // mutex_.
      taken.swap(entries_);
    }
    if (taken.empty()) return;
    // All flags go up before the first join, so the workers wind down side by side.
    for (Entry& e : taken) {
      if (e.cancel) e.cancel->store(true, std::memory_order_relaxed);
    }
    for (Entry& e : taken) {
      if (e.thread.joinable()) e.thread.join();
    }
  }
}

std::size_t CaptureThreads::count() {
  std::lock_guard lock(mutex_);
  reap_locked();
  return entries_.size();
}

CaptureThreads& process_capture_threads() {
  static CaptureThreads threads;
  return threads;
}

}  // namespace qlr::capture
