/*
 * Starts a program through posix_spawnp with the null device as its standard input, then takes one
 * of two paths. A waiting call drains any captured output to end of file, reaps the child and
 * turns its wait status into one number. A call that does not wait leaves the reaping to a
 * detached thread and returns a default result.
 */
#include "common/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace qlr {
namespace {

std::string spawn_error(const std::string& program, int err) {
  return "Cannot start " + program + ": " + std::strerror(err);
}

}  // namespace

Result<SpawnResult> spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty() || argv[0].empty()) return fail("Cannot start a program without a name");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Without a wait nothing here would drain the pipe, so the capture request is dropped.
  const bool capture = options.capture_stdout && options.wait;
  int out_pipe[2] = {-1, -1};
  if (capture && ::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(spawn_error(argv[0], errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (capture) posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the write end must go, or the read loop below would never see end of file.
  if (capture) ::close(out_pipe[1]);
  if (err != 0) {
    if (capture) ::close(out_pipe[0]);
    return fail(spawn_error(argv[0], err));
  }
  if (!options.wait) {
    // Nobody waits for the program; reap it when it ends so that it leaves no zombie behind.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return SpawnResult{};
  }
  SpawnResult result;
  // Draining comes before waitpid: a child that fills the pipe blocks until someone reads, so
  // waiting first could hang both.
  if (capture) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
      if (n > 0) {
        result.output.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    ::close(out_pipe[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(spawn_error(argv[0], errno));
  }
  // A child killed by signal 9 gives 128 + 9 = 137.
  if (WIFEXITED(status))
    result.exit_status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exit_status = 128 + WTERMSIG(status);
  return result;
}

}  // namespace qlr
