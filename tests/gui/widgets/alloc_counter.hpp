#pragma once
// The test program's replacement of the global allocation functions, shared by every test in it:
// the largest allocation made on this thread while `counting` is set, and the number of allocations
// made on any thread while `count_all` is set.

#include <atomic>
#include <cstddef>

namespace alloc_counter {
extern thread_local bool counting;
extern thread_local std::size_t largest_allocation;
extern std::atomic<bool> count_all;
extern std::atomic<long> allocations;
}  // namespace alloc_counter
