// The canvas's render thread when the system has no thread to give it.

#include <gtest/gtest.h>

#include "fail_calls/fail_calls.hpp"
#include "gui/canvas/canvas_pace.hpp"

namespace qlr::canvas {
namespace {

// Without a thread the worker is still made, and the frame it is handed is rendered by the next take.
TEST(CanvasWorker, WithoutAThreadRendersTheStartedFrameAtTheNextTake) {
  test::fail_next(test::FailingCall::kThreadStart);
  CanvasWorker worker(nullptr);
  EXPECT_TRUE(test::failed());
  test::fail_next(test::FailingCall::kNone);
  bool finished = false;
  worker.take(finished);
  EXPECT_FALSE(finished);
  ASSERT_TRUE(worker.start(CanvasFrameInputs{}));
  EXPECT_TRUE(worker.busy());
  worker.take(finished);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(worker.busy());
}

}  // namespace
}  // namespace qlr::canvas
