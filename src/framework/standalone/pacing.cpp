/*
 * Times the back-ends' threads: a thread sleeps until a monotonic due time, or wakes early when
 * another rings its descriptor, and the ring stays pending until clear(). The period clock derives
 * due times from frames counted since its start. Loss messages and the release of held notes are
 * handled here too.
 */
#include "framework/standalone/pacing.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "framework/log/log.hpp"

namespace qlr::fw::standalone {

// Non-blocking, so clear() returns at once when nothing was rung. Rings add up in the counter and
// one read takes them all.
Wake::Wake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) log::panic("cannot make the audio thread's wake descriptor");
}

Wake::~Wake() { ::close(fd_); }

void Wake::ring() noexcept {
  const uint64_t one = 1;
  (void)!::write(fd_, &one, sizeof one);
}

void Wake::clear() noexcept {
  uint64_t count = 0;
  (void)!::read(fd_, &count, sizeof count);
}

bool Wake::sleep_until(const timespec& until) const noexcept {
  pollfd pfd{fd_, POLLIN, 0};
  for (;;) {
    // Worked out anew each turn, so a signal does not lengthen the sleep.
    const int64_t left = ns_between(monotonic_now(), until);
    if (left <= 0) return true;
    const timespec wait{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    const int r = ::ppoll(&pfd, 1, &wait, nullptr);
    if (r > 0) return false;
    if (r == 0) return true;
    if (errno != EINTR) return true;
  }
}

int poll_with_wake(std::span<pollfd> fds, int timeout_ms) noexcept {
  for (;;) {
    const int r = ::poll(fds.data(), fds.size(), timeout_ms);
    if (r >= 0 || errno != EINTR) return r;
  }
}

timespec monotonic_now() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

timespec add_ns(timespec t, int64_t ns) noexcept {
  const int64_t total = static_cast<int64_t>(t.tv_nsec) + ns;
  int64_t sec = total / 1'000'000'000;
  int64_t nsec = total % 1'000'000'000;
  // Division rounds toward zero: 0.2 s less 0.5 s leaves -300000000 here, which becomes 700000000
  // with one second borrowed.
  if (nsec < 0) {
    nsec += 1'000'000'000;
    --sec;
  }
  t.tv_sec += static_cast<time_t>(sec);
  t.tv_nsec = static_cast<long>(nsec);
  return t;
}

int64_t ns_between(const timespec& from, const timespec& to) noexcept {
  return static_cast<int64_t>(to.tv_sec - from.tv_sec) * 1'000'000'000 + (to.tv_nsec - from.tv_nsec);
}

void PeriodClock::restart() noexcept {
  start_ = monotonic_now();
  frames_ = 0;
}

timespec PeriodClock::next_due() noexcept {
  // At 48000 Hz, 4800 frames with a lead of 480 fall due 90 ms after the start.
  const int64_t ahead = static_cast<int64_t>(frames_) - static_cast<int64_t>(lead_);
  const timespec due = add_ns(start_, ahead * 1'000'000'000 / static_cast<int64_t>(rate_));
  // Over a second late, the count starts afresh instead of rushing through the missed periods.
  if (ns_between(due, monotonic_now()) > 1'000'000'000) {
    restart();
    return start_;
  }
  return due;
}

void tell(const std::string& text) {
  std::fprintf(stderr, "Quillora V2: %s\n", text.c_str());
  log::warn("quillora_v2::standalone", text);
}

void ReleaseFirst::render(float* left, float* right, uint32_t frames,
                          std::span<const NoteEvent> events) noexcept {
  const NoteEvent release = all_notes_off();
  // The exchange clears the request, so it is served in one period, in place of that period's
  // events.
  if (release_.exchange(false, std::memory_order_acq_rel)) events = {&release, 1};
  callback_->render(left, right, frames, events);
}

}  // namespace qlr::fw::standalone
