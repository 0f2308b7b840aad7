/*
 * Counts heap use for the test program by routing the plain and array forms of new through one
 * function over malloc, and the matching deletes through free. Tests switch the measuring on and
 * off with the header's flags; the largest size is kept per thread, while the count is shared
 * between threads.
 */
#include "gui/widgets/alloc_counter.hpp"

#include <cstdlib>
#include <new>

// The replacements pair malloc with free, which the compiler cannot see through once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace alloc_counter {
thread_local bool counting = false;
thread_local std::size_t largest_allocation = 0;
std::atomic<bool> count_all{false};
std::atomic<long> allocations{0};
}  // namespace alloc_counter

namespace {
void* counted_alloc(std::size_t n) {
  if (alloc_counter::counting && n > alloc_counter::largest_allocation) alloc_counter::largest_allocation = n;
  if (alloc_counter::count_all.load(std::memory_order_relaxed)) {
    alloc_counter::allocations.fetch_add(1, std::memory_order_relaxed);
  }
  // malloc(0) may return null, which would look like exhaustion here, so a request for no bytes
  // takes one.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void counted_free(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
