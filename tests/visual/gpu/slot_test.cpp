// The renderer slot on the recording device and a hand-moved clock: creation, backoff, the panic
// guard, the read-back watchdog, back-pressure and the staging rotation.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "gpu_fixtures.hpp"

namespace qlr::visual {
namespace {

using test::FakeClock;
using test::plate_record;

using test::NO_CAMERA;
using test::NO_POINTS;

/// A slot on the fake device whose creations succeed, fail with an error or throw, as the test says.
struct SlotFixture : ::testing::Test {
  // Looked up at each creation, so a test can change the outcome between two attempts on the same
  // slot.
  enum class Make { Renderer, Error, Panic };

  FakeClock clock;
  std::shared_ptr<FakeGpuControl> gpu = std::make_shared<FakeGpuControl>();
  Make make = Make::Renderer;
  // Counted before the outcome is decided, so failed and throwing creations are included.
  int attempts = 0;
  std::uint32_t size = 64;
  GpuRendererSlot slot{clock.fn(), [this](std::uint32_t n) -> Result<std::unique_ptr<GpuRenderer>> {
                         ++attempts;
                         if (make == Make::Error) return fail("no suitable GPU adapter found");
                         if (make == Make::Panic) throw std::runtime_error("driver exploded");
                         // Each new device shares the one control, so the journal and the fault
                         // switches carry on across a recovery.
                         return build_gpu_renderer(std::make_unique<FakeGpuDevice>(gpu), n);
                       }};

  /// ensure + one guarded frame; the standard error of both.
  std::string step(std::optional<ReadbackPixels>* image = nullptr) {
    ::testing::internal::CaptureStderr();
    ensure_gpu_renderer(slot, size);
    // Runs even when the creation has just failed, so a step without a renderer also exercises the
    // guard's refusal.
    auto result = render_frame_guarded(slot, NO_POINTS, NO_CAMERA, false, 0, plate_record(), VisualSettings{});
    if (image) *image = std::move(result);
    return ::testing::internal::GetCapturedStderr();
  }

  // Creation without a frame, for tests that need the creation's messages alone or must not have
  // an image arrive.
  std::string ensure() {
    ::testing::internal::CaptureStderr();
    ensure_gpu_renderer(slot, size);
    return ::testing::internal::GetCapturedStderr();
  }

