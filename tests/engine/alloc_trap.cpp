/*
 * Sends the replaced new and delete forms through two checked helpers, and the lock call through a
 * wrapper that forwards to the next pthread_mutex_lock found by dlsym. These add to thread-local
 * counts while a thread-local flag is set, so work done on other threads does not show. An
 * AllocTrap clears the counts and sets the flag; its destructor clears the flag.
 */
#include "engine/alloc_trap.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local bool g_armed = false;
thread_local qlr::engine::testing::TrapCounts g_counts;

void* checked_alloc(std::size_t size) {
  if (g_armed) ++g_counts.allocations;
  // malloc(0) may return null, which the next line would take for exhausted memory, so a zero size
  // asks for one byte.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  return p;
}

void checked_free(void* p) noexcept {
  // Deleting null releases nothing and is not counted.
  if (p && g_armed) ++g_counts.frees;
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return checked_alloc(size); }
void* operator new[](std::size_t size) { return checked_alloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return checked_alloc(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* p) noexcept { checked_free(p); }
void operator delete[](void* p) noexcept { checked_free(p); }
void operator delete(void* p, std::size_t) noexcept { checked_free(p); }
void operator delete[](void* p, std::size_t) noexcept { checked_free(p); }

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using LockFn = int (*)(pthread_mutex_t*);
  // Resolved without a guarded static: the first lock may come from inside static initialisation.
  // Threads may resolve it at the same time; each stores the same address.
  static std::atomic<LockFn> resolved{nullptr};
  // Relaxed order is enough: the pointer publishes no other data.
  LockFn real = resolved.load(std::memory_order_relaxed);
  if (!real) {
    real = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    resolved.store(real, std::memory_order_relaxed);
  }
  if (g_armed) ++g_counts.locks;
  return real(mutex);
}

namespace qlr::engine::testing {

AllocTrap::AllocTrap() {
  g_counts = {};
  g_armed = true;
}

AllocTrap::~AllocTrap() { g_armed = false; }

TrapCounts AllocTrap::counts() const { return g_counts; }

}  // namespace qlr::engine::testing
