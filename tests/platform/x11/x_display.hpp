#pragma once
// A usable X display for window tests: $DISPLAY when it answers, else a private Xvfb started for this
// test program (when Xvfb is installed). Tests skip when neither is there.

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qlr::testing {

/// A private Xvfb with the given screen size; its display name (":N"), empty when it could not be
/// started, and its process id in `pid`. The server holds none of the test's own descriptors: a test
/// that is killed (a timeout) must not leave a server behind that keeps the test runner's output pipe
/// open, or the runner would wait for it forever.
inline std::string start_xvfb(const char* screen, bool noreset, pid_t& pid) {
  pid = 0;
  int fds[2];
  if (pipe(fds) != 0) return {};
  const std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb",      "-displayfd", fd.c_str(),
                        "-screen",   "0",          screen,
                        "-nolisten", "tcp",        noreset ? "-noreset" : nullptr,
                        nullptr};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp("Xvfb", const_cast<char**>(argv));
    _exit(127);
  }
  close(fds[1]);
  if (child < 0) {
    close(fds[0]);
    return {};
  }
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  pid = child;
  if (number.empty()) return {};
  return ":" + number;
}

class XDisplay {
 public:
  static XDisplay& get() {
    static XDisplay instance;
    return instance;
  }
  bool usable() const { return usable_; }

  ~XDisplay() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }

 private:
  XDisplay() {
    if (answers(std::getenv("DISPLAY"))) {
      usable_ = true;
      return;
    }
    // Without -noreset the server resets whenever its last client leaves, refusing connections for a
    // moment.
    const std::string name = start_xvfb("2560x1700x24", /*noreset=*/true, server_);
    if (name.empty()) return;
    setenv("DISPLAY", name.c_str(), 1);
    usable_ = answers(name.c_str());
    // A busy machine can hold a test's key down for longer than the server waits before it repeats the
    // key, which would type it twice. Tests that want the repeats turn them on themselves.
    if (Display* d = usable_ ? XOpenDisplay(name.c_str()) : nullptr) {
      XAutoRepeatOff(d);
      XCloseDisplay(d);
    }
  }

  static bool answers(const char* name) {
    if (!name || !*name) return false;
    Display* d = XOpenDisplay(name);
    if (!d) return false;
    XCloseDisplay(d);
    return true;
  }

  bool usable_ = false;
  pid_t server_ = 0;
};

}  // namespace qlr::testing

#define QLR_REQUIRE_X_DISPLAY()                                                    \
  do {                                                                             \
    if (!::qlr::testing::XDisplay::get().usable()) GTEST_SKIP() << "no X display"; \
  } while (0)
