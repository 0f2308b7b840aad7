// The program among other X clients that misbehave: forged or stale drag and selection messages, and
// a server that goes away under it.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "files/temp_env.hpp"
#include "platform/x11/x_display.hpp"
#include "standalone/program_run.hpp"
#include "standalone/program_window.hpp"
#include "standalone/x_server.hpp"

namespace qlr::testing {
namespace {

std::string read_log(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// A window id that names no window: the top of the id range of a client that never connected.
constexpr Window kNoWindow = 0x3fffff0;

void send_client_message(Display* d, Window to, const char* type, long l0, long l1, long l2, long l3) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = to;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  XSendEvent(d, to, False, NoEventMask, &e);
}

void send_selection_request(Display* d, Window owner, Window requestor, const char* selection) {
  XEvent e{};
  e.xselectionrequest.type = SelectionRequest;
  e.xselectionrequest.owner = owner;
  e.xselectionrequest.requestor = requestor;
  e.xselectionrequest.selection = XInternAtom(d, selection, False);
  e.xselectionrequest.target = XInternAtom(d, "UTF8_STRING", False);
  e.xselectionrequest.property = XInternAtom(d, "QLR_TEST", False);
  e.xselectionrequest.time = CurrentTime;
  XSendEvent(d, owner, False, NoEventMask, &e);
}

/// Whether the program's GUI thread has read everything sent to its window so far: a request for a
/// selection it does not own, from a window of ours, is refused once it gets there.
bool answered_ping(Display* d, Window program, double seconds) {
  const Window asker = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  send_selection_request(d, program, asker, "QLR_TEST_PING");
  XFlush(d);
  bool answered = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!answered && std::chrono::steady_clock::now() < until) {
    XEvent e;
    if (XCheckTypedWindowEvent(d, asker, SelectionNotify, &e)) {
      answered = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  XDestroyWindow(d, asker);
  XFlush(d);
  return answered;
}

/// Runs the program on `display` until `with_window` returns, then closes it unless it has ended.
ProgramResult run_with_window(const std::string& display, const std::filesystem::path& dir,
                              const std::vector<std::string>& args,
                              const std::function<void(Display*, Window, pid_t)>& with_window) {
  const auto log_file = dir / "run.log";
  return run_program(args,
                     {"DISPLAY=" + display, "QLR2_LOG_FILE=" + log_file.string(),
                      "LOCALAPPDATA=" + dir.string(), "APPDATA=" + dir.string(), "QLR2_GPU_BACKEND=none"},
                     [&](pid_t pid) {
                       Display* d = XOpenDisplay(display.c_str());
                       ASSERT_NE(d, nullptr);
                       // Our own requests to windows that are not there are no failure of the test, nor is
                       // the server that a test ends.
                       XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
                       XSetIOErrorHandler([](Display*) { return 0; });
                       XSetIOErrorExitHandler(
                           d, [](Display*, void*) {}, nullptr);
                       Window w = 0;
                       const auto until =
                           std::chrono::steady_clock::now() + std::chrono::duration<double>(kWindowWait);
                       while (!w && !has_exited(pid) && std::chrono::steady_clock::now() < until)
                         w = find_window(d, "Quillora", 0.2);
                       if (w && wait_viewable(d, w, kWindowWait)) {
                         with_window(d, w, pid);
                       } else {
                         ADD_FAILURE() << "no window appeared";
                       }
                       if (w && !has_exited(pid)) {
                         send_client_message(d, w, "WM_PROTOCOLS",
                                             static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False)),
                                             CurrentTime, 0, 0);
                         XFlush(d);
                       }
                       XCloseDisplay(d);
                     });
}

TEST(ProgramPeers, ForgedDragAndSelectionMessagesLeaveItRunning) {
  if (!XDisplay::get().usable()) GTEST_SKIP() << "no X display and no Xvfb";
  TempDir dir;
  bool running = false;
  const auto r = run_with_window(
      std::getenv("DISPLAY"), dir.path(), {"--backend", "silent"}, [&](Display* d, Window w, pid_t pid) {
        // A drag whose source never existed, and one that enters and then
        // speaks for another; a selection request whose requestor is gone.
        const long uri_list = static_cast<long>(XInternAtom(d, "text/uri-list", False));
        send_client_message(d, w, "XdndEnter", static_cast<long>(kNoWindow), 5L << 24, uri_list, 0);
        send_client_message(d, w, "XdndPosition", static_cast<long>(kNoWindow), 0, (40L << 16) | 40,
                            CurrentTime);
        send_client_message(d, w, "XdndDrop", static_cast<long>(kNoWindow), 0, CurrentTime, 0);
        send_selection_request(d, w, kNoWindow, "CLIPBOARD");
        send_selection_request(d, w, kNoWindow, "PRIMARY");
        XFlush(d);
        EXPECT_TRUE(answered_ping(d, w, 30.0)) << "the program stopped reading";
        running = !has_exited(pid);
      });
  EXPECT_TRUE(running) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(ProgramPeers, TheServerGoingAwayEndsItThroughItsOwnShutdown) {
  BareXServer server;
  if (server.name().empty()) GTEST_SKIP() << "no Xvfb";
  TempDir dir;
  const auto r = run_with_window(server.name(), dir.path(), {"--backend", "silent"},
                                 [&](Display*, Window, pid_t) { server.kill_now(); });
  const std::string log = read_log(dir / "run.log");
  EXPECT_EQ(r.status, 0) << r.err << log;
  EXPECT_NE(log.find("the X server went away"), std::string::npos) << log;
  EXPECT_NE(log.find("audio stopped after"), std::string::npos) << "the shutdown ran: " << log;
}

}  // namespace
}  // namespace qlr::testing
