// Starting the program as its users do: again and again under a bare X server, with a fresh home or the
// user's own, with and without an editor scale on the command line; and against a display that is not
// there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "files/temp_env.hpp"
#include "standalone/program_run.hpp"
#include "standalone/x_server.hpp"

namespace qlr::testing {
namespace {

constexpr char NO_DISPLAY_MESSAGE[] =
    "Quillora V2: no X11 display: the program needs a graphical session (DISPLAY is not set or its "
    "display does not answer)\n";

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ProgramStart, OpensItsWindowAtEveryStartUnderABareServer) {
  BareXServer server;
  if (server.name().empty()) GTEST_SKIP() << "no Xvfb";
  const char* user_home = std::getenv("HOME");
  if (!user_home) GTEST_SKIP() << "no HOME";
  TempDir dir;
  constexpr int kStarts = 50;
  int opened = 0;
  for (int start = 0; start < kStarts; ++start) {
    const bool fresh_home = start % 2 == 0;
    const bool with_scale = start % 4 >= 2;
    SCOPED_TRACE("start " + std::to_string(start) + (fresh_home ? ", fresh HOME" : ", user's HOME") +
                 (with_scale ? ", --dpi-scale 1" : ""));
    const auto home = dir / ("home" + std::to_string(start));
    std::filesystem::create_directories(home);
    const auto log_file = dir / ("start" + std::to_string(start) + ".log");
    std::vector<std::string> args = {"--backend", "silent"};
    if (with_scale) args.insert(args.end(), {"--dpi-scale", "1"});
    std::vector<std::string> env = {"DISPLAY=" + server.name(), "QLR2_LOG_FILE=" + log_file.string(),
                                    "HOME=" + (fresh_home ? home.string() : std::string(user_home))};
    // A fresh home has none of the folders a desktop session points at.
    if (fresh_home)
      env.insert(env.end(), {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XAUTHORITY"});

    bool window_open = false;
    const ProgramResult r = run_program(args, env, [&](pid_t pid) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < until && !has_exited(pid)) {
        if (read_text(log_file).find("editor window open") != std::string::npos) {
          window_open = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      // Ending it cleanly would first wait out the first frame's image decoding; a clean close is
      // the window test's concern.
      ::kill(pid, SIGKILL);
    });
    const std::string log = read_text(log_file);
    EXPECT_TRUE(window_open) << r.err << log;
    opened += window_open ? 1 : 0;
    ASSERT_TRUE(server.wait_until_no_client(std::chrono::seconds(30)))
        << "the server kept the killed program's connection";
  }
  EXPECT_EQ(opened, kStarts);
}

TEST(ProgramStart, WithoutAnAnsweringDisplayItEndsAtOnceWithTheReasonInTheLog) {
  // A display number whose server does not exist.
  int unused = 7391;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(unused)) ||
         std::filesystem::exists("/tmp/.X" + std::to_string(unused) + "-lock"))
    ++unused;
  const struct {
    std::string display;  // "DISPLAY" alone unsets it
    std::string reason;
  } cases[] = {
      {"DISPLAY=:" + std::to_string(unused),
       "no X11 display: cannot open display \":" + std::to_string(unused) + "\": "},
      {"DISPLAY", "no X11 display: DISPLAY is not set"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    const auto log_file = dir / "run.log";
    const auto started = std::chrono::steady_clock::now();
    const ProgramResult r =
        run_program({"--backend", "silent"},
                    {c.display, "QLR2_LOG_FILE=" + log_file.string(), "HOME=" + dir.path().string()});
    // Not a speed figure: a program that waited for the display would sit here far longer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, NO_DISPLAY_MESSAGE);
    const std::string log = read_text(log_file);
    EXPECT_NE(log.find("ERROR quillora_v2::standalone: " + c.reason), std::string::npos) << log;
  }
}

TEST(ProgramStart, ASecondInstanceKeepsItsOwnLogAndLeavesTheFirstOneAlone) {
  BareXServer server;
  if (server.name().empty()) GTEST_SKIP() << "no Xvfb";
  TempDir dir;
  const auto logs = dir / "state" / "Orvendel" / "Logs";
  const std::vector<std::string> env = {"DISPLAY=" + server.name(), "QLR2_LOG_FILE",
                                        "HOME=" + dir.path().string(),
                                        "XDG_STATE_HOME=" + (dir / "state").string()};
  const auto first_log = logs / "quillora-standalone.log";
  const ProgramResult first = run_program({"--backend", "silent"}, env, [&](pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until && !has_exited(pid) &&
           read_text(first_log).find("editor window open") == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The second one, started while the first plays, ends at once without a display.
    std::vector<std::string> second_env = env;
    second_env[0] = "DISPLAY";
    const ProgramResult second = run_program({"--backend", "silent"}, second_env);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(read_text(logs / "quillora-standalone-2.log").find("no X11 display"), std::string::npos);
    ::kill(pid, SIGTERM);
  });
  EXPECT_EQ(first.status, 0) << first.err;
  // The first instance's whole log, from its start to its end, is still at its name.
  const std::string log = read_text(first_log);
  EXPECT_NE(log.find("editor window open"), std::string::npos) << log;
  EXPECT_NE(log.find("closed"), std::string::npos) << log;
  EXPECT_EQ(log.find("no X11 display"), std::string::npos) << log;
}

}  // namespace
}  // namespace qlr::testing
