#pragma once
// A trap for the real-time rules: while armed on the current thread, every heap allocation, free
// and mutex lock is counted. The test program replaces the global allocation functions and
// pthread_mutex_lock to do the counting.

#include <cstdint>

namespace qlr::engine::testing {

struct TrapCounts {
  std::uint64_t allocations = 0;
  std::uint64_t frees = 0;
  std::uint64_t locks = 0;
};

/// Arms the trap for the current thread for the guard's lifetime.
class AllocTrap {
 public:
  AllocTrap();
  ~AllocTrap();
  AllocTrap(const AllocTrap&) = delete;
  AllocTrap& operator=(const AllocTrap&) = delete;
  TrapCounts counts() const;
};

}  // namespace qlr::engine::testing
