#include "core_standalone/panic_log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "files/hostile_files.hpp"
#include "files/temp_env.hpp"

namespace qlr::core {
namespace {

using qlr::testing::read_file;

/// Ends the process through the panic path: the test-only fatal trigger.
[[noreturn]] void trigger_panic(const char* message) {
  init_logging();
  fw::log::set_thread_name("qlr2-test");
  fw::log::panic(message);
}

class PanicLogTest : public ::testing::Test {
 protected:
  void SetUp() override { env.unset(fw::log::LOG_FILE_VARIABLE); }
  qlr::testing::TempDir dir;
  qlr::testing::ScopedEnv env;
};

TEST_F(PanicLogTest, EachPanicAppendsOneRecordWithItsBacktrace) {
  env.set("LOCALAPPDATA", dir.path().string());
  const auto file = dir / "Orvendel" / "Logs" / "test_standalone_core-panic.log";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "earlier run\n";

  EXPECT_DEATH(trigger_panic("first broken invariant"),
               "thread 'qlr2-test' panicked at 'first broken invariant'");
  EXPECT_DEATH(trigger_panic("second"),
               "ERROR panic: thread 'qlr2-test' panicked at 'second': .*panic_log_test.cpp:");

  const std::string text = read_file(file);
  const std::regex record(
      R"(earlier run
==== panic \(\d+\) thread 'qlr2-test' at \S+panic_log_test.cpp:\d+ ====
first broken invariant
(  \d+: .*\n(        at .*\n)?)+
==== panic \(\d+\) thread 'qlr2-test' at \S+panic_log_test.cpp:\d+ ====
second
(  \d+: .*\n(        at .*\n)?)+
)");
  EXPECT_TRUE(std::regex_match(text, record)) << text;
  EXPECT_NE(text.find("trigger_panic"), std::string::npos) << "the backtrace names our frames";
}

TEST_F(PanicLogTest, WithoutLocalDataTheTemporaryFolderTakesTheFile) {
  env.unset("LOCALAPPDATA").unset("XDG_STATE_HOME").unset("HOME").set("TMPDIR", dir.path().string());
  const auto path = panic_log_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir / "Orvendel" / "Logs" / "test_standalone_core-panic.log");
}

TEST_F(PanicLogTest, AFileWhereTheFolderShouldBeLosesOnlyTheFileRecord) {
  env.set("LOCALAPPDATA", dir.path().string());
  std::filesystem::create_directories(dir / "Orvendel");
  std::ofstream(dir / "Orvendel" / "Logs") << "not a folder";
  EXPECT_FALSE(panic_log_path());
  EXPECT_DEATH(trigger_panic("still logged"), "ERROR panic: thread 'qlr2-test' panicked at 'still logged'");
  EXPECT_EQ(read_file(dir / "Orvendel" / "Logs"), "not a folder");
}

fw::log::PanicInfo test_panic(const char* message) {
  return fw::log::PanicInfo{"qlr2-test", message, "x.cpp", 7};
}

// A panic turns into a report and the end of the process, never into a hang: a FIFO, a link, a huge
// file, a file of mode 000 or a folder in the panic file's place is not waited for, read or followed.
TEST_F(PanicLogTest, EdgeFilesInPlaceOfThePanicFileNeverHoldThePanic) {
  env.set("LOCALAPPDATA", dir.path().string());
  const auto path = panic_log_path();
  ASSERT_TRUE(path);
  for (const qlr::testing::HostileFile& f : qlr::testing::hostile_edge_files()) {
    SCOPED_TRACE(f.name);
    qlr::testing::make_hostile_file(*path, f.kind);
    EXPECT_TRUE(qlr::testing::finishes_in_child([] {
      write_panic_log(test_panic("edge"));
      return true;
    }));
    if (f.kind == qlr::testing::HostileKind::kSparse2G) {
      EXPECT_GT(std::filesystem::file_size(*path), std::uintmax_t{2} << 30)
          << "a regular file is appended to";
    }
    std::error_code ignored;
    std::filesystem::permissions(*path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(*path, ignored);
    std::filesystem::remove(path->parent_path() / (".fifo-of-" + path->filename().string()), ignored);
  }
}

// A thread stuck writing a log line (standard error is a pipe nobody reads) holds the logger's lock;
// a panic on another thread still writes its file record and goes on.
TEST_F(PanicLogTest, APanicDoesNotWaitForAStuckLogger) {
  env.set("LOCALAPPDATA", dir.path().string());
  const auto path = panic_log_path();
  ASSERT_TRUE(path);
  EXPECT_TRUE(qlr::testing::finishes_in_child([] {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return false;
    const int flags = ::fcntl(pipe_ends[1], F_GETFL);
    ::fcntl(pipe_ends[1], F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (::write(pipe_ends[1], block.data(), block.size()) > 0) {
    }
    ::fcntl(pipe_ends[1], F_SETFL, flags);
    ::dup2(pipe_ends[1], STDERR_FILENO);
    fw::log::reset_for_tests();
    init_logging();
    std::thread([] { fw::log::error("t", "stuck for ever"); }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the writer holds the lock by now
    write_panic_log(test_panic("not stuck"));
    return true;
  }));
  EXPECT_NE(read_file(*path).find("not stuck"), std::string::npos);
}

}  // namespace
}  // namespace qlr::core
