#pragma once
// Makes chosen system calls of this test program fail, wherever they are made from (our code, the
// standard library, the media libraries): a thread that cannot be started, a write or a rename that
// the disk refuses.

#include <string>

namespace qlr::capture::test {

enum class FailingCall { ThreadStart, Write, Rename };

/// While it lives, every `call` fails with `error`; writes and renames only on a path that contains
/// `path_part` (a write by the path of its descriptor).
class FailingCalls {
 public:
  FailingCalls(FailingCall call, int error, std::string path_part = {});
  ~FailingCalls();
  FailingCalls(const FailingCalls&) = delete;
  FailingCalls& operator=(const FailingCalls&) = delete;

  /// Calls failed so far.
  long hits() const;
};

}  // namespace qlr::capture::test
