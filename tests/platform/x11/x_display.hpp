#pragma once
// A usable X display for window tests: $DISPLAY when it answers, else a private Xvfb started for this
// test program (when Xvfb is installed). Tests skip when neither is there.

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace qlr::testing {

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
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2560x1700x24", "-nolisten", "tcp",
                          // Without it the server resets whenever its last client leaves, refusing
                          // connections for a moment.
                          "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&server_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      server_ = 0;
      close(fds[0]);
      return;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (number.empty()) return;
    const std::string name = ":" + number;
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
  do {                                                                              \
    if (!::qlr::testing::XDisplay::get().usable()) GTEST_SKIP() << "no X display"; \
  } while (0)
