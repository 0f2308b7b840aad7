#pragma once
// Failing system calls for the tests of this program, which defines pthread_create and malloc over the
// C library's: a thread start that fails, an allocation that fails right after a thread started, and
// threads held at their start until the test lets them run.

namespace qlr::test {

enum class FailingCall {
  kNone,
  kThreadStart,                 ///< the next thread start fails (EAGAIN)
  kAllocationAfterThreadStart,  ///< the first allocation on a thread after it started another fails
};

/// Arms one failure of `call`, on any thread; kNone disarms.
void fail_next(FailingCall call);
/// Whether the armed failure has happened.
bool failed();

/// While set, threads started from now on wait before they run their function; clearing it lets every
/// held one run.
void hold_new_threads(bool hold);

}  // namespace qlr::test
