/*
 * Checks the process-wide logger and panic path from outside, by the lines, files and exit output
 * they leave. A test names a log file through an environment variable, initialises the logger and
 * reads the file back. Panic tests run in child processes, because a panic ends the process, and
 * match what the hook or the default report printed. The variable must be set before init_logger
 * runs.
 */
#include "framework/log/log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "files/hostile_files.hpp"
#include "files/temp_env.hpp"

namespace qlr::fw::log {
namespace {

using qlr::testing::read_file;

// The logger's state outlives a single test, so it is reset on both sides; otherwise the
// once-per-process init_logger would return false in the next test.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_for_tests(); }
  void TearDown() override { reset_for_tests(); }
  qlr::testing::TempDir dir;
  qlr::testing::ScopedEnv env;
};

TEST_F(LogTest, LinesCarryLevelAndTargetIntoTheNamedFile) {
  const auto file = dir / "run.log";
  env.set(LOG_FILE_VARIABLE, file.string());
  ASSERT_TRUE(init_logger(nullptr, Level::Info));
  EXPECT_FALSE(init_logger(nullptr));  // once per process
  error("quillora_v2::renderer", "adapter: llvmpipe");
  info("quillora_v2::standalone", "two\nlines");
  debug("quillora_v2::standalone", "not written at Info");
  const std::string text = read_file(file);
  // The raw string holds real line breaks, and regex_match must cover the whole text, so a stray
  // debug line would fail the match.
  const std::regex line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ERROR quillora_v2::renderer: adapter: llvmpipe
\S+ INFO quillora_v2::standalone: two
lines
)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogTest, LevelsFilterAndOffSwitchesLoggingOff) {
  ASSERT_TRUE(init_logger(nullptr, Level::Warn));
  EXPECT_TRUE(enabled(Level::Error));
  EXPECT_TRUE(enabled(Level::Warn));
  EXPECT_FALSE(enabled(Level::Info));
  set_max_level(Level::Off);
  EXPECT_FALSE(enabled(Level::Error));
  EXPECT_FALSE(enabled(Level::Off));
}

TEST_F(LogTest, ALinkInPlaceOfTheFileIsNotFollowed) {
  const auto target = dir / "elsewhere.txt";
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, dir / "run.log");
  env.set(LOG_FILE_VARIABLE, (dir / "run.log").string());
  ASSERT_TRUE(init_logger(nullptr));
  error("t", "must not land in the link's target");
  EXPECT_EQ(read_file(target), "keep");
}

// A log file that is not the user's own regular file is never waited for (a FIFO would hold the start
// until a reader came) and never read; the lines then go to standard error. A 2 GB log is appended to.
TEST_F(LogTest, EdgeFilesInPlaceOfTheLogNeitherBlockNorGetRead) {
  for (const qlr::testing::HostileFile& f : qlr::testing::hostile_edge_files()) {
    SCOPED_TRACE(f.name);
    qlr::testing::TempDir place;
    const auto file = place / "run.log";
    qlr::testing::make_hostile_file(file, f.kind);
    env.set(LOG_FILE_VARIABLE, file.string());
    EXPECT_TRUE(qlr::testing::finishes_in_child([] {
      if (!init_logger(nullptr)) return false;
      error("t", "edge");
      return true;
    }));
    if (f.kind == qlr::testing::HostileKind::kSparse2G) {
      // The sparse 2^31 bytes stay, and one line is added: 24 bytes of timestamp plus 15 of "
      // ERROR t: edge\n", 39 in total.
      EXPECT_EQ(std::filesystem::file_size(file),
                (std::uintmax_t{2} << 30) + std::string(" ERROR t: edge\n").size() + 24);
    }
  }
}

// Prints to standard error because that is what EXPECT_DEATH matches; just the file name is kept,
// so the pattern does not depend on the build directory.
void hook_to_stderr(const PanicInfo& p) {
  std::fprintf(stderr, "hook thread=%s message=%s at=%s:%u\n", p.thread.c_str(), p.message.c_str(),
               std::filesystem::path(p.file).filename().c_str(), p.line);
}

TEST_F(LogTest, PanicsReachTheHookWithThreadMessageAndPlace) {
  EXPECT_DEATH(
      {
        init_logger(hook_to_stderr);
        std::thread([] {
          set_thread_name("qlr2-worker");
          panic("broken invariant");
        }).join();
      },
      "hook thread=qlr2-worker message=broken invariant at=log_test.cpp:[0-9]+");

  // run_guarded turns the exception into a panic with what() as its message. An exception carries
  // no source position, hence <unknown>:0, and this thread was given no name.
  EXPECT_DEATH(
      {
        init_logger(hook_to_stderr);
        std::thread([] { run_guarded([] { throw std::runtime_error("from a worker"); }); }).join();
      },
      "hook thread=unnamed message=from a worker at=<unknown>:0");

  // An int has no what(), so the fixed placeholder text stands in for the message.
  EXPECT_DEATH(
      {
        init_logger(hook_to_stderr);
        run_guarded([] { throw 42; });
      },
      std::string("message=") + NON_TEXT_PAYLOAD);

  EXPECT_DEATH(
      {
        init_logger(hook_to_stderr);
        install_terminate_handler();
        std::terminate();
      },
      "message=terminate called without an active exception");
}

TEST_F(LogTest, WithoutAHookAPanicIsReportedOnStandardError) {
  EXPECT_DEATH(panic("no hook"), "thread 'unnamed' panicked at 'no hook': .*log_test.cpp:[0-9]+");
}

}  // namespace
}  // namespace qlr::fw::log
