#pragma once
// The bytes the calling thread has read and written through the system so far, as the kernel counts
// them (its `rchar` and `wchar`): what a call on the GUI thread reads or rewrites of a file shows
// here, and a worker's does not.

#include <cstdint>
#include <fstream>
#include <string>

namespace qlr::testing {

inline std::uint64_t thread_io_bytes() {
  std::ifstream io("/proc/thread-self/io");
  std::uint64_t total = 0;
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:" || key == "wchar:") total += value;
  }
  return total;
}

}  // namespace qlr::testing
