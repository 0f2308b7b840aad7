#pragma once
// Failing system calls for the test programs that link this file, which defines pthread_create, malloc,
// the renames and the writes over the C library's: a thread start that fails, an allocation that fails
// right after a thread started or a large one that fails, the allocations of new threads counted, threads
// held at their start until the test lets them run, and moves onto a full disk of another file system.

#include <cstddef>

namespace qlr::test {

/// The size from which an allocation counts as large unless the test names another: past the pieces the
/// C library, the toolkit and the GL driver ask for while a small window opens and draws.
inline constexpr std::size_t kLargeAllocationBytes = std::size_t{1} << 20;

enum class FailingCall {
  kNone,
  kThreadStart,                 ///< the next thread start fails (EAGAIN)
  kAllocationAfterThreadStart,  ///< the first allocation on a thread after it started another fails
  kLargeAllocation,             ///< the next allocation of the given size or more fails
};

/// Arms one failure of `call`, on any thread; kNone disarms. `large_from`: the size from which an
/// allocation counts as large for kLargeAllocation.
void fail_next(FailingCall call, std::size_t large_from = kLargeAllocationBytes);
/// Whether the armed failure has happened.
bool failed();

/// Threads started since the program began.
int threads_started();

/// Allocations made by the threads started while counting was on, since it was last turned on.
void count_new_threads_allocations(bool on);
int new_threads_allocations();

/// The next thread started, or every thread started, waits before it runs its function until
/// release_held_threads().
void hold_next_thread();
void hold_new_threads();
void release_held_threads();

/// While set, every rename fails as one onto another file system does (EXDEV), and every write into
/// a file (write, sendfile, copy_file_range) fails as on a full disk (ENOSPC).
void fail_moves_to_a_full_disk(bool on);

}  // namespace qlr::test
