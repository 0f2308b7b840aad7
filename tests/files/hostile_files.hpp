#pragma once
// Files that anybody may drop into a data folder under a preset's name: a FIFO (an open for reading
// waits for a writer), a link to an endless device, a file above the size cap. And a way to run a read
// of them that may hang or exhaust memory: in a child process with a deadline and a memory limit, so a
// hang or an abort fails the test instead of blocking it or the machine.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qlr::testing {

enum class HostileKind { kFifo, kDevZeroLink, kFifoLink, kOversized };

struct HostileFile {
  const char* name;
  HostileKind kind;
};

inline const std::vector<HostileFile>& hostile_files() {
  static const std::vector<HostileFile> files{{"pipe", HostileKind::kFifo},
                                              {"zero", HostileKind::kDevZeroLink},
                                              {"pipe_link", HostileKind::kFifoLink},
                                              {"giant", HostileKind::kOversized}};
  return files;
}

/// Makes `path` into the hostile file; an oversized file is sparse (65 MB of nothing on disk).
inline void make_hostile_file(const std::filesystem::path& path, HostileKind kind) {
  std::filesystem::create_directories(path.parent_path());
  switch (kind) {
    case HostileKind::kFifo:
      if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
      return;
    case HostileKind::kDevZeroLink:
      std::filesystem::create_symlink("/dev/zero", path);
      return;
    case HostileKind::kFifoLink: {
      const std::filesystem::path fifo = path.parent_path() / (".fifo-of-" + path.filename().string());
      if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + fifo.string());
      std::filesystem::create_symlink(fifo, path);
      return;
    }
    case HostileKind::kOversized: {
      {
        std::ofstream(path, std::ios::binary) << "{\"format\": \"quillora-preset\", \"meta\": {\"name\": \"";
      }
      std::filesystem::resize_file(path, (std::uintmax_t{65} << 20));
      return;
    }
  }
}

/// Runs `body` in a child process limited to 1 GB of address space; true when it returned true within
/// `deadline`. A child still running then is killed. Call it while the test runs no other thread.
inline bool finishes_in_child(const std::function<bool()>& body,
                              std::chrono::seconds deadline = std::chrono::seconds(20)) {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &memory);
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
      ok = false;
    }
    ::_exit(ok ? 0 : 1);
  }
  const auto until = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (std::chrono::steady_clock::now() > until) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace qlr::testing
