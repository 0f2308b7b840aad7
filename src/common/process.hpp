#pragma once
// Starting outside programs with an argument vector. No shell is involved: arguments reach the
// program exactly as given, whatever characters they hold.

#include <string>
#include <vector>

#include "common/result.hpp"

namespace qlr {

/// How to start a program.
struct SpawnOptions {
  /// Collect what the program writes on its standard output (otherwise it goes to ours). Only
  /// together with `wait`.
  bool capture_stdout = false;
  /// Wait for the program to end and report its exit status; otherwise return once it has started.
  bool wait = true;
};

/// What a started program did.
struct SpawnResult {
  /// Exit status when it ended normally, 128 + signal number when a signal ended it; 0 when not waited.
  int exit_status = 0;
  /// Its standard output, when captured.
  std::string output;
};

/// Starts argv[0] (looked up on PATH when it holds no "/") with the arguments argv[1..]. Fails when
/// the program cannot be started. Standard input is the null device. [thread-safe]
Result<SpawnResult> spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options = {});

}  // namespace qlr
