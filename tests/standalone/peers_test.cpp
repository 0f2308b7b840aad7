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