  /// The image number the fake wrote into the returned staging copy.
  static std::uint64_t image_number(const ReadbackPixels& p) {
    std::uint64_t n = 0;
    // Copied out rather than read through a cast pointer, since the byte buffer promises no
    // alignment for a 64-bit number.
    std::memcpy(&n, p.bytes.data(), sizeof n);
    return n;
  }
};

TEST(SharedSlot, ItsFactsAreItsRenderersAndNoneWithoutOne) {
  FakeClock clock;
  auto gpu = std::make_shared<FakeGpuControl>();
  gpu->info = GpuInfo{"Editor GPU", 8192, false};
  SharedRendererSlot shared;
  shared.slot = GpuRendererSlot(clock.fn(), test::fake_factory(gpu));
  EXPECT_FALSE(renderer_gpu_info(shared)) << "no renderer yet";
  ensure_gpu_renderer(shared.slot, 64);
  ASSERT_TRUE(shared.slot.renderer);
  // A photo's or a bounce's private renderer on another adapter says nothing of the editor's.
  auto other = std::make_shared<FakeGpuControl>();
  other->info = GpuInfo{"Other GPU", 2048, true};
  // Kept alive through the checks, so a lookup that took the facts of the latest renderer instead
  // of the slot's own would be caught.
  Result<std::unique_ptr<GpuRenderer>> photo = test::fake_factory(other)(64);
  ASSERT_TRUE(photo);
  std::optional<GpuInfo> facts = renderer_gpu_info(shared);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->adapter_name, "Editor GPU");
  EXPECT_EQ(facts->max_texture_side, 8192u);
  EXPECT_FALSE(facts->integrated);
  shared.slot.renderer.reset();
  EXPECT_FALSE(renderer_gpu_info(shared)) << "the renderer is gone";
}

TEST_F(SlotFixture, FreshSlotCreatesAtOnceAndReturnsItsFirstImage) {
  std::optional<ReadbackPixels> image;
  step(&image);
  EXPECT_EQ(attempts, 1);
  ASSERT_TRUE(image);
  // The very first step already returns an image, its own, because the first frame waits for its
  // read-back.
  EXPECT_EQ(image_number(*image), 0u);
  EXPECT_EQ(slot.readback_generation, 0u);
  EXPECT_EQ(image->bytes_per_row, 256u);
  EXPECT_EQ(image->bytes.size(), 256u * 64u);
}

TEST_F(SlotFixture, BackoffWaitsTwoFourEightThenFifteenSeconds) {
  make = Make::Error;
  EXPECT_NE(ensure().find("GpuRenderer init failed: no suitable GPU adapter found\n"), std::string::npos);
  // A creation that returns an error only starts the backoff; a throwing one also sets this flag.
  EXPECT_FALSE(slot.gpu_down);
  // Each row: seconds since the previous failure when the call comes, and whether it retries.
  struct Row {
    double after;
    bool retries;
    std::uint32_t recovery;
  };
  // Consecutive rows add up to each wait: 1.999 + 0.001 = 2, then 4, 8 and 15. Doubling again
  // would give 16, so the limit of 15 applies, and it still holds on the last row.
  const Row rows[] = {{1.999, false, 0}, {0.001, true, 1}, {3.999, false, 0}, {0.001, true, 2},
                      {7.9, false, 0},   {0.1, true, 3},   {14.9, false, 0},  {0.1, true, 4},
                      {15.0, true, 5}};
  for (const Row& r : rows) {
    clock.advance(r.after);
    const int before = attempts;
    const std::string err = ensure();
    EXPECT_EQ(attempts - before, r.retries ? 1 : 0) << err;
    if (r.retries) {
      EXPECT_NE(err.find("GpuRenderer: recupero #" + std::to_string(r.recovery) +
                         " \u2014 re-init dopo device perso/init fallito\n"),
                std::string::npos)
          << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

TEST_F(SlotFixture, TheTimeUntilTheNextRetryFollowsTheBackoff) {
  EXPECT_FALSE(seconds_until_retry(slot)) << "not tried yet";
  make = Make::Error;
  ensure();
  ASSERT_TRUE(seconds_until_retry(slot));
  EXPECT_NEAR(*seconds_until_retry(slot), 2.0f, 1e-4f);
  clock.advance(0.5);
  EXPECT_NEAR(*seconds_until_retry(slot), 1.5f, 1e-4f);
  clock.advance(1.5);
  // Exactly at the deadline the answer is zero, not empty: empty means that no retry is pending,
  // either because none was tried or because the renderer is up.
  EXPECT_EQ(*seconds_until_retry(slot), 0.0f);
  clock.advance(1.0);
  EXPECT_EQ(*seconds_until_retry(slot), 0.0f) << "overdue";
  ensure();  // the first retry fails again: four seconds now
  EXPECT_NEAR(*seconds_until_retry(slot), 4.0f, 1e-4f);
  make = Make::Renderer;
  clock.advance(4.0);
  ensure();
  EXPECT_FALSE(seconds_until_retry(slot)) << "up again";
}

TEST_F(SlotFixture, AnImageAfterRecoveryResetsTheBackoff) {
  make = Make::Panic;
  EXPECT_NE(ensure().find("GpuRenderer init panicked, disabling GPU (retry con backoff)\n"), std::string::npos);
  EXPECT_TRUE(slot.gpu_down);
  clock.advance(2.0);
  make = Make::Renderer;
  EXPECT_NE(ensure().find("GpuRenderer: recupero #1"), std::string::npos);
  ASSERT_TRUE(slot.renderer);
  // Creating a renderer is not enough to forget the failures. The count drops to zero only once an
  // image has come back, so a device that dies before its first image keeps its longer waits.
  EXPECT_EQ(slot.retry_count, 1u);
  step();
  EXPECT_EQ(slot.retry_count, 0u);
  // A frame panic now waits the first step of the backoff again.
  gpu->panic_on = "compute Field pass";
  clock.advance(0.1);
  EXPECT_NE(step().find("GpuRenderer: render_frame panicked \u2014 GPU gi\u00f9, recupero con backoff\n"),
            std::string::npos);
  EXPECT_TRUE(slot.gpu_down);
  EXPECT_FALSE(slot.renderer);
  EXPECT_TRUE(slot.last_pixels) << "the last image stays until the recovery";
  gpu->panic_on.clear();
  const int before = attempts;
  // With the count reset the wait is two seconds, made of 1.9 and 0.1. Without the reset it would
  // be four, and the last step would create nothing.
  clock.advance(1.9);
  step();
  EXPECT_EQ(attempts, before);
  clock.advance(0.1);
  step();
  EXPECT_EQ(attempts, before + 1);
}

TEST_F(SlotFixture, WhileDownFramesAreRefusedWithoutTouchingTheClockStamps) {
  step();
  // The renderer is left in place, so it is the flag alone that turns the frame away.
  slot.gpu_down = true;
  const auto last_frame = slot.last_frame_at;
  const auto last_readback = slot.last_readback_at;
  clock.advance(0.5);
  EXPECT_FALSE(render_frame_guarded(slot, NO_POINTS, NO_CAMERA, false, 0, plate_record(), VisualSettings{}));
  // A refused frame must not look like activity: moving these stamps would disturb the watchdog's
  // reckoning after the recovery.
  EXPECT_EQ(slot.last_frame_at, last_frame);
  EXPECT_EQ(slot.last_readback_at, last_readback);
}

TEST_F(SlotFixture, WatchdogDeclaresTheDeviceDeadAfterFiveSecondsWithoutImages) {
  // Frames every half second; the device stops completing maps after `images` images. The first image
  // of a fresh slot has the initial number 0 and re-arms nothing; the second does.
  struct Case {
    int images;
    double fires_at;  // seconds after the first frame
  };
  // More than five seconds must pass, so at half-second steps the case armed at 0 survives 5.0 and
  // fires at 5.5. With a second image at 0.5 the count starts there and it fires at 6.0.
  for (const Case c : {Case{1, 5.5}, Case{2, 6.0}}) {
    FakeClock local;
    auto control = std::make_shared<FakeGpuControl>();
    GpuRendererSlot s(local.fn(), test::fake_factory(control));
    ensure_gpu_renderer(s, 64);
    double t = 0.0;
    bool fired = false;
    // Forty frames are twenty seconds, so a watchdog that never fires ends the loop and fails the
    // check after it.
    for (int frame = 0; frame < 40 && !fired; ++frame) {
      control->maps = frame < c.images ? FakeMaps::OnPoll : FakeMaps::Never;
      ::testing::internal::CaptureStderr();
      render_frame_guarded(s, NO_POINTS, NO_CAMERA, false, 0, plate_record(), VisualSettings{});
      const std::string err = ::testing::internal::GetCapturedStderr();
      if (s.gpu_down) {
        fired = true;
        EXPECT_NEAR(t, c.fires_at, 1e-6) << c.images;
        // Compared whole, so a panic message beside the watchdog's own would fail too.
        EXPECT_EQ(err, "GpuRenderer: nessun readback da >5 s \u2014 device morto senza panic, passo al recupero\n");
        EXPECT_FALSE(s.renderer);
      }
      local.advance(0.5);
      t += 0.5;
    }
    EXPECT_TRUE(fired) << c.images;
  }
}

TEST_F(SlotFixture, AFirstFrameSlowerThanTheWatchdogStillCountsItsImage) {
  // Every reading of the clock is three seconds after the previous one: the first frame takes six.
  int readings = 0;
  // The clock moves by being read, which places the delay inside the frame itself. An image that
  // arrives must count before the elapsed time is judged, or a slow first frame would be taken for
  // a dead device.
  GpuRendererSlot s(
      [&] {
        ++readings;
        return clock.now + std::chrono::seconds(3 * readings);
      },
      test::fake_factory(gpu));
  ensure_gpu_renderer(s, 64);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(render_frame_guarded(s, NO_POINTS, NO_CAMERA, false, 0, plate_record(), VisualSettings{}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(s.gpu_down);
}

TEST_F(SlotFixture, GapsOfMoreThanASecondReArmTheWatchdog) {
  step();
  gpu->maps = FakeMaps::Never;
  for (int i = 0; i < 30; ++i) {
    // 33 seconds pass without an image, far over the limit, but each gap exceeds one second and
    // counts as a pause in drawing, not as silence from the device.
    clock.advance(1.1);
    step();
  }
  EXPECT_FALSE(slot.gpu_down);
  EXPECT_TRUE(slot.renderer);
}

TEST_F(SlotFixture, StagingBuffersRotateAndBusyOnesAreSkipped) {
  for (int i = 0; i < 4; ++i) step();
  const std::vector<std::string> copies = gpu->lines("copy");
  ASSERT_EQ(copies.size(), 4u);
  EXPECT_EQ(copies[0], "copy Output | Readback staging A | 256");
  EXPECT_EQ(copies[1], "copy Output | Readback staging B | 256");
  EXPECT_EQ(copies[2], "copy Output | Readback staging C | 256");
  // The fourth copy returns to buffer A, whose map has completed by then.
  EXPECT_EQ(copies[3], "copy Output | Readback staging A | 256");
  EXPECT_EQ(slot.submit_seq, 4u);
  // Four submissions over three buffers: 4 mod 3 = 1, so B is next.
  EXPECT_EQ(slot.next_staging, 1u);
}

TEST_F(SlotFixture, ThreeBuffersInFlightReturnTheLastImageWithoutRecording) {
  gpu->maps = FakeMaps::OnWait;  // only the first frame's blocking wait completes a map
  std::optional<ReadbackPixels> image;
  for (int i = 0; i < 3; ++i) step(&image);
  ASSERT_TRUE(image);
  EXPECT_EQ(image_number(*image), 0u);
  // The second and third frames are still waiting in B and C; A was freed by the first frame's
  // wait.
  EXPECT_TRUE(slot.readback_tickets[1] && slot.readback_tickets[2]);
  step();  // buffer A is free again: drawn and copied
  // Taken after A has been filled again, when all three buffers are in flight and the next step
  // has nowhere to copy to.
  const std::size_t lines = gpu->journal.size();
  const float sim_time = slot.sim_time;
  const std::uint32_t frames = slot.frame_index;
  step(&image);
  EXPECT_EQ(gpu->journal.size(), lines) << "nothing is recorded";
  // Simulation time stands still with the drawing; otherwise the world would jump ahead by the
  // frames that were never recorded.
  EXPECT_EQ(slot.sim_time, sim_time);
  EXPECT_EQ(slot.frame_index, frames);
  ASSERT_TRUE(image);
  EXPECT_EQ(image_number(*image), 0u);
}

TEST_F(SlotFixture, SyncReadbackWaitsForItsOwnFrameAtMostEightTimes) {
  slot.sync_readback = true;
  std::optional<ReadbackPixels> image;
  step(&image);
  ASSERT_TRUE(image);
  EXPECT_EQ(slot.readback_generation, 0u);
  step(&image);
  // Without the synchronous flag a frame may return an earlier image; here the second step must
  // give number 1.
  EXPECT_EQ(image_number(*image), 1u) << "the image of exactly this frame";

  gpu->maps = FakeMaps::Never;
  const std::uint64_t waits = gpu->waiting_polls;
  step(&image);
  // The wait is bounded, so a device that never answers costs eight blocking polls and then the
  // previous image is returned, not nothing.
  EXPECT_EQ(gpu->waiting_polls - waits, 8u);
  ASSERT_TRUE(image);
  EXPECT_EQ(image_number(*image), 1u) << "the previous image";
}

TEST_F(SlotFixture, AFailedMapKeepsThePreviousImage) {
  std::optional<ReadbackPixels> image;
  step(&image);
  gpu->maps = FakeMaps::Fail;
  const std::string err = step(&image);
  // The second frame copies into the second buffer, index 1, and the message names that one.
  EXPECT_NE(err.find("GPU readback map failed for staging slot 1"), std::string::npos) << err;
  ASSERT_TRUE(image);
  EXPECT_EQ(image_number(*image), 0u);
}

TEST_F(SlotFixture, ABrokenPipelineFailsTheConstructionNamingIt) {
  gpu->fail_pipeline = "Sand shade pipe";
  const std::string err = ensure();
  EXPECT_EQ(err, "GpuRenderer init failed: Sand shade: broken\n");
  EXPECT_FALSE(slot.renderer);
  // A pipeline that fails to build is an ordinary creation error, so the slot is not marked as
  // down but waits for a retry.
  EXPECT_FALSE(slot.gpu_down);
  EXPECT_TRUE(slot.init_attempted);
}

TEST_F(SlotFixture, RecoveryResetsTheWorldButKeepsTheCounters) {
  for (int i = 0; i < 3; ++i) {
    clock.advance(1.0 / 60);
    step();
  }
  const std::uint64_t seq = slot.submit_seq;
  const float sim_time = slot.sim_time;
  slot.gpu_down = true;
  // Starts the backoff by hand at the present time; with no earlier retries the first wait of two
  // seconds applies, and the clock is moved by just that.
  slot.failed_at = clock.now;
  clock.advance(2.0);
  ensure();
  EXPECT_TRUE(slot.renderer);
  // Everything tied to the old device's textures goes: image, sand, frame index and remembered
  // shape. The new renderer starts with none of their contents.
  EXPECT_FALSE(slot.last_pixels);
  EXPECT_FALSE(slot.sand_seeded);
  EXPECT_EQ(slot.frame_index, 0u);
  EXPECT_EQ(slot.prev_shape, SLOT_NONE);
  // The submission number and simulation time carry on, so neither runs backwards across a
  // recovery.
  EXPECT_EQ(slot.submit_seq, seq);
  EXPECT_EQ(slot.sim_time, sim_time);
}

TEST_F(SlotFixture, ScopeFrameMovesNoSimulation) {
  ensure();
  render_frame_guarded(slot, NO_POINTS, NO_CAMERA, true, 0, plate_record(), VisualSettings{});
  // The scope flag draws the line view only: no compute pass runs, and frame index and simulation
  // time stay at zero, so the plate resumes where it was.
  EXPECT_EQ(gpu->lines("compute").size(), 0u);
  EXPECT_EQ(gpu->lines("pass Lissajous background pass").size(), 1u);
  EXPECT_EQ(slot.frame_index, 0u);
  EXPECT_EQ(slot.sim_time, 0.0f);
}

}  // namespace
}  // namespace qlr::visual
