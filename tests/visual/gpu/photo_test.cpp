// Photos and simulation captures: on the fake device (what is copied, released and put back) and on
// the machine's OpenGL at small sizes (a captured surface replayed at twice the size is the live one).

#include "visual/gpu/photo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "visual/gpu/gpu_fixtures.hpp"

namespace qlr::visual {
namespace {

using test::fake_factory;

// A slot on the recording device that already has its renderer and three drawn frames. The
// creation lambda keeps `this` so it can log every requested size, which includes the private
// renderer of a photo. Copying or moving a FakeSlot would leave that lambda pointing at the old
// object.
struct FakeSlot {
  std::shared_ptr<FakeGpuControl> gpu = std::make_shared<FakeGpuControl>();
  std::vector<std::uint32_t> sizes_made;
  GpuRendererSlot slot{[] { return std::chrono::steady_clock::now(); },
                       [this](std::uint32_t size) {
                         sizes_made.push_back(size);
                         return fake_factory(gpu)(size);
                       }};
  FakeSlot() {
    ensure_gpu_renderer(slot, 512);
    for (int i = 0; i < 3; ++i) (void)render_frame_guarded(slot, {}, {}, false, 0, test::plate_record(), {});
  }
};

// Fixes the points, camera and scope arguments, so these tests photograph the plate only and vary
// just size, frame count, capture, record and look.
std::optional<ReadbackPixels> photo(GpuRendererSlot& slot, std::uint32_t size, std::uint32_t frames,
                                    const std::optional<SimCapture>& capture, const FieldUniforms& field,
                                    const VisualSettings& look = {}) {
  return render_photo(slot, size, frames, capture, {}, {}, false, 0, field, look);
}

TEST(SimCapture, CopiesEveryPlaneAndBufferAndReleasesItsBuffers) {
  FakeSlot f;
  // Values unlike those of the other frames, so the state comparisons below cannot pass on
  // defaults.
  f.slot.frame_index = 77;
  f.slot.sand_seeded = true;
  f.slot.prev_rotation = std::pair{0.5f, 0.25f};
  // Compared twice: with the copy inside the capture, and with the slot afterwards, since a
  // capture must read the state without moving it.
  const SlotSimState before = sim_state_of(f.slot);
  // Drops the lines of construction and of the three frames, so the counts below belong to the
  // capture alone.
  f.gpu->journal.clear();
  std::optional<SimCapture> c = capture_sim_state(f.slot);
  ASSERT_TRUE(c);
  for (const auto& plane : c->liquid) EXPECT_EQ(plane.size(), LIQUID_PLANE_BYTES);
  for (const auto& plane : c->sh_pattern) EXPECT_EQ(plane.size(), PATTERN_PLANE_BYTES);
  EXPECT_EQ(c->caustic_history.size(), CAUSTIC_HISTORY_BYTES);
  EXPECT_EQ(c->particles.size(), PARTICLES_BYTES);
  EXPECT_EQ(c->state, before);
  EXPECT_EQ(sim_state_of(f.slot), before);
  EXPECT_EQ(f.gpu->lines("copy Liquid tex").size(), 3u);
  EXPECT_EQ(f.gpu->lines("copy SH pattern tex").size(), 2u);
  // Seven buffers: three liquid planes, two pattern planes, the caustic history and the particles.
  EXPECT_EQ(f.gpu->lines("release Sim capture").size(), 7u);

  // A failed map and a device that never delivers: nothing, and still every buffer released.
  struct Case {
    // How the fake device answers map requests, paired with the exact standard error expected from
    // it.
    FakeMaps maps;
    const char* message;
  };
  for (const Case k : {Case{FakeMaps::Fail, "Sim capture: GPU readback failed\n"},
                       Case{FakeMaps::Never, "Sim capture: 0/7 readbacks completed\n"}}) {
    f.gpu->maps = k.maps;
    f.gpu->journal.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(capture_sim_state(f.slot));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), k.message);
    // The buffers are released on the failing paths too; otherwise each failed capture would leak
    // seven of them.
    EXPECT_EQ(f.gpu->lines("release Sim capture").size(), 7u);
  }

  // Never passed to ensure_gpu_renderer, so it has no renderer to read from and the capture has to
  // return nothing.
  GpuRendererSlot down;
  EXPECT_FALSE(capture_sim_state(down));
}

