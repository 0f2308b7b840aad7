#include "core_standalone/panic_log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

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

}  // namespace
}  // namespace qlr::core
