/*
 * Replaces a handful of C library calls, file moves, writes, thread creation and malloc, with
 * versions that can fail on demand. A test arms one failure, which the first matching call uses
 * up, or switches on a full-disk state that lasts until switched off. Calls that are not made to
 * fail go on to the real function. The thread wrapper also runs each new thread through a
 * trampoline, where it can be held at a gate or marked so that its mallocs are counted.
 */
#include "fail_calls/fail_calls.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <utility>

extern "C" void* __libc_malloc(std::size_t size);

namespace qlr::test {
namespace {

std::atomic<FailingCall> g_armed{FailingCall::kNone};
std::atomic<std::size_t> g_large_from{kLargeAllocationBytes};
std::atomic<bool> g_full_disk{false};
std::atomic<int> g_threads_started{0};
std::atomic<bool> g_failed{false};
std::atomic<bool> g_counting{false};
std::atomic<int> g_new_threads_allocations{0};
thread_local bool t_started_thread = false;
thread_local bool t_counted = false;  // started while counting was on

// Guards the three flags below; a held thread waits on g_gate until g_holding is false.
std::mutex g_gate_mutex;
std::condition_variable g_gate;
bool g_hold_next = false;  // guarded by g_gate_mutex
bool g_hold_all = false;   // guarded by g_gate_mutex
bool g_holding = false;    // guarded by g_gate_mutex

// Uses up the armed failure if it is this kind. The compare-and-exchange lets just one of several
// racing threads win, so one arming fails one call.
bool take(FailingCall call) {
  FailingCall expected = call;
  if (!g_armed.compare_exchange_strong(expected, FailingCall::kNone)) return false;
  g_failed = true;
  return true;
}

struct Start {
  void* (*run)(void*);
  void* arg;
  bool held;
  bool counted;
};

// Runs on the new thread. The Start is copied and freed first, because run may end the thread
// without returning here.
void* start_held(void* p) {
  const Start start = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  t_counted = start.counted;
  if (start.held) {
    std::unique_lock lock(g_gate_mutex);
    g_gate.wait(lock, [] { return !g_holding; });
  }
  return start.run(start.arg);
}

}  // namespace

// Arms last, so a thread that sees the armed call also sees the new threshold. The reset of
// t_started_thread touches the calling thread alone: threads it started earlier do not count.
void fail_next(FailingCall call, std::size_t large_from) {
  g_large_from = large_from;
  g_failed = false;
  t_started_thread = false;
  g_armed = call;
}

bool failed() { return g_failed; }

int threads_started() { return g_threads_started; }

// Switching off keeps the total for reading; switching on starts again from zero.
void count_new_threads_allocations(bool on) {
  if (on) g_new_threads_allocations = 0;
  g_counting = on;
}

int new_threads_allocations() { return g_new_threads_allocations; }

void hold_next_thread() {
  std::lock_guard lock(g_gate_mutex);
  g_hold_next = true;
  g_holding = true;
}

void hold_new_threads() {
  std::lock_guard lock(g_gate_mutex);
  g_hold_all = true;
  g_holding = true;
}

// Clears the flags under the lock so that no waiter misses the change, then wakes all held threads
// together.
void release_held_threads() {
  {
    std::lock_guard lock(g_gate_mutex);
    g_hold_next = g_hold_all = g_holding = false;
  }
  g_gate.notify_all();
}

void fail_moves_to_a_full_disk(bool on) { g_full_disk = on; }

}  // namespace qlr::test

using qlr::test::FailingCall;

// RTLD_NEXT skips the definition in this program; a plain lookup could find the wrapper itself and
// recurse.
template <typename F>
F* real_call(const char* name) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real = real_call<int(const char*, const char*)>("rename");
  // EXDEV is the error for a move between file systems, where callers commonly fall back to
  // copying; the copy then meets ENOSPC below.
  if (qlr::test::g_full_disk) return errno = EXDEV, -1;
  return real(from, to);
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
  static const auto real = real_call<int(int, const char*, int, const char*)>("renameat");
  if (qlr::test::g_full_disk) return errno = EXDEV, -1;
  return real(from_dir, from, to_dir, to);
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) noexcept {
  static const auto real = real_call<int(int, const char*, int, const char*, unsigned)>("renameat2");
  if (qlr::test::g_full_disk) return errno = EXDEV, -1;
  return real(from_dir, from, to_dir, to, flags);
}

extern "C" int link(const char* from, const char* to) noexcept {
  static const auto real = real_call<int(const char*, const char*)>("link");
  if (qlr::test::g_full_disk) return errno = EXDEV, -1;
  return real(from, to);
}

extern "C" ssize_t write(int fd, const void* data, std::size_t size) {
  static const auto real = real_call<ssize_t(int, const void*, std::size_t)>("write");
  // Descriptors 0 to 2 still work, so the test's own output gets through.
  if (fd > 2 && qlr::test::g_full_disk) return errno = ENOSPC, -1;
  return real(fd, data, size);
}

extern "C" ssize_t sendfile(int out, int in, off_t* offset, std::size_t size) noexcept {
  static const auto real = real_call<ssize_t(int, int, off_t*, std::size_t)>("sendfile");
  if (qlr::test::g_full_disk) return errno = ENOSPC, -1;
  return real(out, in, offset, size);
}

extern "C" ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, std::size_t size,
                                   unsigned flags) {
  static const auto real =
      real_call<ssize_t(int, off_t*, int, off_t*, std::size_t, unsigned)>("copy_file_range");
  if (qlr::test::g_full_disk) return errno = ENOSPC, -1;
  return real(in, in_offset, out, out_offset, size, flags);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*run)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  // pthread_create returns its error number instead of setting errno.
  if (qlr::test::take(FailingCall::kThreadStart)) return EAGAIN;
  bool held = false;
  {
    std::lock_guard lock(qlr::test::g_gate_mutex);
    // The exchange stands first so that the one-shot flag is used up even while all threads are
    // being held.
    held = std::exchange(qlr::test::g_hold_next, false) || qlr::test::g_hold_all;
  }
  auto* start = new qlr::test::Start{run, arg, held, qlr::test::g_counting.load()};
  const int result = real(thread, attr, qlr::test::start_held, start);
  if (result != 0) {
    // No thread took ownership of the Start, so it is freed here.
    delete start;
    return result;
  }
  qlr::test::t_started_thread = true;
  ++qlr::test::g_threads_started;
  return 0;
}

extern "C" void* malloc(std::size_t size) noexcept {
  if (qlr::test::t_counted && qlr::test::g_counting) ++qlr::test::g_new_threads_allocations;
  // The conditions are tested before take, so a malloc that does not match leaves the failure
  // armed: with a threshold of 4096, 4095 bytes pass and 4096 fail.
  if ((qlr::test::t_started_thread && qlr::test::take(FailingCall::kAllocationAfterThreadStart)) ||
      (size >= qlr::test::g_large_from && qlr::test::take(FailingCall::kLargeAllocation))) {
    errno = ENOMEM;
    return nullptr;
  }
  // Calls glibc's allocator directly, since dlsym may itself allocate and re-enter this function.
  return __libc_malloc(size);
}