TEST(Photo, SlotIsPutBackButForTheGuardsRecords) {
  FakeSlot f;
  f.slot.frame_index = 9;
  f.slot.liquid_step_acc = 0.125f;
  f.slot.sand_seeded = true;
  // A plain pointer for comparing identity only; the slot keeps ownership. The photo draws with
  // another renderer, and this very object must be in place afterwards.
  const GpuRenderer* live = f.slot.renderer.get();
  const SlotSimState sim = sim_state_of(f.slot);
  const auto staging = f.slot.next_staging, seq = f.slot.submit_seq, generation = f.slot.readback_generation;
  const std::optional<ReadbackPixels> last = f.slot.last_pixels;
  // Guards the dereference of `last` at the end, where its bytes are compared with the slot's.
  ASSERT_TRUE(last);

  std::optional<SimCapture> capture = capture_sim_state(f.slot);
  ASSERT_TRUE(capture);
  // The slot itself holds 9, so a photo that left its own state behind would fail the comparison
  // with `sim`.
  capture->state.frame_index = 500;  // what the photo shades with
  f.gpu->journal.clear();
  const std::optional<ReadbackPixels> img = photo(f.slot, 16, 0, capture, test::plate_record());
  ASSERT_TRUE(img);
  EXPECT_EQ(f.sizes_made.back(), 64u);  // size 16 is raised to 64
  // 64 pixels of 4 bytes each make rows of 256 bytes.
  EXPECT_EQ(img->bytes_per_row, 256u);
  EXPECT_EQ(f.gpu->lines("copy Output").size(), 1u);  // frames 0 still draws one
  // The captured planes and particles are uploaded into the photo's renderer: three liquid, two
  // pattern and one particle write.
  EXPECT_EQ(f.gpu->lines("write Liquid tex").size(), 3u);
  EXPECT_EQ(f.gpu->lines("write SH pattern tex").size(), 2u);
  EXPECT_EQ(f.gpu->lines("write Particles").size(), 1u);
  EXPECT_TRUE(f.gpu->lines("compute Sand update").empty());  // frozen

  EXPECT_EQ(f.slot.renderer.get(), live);
  EXPECT_EQ(sim_state_of(f.slot), sim);
  EXPECT_EQ(f.slot.next_staging, staging);
  EXPECT_EQ(f.slot.submit_seq, seq);
  EXPECT_EQ(f.slot.readback_generation, generation);
  // Both flags have to be off again: left on, every later live frame would wait for its own image
  // or stop moving the simulation.
  EXPECT_FALSE(f.slot.sync_readback);
  EXPECT_FALSE(f.slot.sim_frozen);
  ASSERT_TRUE(f.slot.last_pixels);
  EXPECT_EQ(f.slot.last_pixels->bytes, last->bytes);
  // The live slot renders on as before.
  EXPECT_TRUE(render_frame_guarded(f.slot, {}, {}, false, 0, test::plate_record(), {}));
}

TEST(Photo, DownSlotAndFailedRendererGiveNothing) {
  FakeSlot f;
  // The renderer is still there, so the refusal rests on the flag alone. The unchanged count of
  // sizes shows that no private renderer was even requested.
  f.slot.gpu_down = true;
  const std::size_t made = f.sizes_made.size();
  EXPECT_FALSE(photo(f.slot, 1024, 1, std::nullopt, test::plate_record()));
  EXPECT_EQ(f.sizes_made.size(), made);

  // This slot was never ensured: the photo calls the creation function itself and reports a
  // failure under its own prefix, not the slot's.
  GpuRendererSlot failing([] { return std::chrono::steady_clock::now(); },
                          [](std::uint32_t) -> Result<std::unique_ptr<GpuRenderer>> { return fail("no adapter"); });
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(photo(failing, 1024, 1, std::nullopt, test::plate_record()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Photo render init failed: no adapter\n");
  // A throwing creation must be caught inside the photo; an exception getting out would fail the
  // test instead of giving an empty result.
  GpuRendererSlot panicking([] { return std::chrono::steady_clock::now(); },
                            [](std::uint32_t) -> Result<std::unique_ptr<GpuRenderer>> { throw std::runtime_error("x"); });
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(photo(panicking, 1024, 1, std::nullopt, test::plate_record()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Photo render init panicked\n");
}

// ---- on the machine's OpenGL -------------------------------------------------------------------

/// Mean absolute difference of the colour channels of a 2N photo, halved, and an N image.
double halved_difference(const ReadbackPixels& big, const ReadbackPixels& small, std::uint32_t n) {
  // Alpha is left out. Rows are addressed through each image's own bytes_per_row, so the two may
  // differ in row length. `big` must hold at least 2n by 2n pixels.
  double sum = 0.0;
  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t x = 0; x < n; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Sums the 2x2 block that covers one small pixel: for x = 3, y = 0 these are columns 6 and
        // 7 of rows 0 and 1. The division by 4 below makes it a mean.
        double v = 0.0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) v += big.bytes[(2 * y + dy) * big.bytes_per_row + (2 * x + dx) * 4 + c];
        sum += std::abs(v / 4.0 - small.bytes[y * small.bytes_per_row + x * 4 + c]);
      }
    }
  }
  // Three channels per pixel; the result is in byte steps, from 0 for equal images to 255.
  return sum / (3.0 * n * n);
}

