/*
 * Stands in front of the C library's pthread_create and malloc and passes calls on, unless a test
 * has armed a failure with fail_next; the first matching call takes it and disarms it.
 * Independently, new threads can be kept waiting at a gate before they run their function.
 */
#include "app/synth/fail_calls.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

// Called directly because looking malloc up with dlsym could itself allocate and come back here.
extern "C" void* __libc_malloc(std::size_t size);

namespace qlr::test {
namespace {

std::atomic<FailingCall> g_armed{FailingCall::kNone};
std::atomic<bool> g_failed{false};
thread_local bool t_started_thread = false;

std::mutex g_gate_mutex;
std::condition_variable g_gate;
bool g_hold = false;  // guarded by g_gate_mutex

// The exchange lets one caller win the failure; a call of another kind leaves it armed.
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
};

void* start_held(void* p) {
  const Start start = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  if (start.held) {
    std::unique_lock lock(g_gate_mutex);
    g_gate.wait(lock, [] { return !g_hold; });
  }
  return start.run(start.arg);
}

}  // namespace

void fail_next(FailingCall call) {
  g_failed = false;
  t_started_thread = false;
  // Armed last, so that a failure taken at once on another thread is not wiped by the resets.
  g_armed = call;
}

bool failed() { return g_failed; }

void hold_new_threads(bool hold) {
  {
    std::lock_guard lock(g_gate_mutex);
    g_hold = hold;
  }
  g_gate.notify_all();
}

}  // namespace qlr::test

using qlr::test::FailingCall;

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*run)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (qlr::test::take(FailingCall::kThreadStart)) return EAGAIN;
  bool held = false;
  {
    std::lock_guard lock(qlr::test::g_gate_mutex);
    held = qlr::test::g_hold;
  }
  // The new thread deletes this; after a failed start no thread will, so it is deleted here.
  auto* start = new qlr::test::Start{run, arg, held};
  const int result = real(thread, attr, qlr::test::start_held, start);
  if (result != 0) {
    delete start;
    return result;
  }
  qlr::test::t_started_thread = true;
  return 0;
}

extern "C" void* malloc(std::size_t size) noexcept {
  if (qlr::test::t_started_thread && qlr::test::take(FailingCall::kAllocationAfterThreadStart)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
