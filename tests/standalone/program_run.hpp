#pragma once
// Runs the standalone program as a child process with a chosen environment and collects its exit
// status and standard error.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace qlr::testing {

struct ProgramResult {
  int status = -1;  ///< exit status; -1 when it did not exit normally
  std::string err;  ///< standard error
};

/// A started program: its process id and the read end of its standard error.
struct StartedProgram {
  pid_t pid = 0;  ///< 0 when it could not be started
  int err_fd = -1;
};

/// Starts the program with `args` (the path is added first) and `env` entries ("NAME=value"; a bare
/// "NAME" removes the variable).
inline StartedProgram start_program(const std::vector<std::string>& args,
                                    const std::vector<std::string>& env) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  for (const std::string& change : env) {
    const std::string name = change.substr(0, change.find('='));
    std::erase_if(environment, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
    if (change.find('=') != std::string::npos) environment.push_back(change);
  }
  std::vector<char*> envp, argv;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = QLR_STANDALONE_PROGRAM;
  argv.push_back(program.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return {};
  }
  return {pid, pipe_fds[0]};
}

/// Whether the process has ended, without collecting it.
inline bool has_exited(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

/// Reads the started program's standard error to its end and waits for it to exit.
inline ProgramResult finish_program(const StartedProgram& started) {
  ProgramResult result;
  if (started.pid == 0) return result;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(started.err_fd, buf, sizeof buf)) > 0) result.err.append(buf, static_cast<size_t>(n));
  ::close(started.err_fd);
  int status = 0;
  ::waitpid(started.pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

/// Starts the program (see start_program), calls `while_running` with its process id, then waits for it.
inline ProgramResult run_program(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                 const std::function<void(pid_t)>& while_running = nullptr) {
  const StartedProgram started = start_program(args, env);
  if (started.pid == 0) return {};
  if (while_running) while_running(started.pid);
  return finish_program(started);
}

}  // namespace qlr::testing
