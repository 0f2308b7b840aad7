#pragma once
// Files that anybody may drop into a data folder under a preset's name: a FIFO (an open for reading
// waits for a writer), a link to an endless device, a file above the size cap; and, for the small files
// at the program's edges (caches, logs), also a 2 GB sparse file, a file of mode 000 and a folder in the
// file's place. And a way to run a read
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

enum class HostileKind { kFifo, kDevZeroLink, kFifoLink, kOversized, kSparse2G, kUnreadable, kFolder };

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

/// The edge files a cache or a log may meet in its place.
inline const std::vector<HostileFile>& hostile_edge_files() {
  static const std::vector<HostileFile> files{{"pipe", HostileKind::kFifo},
                                              {"zero", HostileKind::kDevZeroLink},
                                              {"giant", HostileKind::kSparse2G},
                                              {"mode 000", HostileKind::kUnreadable},
                                              {"folder", HostileKind::kFolder}};
  return files;
}

/// The text a file of mode 000 holds; who may read it anyway (root) reads this.
inline constexpr char kUnreadableText[] = "{\"last_check_ms\": 5}";

/// Whether the process can read a file in spite of its mode (root can).
inline bool readable_despite_mode(const std::filesystem::path& path) {
  return ::access(path.c_str(), R_OK) == 0;
}

/// Makes `path` into the hostile file; an oversized file is sparse (65 MB of nothing on disk), and so is
/// the 2 GB one.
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
    case HostileKind::kSparse2G:
      std::ofstream(path, std::ios::binary) << "{";
      std::filesystem::resize_file(path, (std::uintmax_t{2} << 30));
      return;
    case HostileKind::kUnreadable:
      std::ofstream(path, std::ios::binary) << kUnreadableText;
      std::filesystem::permissions(path, std::filesystem::perms::none);
      return;
    case HostileKind::kFolder:
      std::filesystem::create_directory(path);
      return;
  }
}

/// Runs `body` in a child process limited to 1 GB of address space (not under a sanitizer); true when it returned true within
/// `deadline`. A child still running then is killed. Call it while the test runs no other thread.
inline bool finishes_in_child(const std::function<bool()>& body,
                              std::chrono::seconds deadline = std::chrono::seconds(20)) {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // A sanitizer's shadow memory takes far more address room than this; under one the body runs
    // without the bound.
    const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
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
