#pragma once
// Failing system calls for the test programs that link this file, which defines pthread_create, malloc,
// the renames and the writes over the C library's: a thread start that fails, an allocation that fails
// right after a thread started, threads held at their start until the test lets them run, and moves
// onto a full disk of another file system.

namespace qlr::test {

enum class FailingCall {
  kNone,
  kThreadStart,                 ///< the next thread start fails (EAGAIN)
  kAllocationAfterThreadStart,  ///< the first allocation on a thread after it started another fails
  kLargeAllocation,             ///< the next allocation of 4 MB or more fails (a bank's frames)
};

/// Arms one failure of `call`, on any thread; kNone disarms.
void fail_next(FailingCall call);
/// Whether the armed failure has happened.
bool failed();

/// Threads started since the program began.
int threads_started();

/// The next thread started, or every thread started, waits before it runs its function until
/// release_held_threads().
void hold_next_thread();
void hold_new_threads();
void release_held_threads();

/// While set, every rename fails as one onto another file system does (EXDEV), and every write into
/// a file (write, sendfile, copy_file_range) fails as on a full disk (ENOSPC).
void fail_moves_to_a_full_disk(bool on);

}  // namespace qlr::test