/// A plate driven in one mode: sand gathers on its nodal lines, a liquid grows its pattern.
FieldUniforms driven(bool liquid) {
  // The base record is the sand case; the liquid case overwrites its shape, substance and wave
  // values.
  FieldUniforms f = test::chladni_record(3.0f, 2.0f, 0.8f);
  if (liquid) {
    f.shape = SHAPE_CIRCLE;
    f.substance = 1;
    f.drive_gain = 0.05f;
    f.wave_speed2 = 0.3f;
    f.damping = 0.02f;
    f.sh_arg = 40.0f;
    f.sh_amp = 0.3f;
    f.light_tint = {1.0f, 1.0f, 1.0f, 1.0f};
  }
  return f;
}

TEST(GlPhoto, Size16GivesA64PixelImage) {
  auto slot = test::gl_slot(64);
  REQUIRE_GL(slot);
  const std::optional<ReadbackPixels> img = photo(*slot, 16, 1, std::nullopt, test::plate_record());
  ASSERT_TRUE(img);
  EXPECT_EQ(img->bytes_per_row, 256u);
  // 16384 bytes: 64 rows of 256 with nothing after the last.
  EXPECT_EQ(img->bytes.size(), 256u * 64u);
}

TEST(GlPhoto, CapturedSimulationReplayedAtTwiceTheSizeIsTheLiveOne) {
  constexpr std::uint32_t N = 128;
  for (const bool liquid : {true, false}) {
    SCOPED_TRACE(liquid ? "liquid" : "sand");
    auto slot = test::gl_slot(N);
    REQUIRE_GL(slot);
    // Makes each call return the image of the frame it has just drawn. Otherwise `live` could lag
    // behind the simulation state captured after the loop.
    slot->sync_readback = true;
    FieldUniforms f = driven(liquid);
    VisualSettings look;
    std::optional<ReadbackPixels> live;
    for (int i = 0; i < 90; ++i) {
      // Sixty frames a second from 0 to 89/60, about 1.48 s. `f` keeps the last time, so the
      // photos below shade the same instant as `live`.
      f.time = static_cast<float>(i) / 60.0f;
      live = render_frame_guarded(*slot, {}, {}, false, 0, f, look);
      ASSERT_TRUE(live);
    }
    const std::optional<SimCapture> capture = capture_sim_state(*slot);
    ASSERT_TRUE(capture);
    const std::optional<ReadbackPixels> with = photo(*slot, 2 * N, 1, capture, f, look);
    // The control: the same record and look without the captured state. It can follow the first
    // photo because a photo puts the slot back as it was.
    const std::optional<ReadbackPixels> without = photo(*slot, 2 * N, 1, std::nullopt, f, look);
    ASSERT_TRUE(with);
    ASSERT_TRUE(without);
    const double same = halved_difference(*with, *live, N);
    const double other = halved_difference(*without, *live, N);
    EXPECT_LT(same, 6.0);  // grains are splatted at the photo's own scale
    // Relative to the match, so it scales with it: a `same` of 2 asks for more than 6 here.
    // Without it, a scene that barely depends on the simulation would pass.
    EXPECT_GT(other, 3.0 * same);
  }
}

}  // namespace
}  // namespace qlr::visual
