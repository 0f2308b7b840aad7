#pragma once
// What the back-ends share to keep time and to end: a wake another thread rings to cut any wait short,
// a period clock that holds rendering to real time, the release of every voice after a loss, and the
// word a back-end leaves when it loses its device.

#include <poll.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "framework/standalone/backend.hpp"

namespace qlr::fw::standalone {

/// An event descriptor: rung by one thread, it ends the waits of another at once and keeps them ended
/// until cleared.
class Wake {
 public:
  Wake();
  ~Wake();
  Wake(const Wake&) = delete;
  Wake& operator=(const Wake&) = delete;

  /// [thread-safe]
  void ring() noexcept;
  void clear() noexcept;
  int fd() const noexcept { return fd_; }

  /// Waits until the monotonic time `until`; false when rung first. [any thread]
  bool sleep_until(const timespec& until) const noexcept;

 private:
  int fd_ = -1;
};

/// Polls `fds`, whose last entry is the wake's descriptor, for at most `timeout_ms`; the result of
/// poll(2), retried on a signal.
int poll_with_wake(std::span<pollfd> fds, int timeout_ms) noexcept;

timespec monotonic_now() noexcept;
timespec add_ns(timespec t, int64_t ns) noexcept;
int64_t ns_between(const timespec& from, const timespec& to) noexcept;

/// Holds a stream of periods to real time. The clock starts at a moment and lets `lead` frames go at
/// once (what a device buffers); every frame after them is due at its place on the monotonic clock.
/// A device that says it is full restarts the clock, so a device's own pace always rules and its drift
/// never adds up; one that takes samples at any speed is held to real time.
class PeriodClock {
 public:
  PeriodClock(uint32_t rate, uint32_t lead) noexcept : rate_(rate), lead_(lead) {}

  /// From now, `lead` frames may go before the clock holds. [audio-thread]
  void restart() noexcept;
  /// The moment the next frame is due. After a stall longer than a second the clock starts afresh
  /// rather than catching up in a burst. [audio-thread]
  timespec next_due() noexcept;
  /// `frames` went out. [audio-thread]
  void count(uint32_t frames) noexcept { frames_ += frames; }

 private:
  uint32_t rate_;
  uint32_t lead_;
  timespec start_{};
  uint64_t frames_ = 0;
};

/// Hands periods on to a callback, the first one after release() led by all notes off (events were
/// lost: a source that left, a gap in the clock, a lost device). The periods it is given bring no
/// events of their own (a thread that renders without a device: the silent stand-in, ALSA's).
class ReleaseFirst final : public AudioCallback {
 public:
  /// Before the thread that renders through it starts. [main-thread]
  void aim(AudioCallback& callback) noexcept { callback_ = &callback; }
  /// The next period starts with all notes off. [thread-safe]
  void release() noexcept { release_.store(true, std::memory_order_release); }
  /// [audio-thread]
  void render(float* left, float* right, uint32_t frames,
              std::span<const NoteEvent> events) noexcept override;

 private:
  AudioCallback* callback_ = nullptr;
  std::atomic<bool> release_{false};
};

/// Says `text` on standard error (after the program's name) and in the log, as a warning; it writes
/// and allocates, so it is for no render path. [thread-safe]
void tell(const std::string& text);

/// The back-end's word on its device: empty while it plays, else what happened ("the audio server
/// stopped"). Written and read off the audio thread.
class BackendNotice {
 public:
  /// [thread-safe]
  void set(std::string text) {
    const std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  /// [thread-safe]
  std::string get() const {
    const std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace qlr::fw::standalone
