// The packages' background job: a body that throws ends its run, never the process, and the job
// starts again afterwards.

#include "packages/background_job.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <thread>

namespace qlr::packages {
namespace {

// Polls every 2 ms and gives up after 60 seconds, so a job that never finishes fails the caller's
// assertion instead of hanging the test run. The last call to running() decides the result, not
// the clock.
bool ends(const BackgroundJob& job) {
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       job.running() && std::chrono::steady_clock::now() < give_up;)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return !job.running();
}

TEST(BackgroundJob, ABodyThatThrowsEndsItsRunAndTheNextStartRuns) {
  const struct {
    const char* what;
    void (*body)();
  } cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }},
      {"a listing that failed", [] {
         throw std::filesystem::filesystem_error("listing", std::make_error_code(std::errc::io_error));
       }},
      {"anything else", [] { throw 7; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BackgroundJob job;
    ASSERT_TRUE(job.start([&](const std::atomic<bool>&) { c.body(); }));
    ASSERT_TRUE(ends(job));
    std::atomic<bool> ran{false};
    // The same object is started again, so a throw that left it marked as running would show here.
    // Waiting for this run also keeps ran alive while the body writes to it by reference.
    ASSERT_TRUE(job.start([&](const std::atomic<bool>&) { ran = true; }));
    ASSERT_TRUE(ends(job));
    EXPECT_TRUE(ran);
  }
}

}  // namespace
}  // namespace qlr::packages
