// The liquid and scope worlds on the machine's OpenGL (Mesa's software rasteriser here), at small
// sizes: exact background pixels, the tube's colour and glow, the caustic deposits of a flat liquid
// read back through the GPU interface, and the liquid's coverage at the vessel wall.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "gpu_fixtures.hpp"
#include "visual/core/shape_sdf.hpp"
#include "visual/gpu/scope_camera.hpp"

namespace qlr::visual {
namespace {

using test::plate_record;

/// An OpenGL slot that waits for each frame's own image.
std::unique_ptr<GpuRendererSlot> synced_gl_slot(std::uint32_t size) {
  auto slot = test::gl_slot(size);
  if (slot) slot->sync_readback = true;
  return slot;
}

const std::uint8_t* pixel(const ReadbackPixels& p, std::uint32_t x, std::uint32_t y) {
  return &p.bytes[static_cast<std::size_t>(y) * p.bytes_per_row + x * 4];
}

/// A straight stroke from (-0.5, y) to (0.5, y) in the z = 0 plane.
ScopePoints stroke(float y) {
  ScopePoints p{};
  for (std::size_t i = 0; i < SCOPE_POINTS; ++i) {
    p[i * 3] = -0.5f + static_cast<float>(i) / (SCOPE_POINTS - 1);
    p[i * 3 + 1] = y;
  }
  return p;
}

struct GlScope : ::testing::Test {
  static constexpr std::uint32_t N = 256;
  std::unique_ptr<GpuRendererSlot> slot = synced_gl_slot(N);
  VisualSettings look;

  void SetUp() override {
    look.lissajous_glow = 0.0f;
    look.lissajous_persistence = 0.0f;
    look.lissajous_thickness = 8.0f;
  }

  std::optional<ReadbackPixels> frame(const ScopePoints& points, std::uint32_t count = 4096) {
    return render_frame_guarded(*slot, points, scope_view_projection(ScopeView{}), true, count, plate_record(), look);
  }
};

constexpr std::uint8_t BACKGROUND[4] = {13, 15, 18, 255};

TEST_F(GlScope, SilenceLeavesTheBackgroundExactlyOffTheIdleDot) {
  REQUIRE_GL(slot);
  for (std::uint32_t count : {0u, 4096u}) {
    const auto image = frame(ScopePoints{}, count);
    ASSERT_TRUE(image);
    std::size_t off = 0;
    for (std::uint32_t y = 0; y < N; ++y) {
      for (std::uint32_t x = 0; x < N; ++x) {
        const float dx = static_cast<float>(x) + 0.5f - N / 2.0f, dy = static_cast<float>(y) + 0.5f - N / 2.0f;
        if (dx * dx + dy * dy < 36.0f) continue;  // the idle dot
        const std::uint8_t* p = pixel(*image, x, y);
        if (std::memcmp(p, BACKGROUND, 4) != 0) ++off;
      }
    }
    EXPECT_EQ(off, 0u) << count;
    // The dot itself: both caps on the origin.
    EXPECT_GT(pixel(*image, N / 2, N / 2)[1], 100) << count;
  }
}

TEST_F(GlScope, TheTubeCentreCarriesTheTraceColour) {
  REQUIRE_GL(slot);
  // Row 127's centre lies at y = 1/256 in device units; the camera maps the plane z = 0 at scale 1
  // times the focal factor over the distance.
  const float y = (1.0f / 256.0f) * 3.0f / 2.4142134f;
  const auto image = frame(stroke(y));
  ASSERT_TRUE(image);
  const std::uint8_t* centre = pixel(*image, N / 2, 127);
  // colour × 0.95 over the background × 0.05; alpha one.
  const float expected[3] = {0.2f * 0.95f + 0.05f * 0.05f, 0.8f * 0.95f + 0.06f * 0.05f, 1.0f * 0.95f + 0.07f * 0.05f};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(centre[c], expected[c] * 255.0f, 2.0f) << c;
  EXPECT_EQ(centre[3], 255);
  // Ten pixels off the stroke the background is untouched.
  EXPECT_EQ(std::memcmp(pixel(*image, N / 2, 117), BACKGROUND, 4), 0);
}

TEST_F(GlScope, GlowLightsOnlyTheSurroundingsOfTheTrace) {
  REQUIRE_GL(slot);
  look.lissajous_glow = 1.0f;
  const auto image = frame(stroke(0.0f));
  ASSERT_TRUE(image);
  const std::uint8_t* near = pixel(*image, N / 2, N / 2 - 8);
  EXPECT_GT(near[1], BACKGROUND[1] + 8);
  EXPECT_GT(near[2], BACKGROUND[2] + 8);
  EXPECT_EQ(near[3], 255);
  for (std::uint32_t x : {2u, N - 3}) EXPECT_EQ(std::memcmp(pixel(*image, x, 3), BACKGROUND, 4), 0) << x;
  EXPECT_EQ(std::memcmp(pixel(*image, N / 2, N - 20), BACKGROUND, 4), 0);
}

TEST_F(GlScope, PersistenceKeepsTheOldStrokeFading) {
  REQUIRE_GL(slot);
  look.lissajous_persistence = 0.9f;
  const float y = (1.0f / 256.0f) * 3.0f / 2.4142134f;
  ASSERT_TRUE(frame(stroke(y)));
  const auto image = frame(stroke(0.5f));  // the stroke moved away
  ASSERT_TRUE(image);
  const std::uint8_t* old = pixel(*image, N / 2, 127);
  // 90 % of the old stroke stays: about 195 x 0.9 + 15 x 0.1 in green, dithered.
  EXPECT_NEAR(old[1], 0.9f * 195.0f + 0.1f * 15.0f, 4.0f);
}

/// A liquid at rest in a circular vessel: no drive, no modes, every laboratory slot zero.
FieldUniforms still_liquid() {
  FieldUniforms f = plate_record(SHAPE_CIRCLE);
  f.substance = 1;
  f.sh_arg = 40.0f;
  f.sh_amp = 0.3f;
  f.fluid_tint = {1.0f, 1.0f, 1.0f, -0.5f};
  f.light_tint = {1.0f, 1.0f, 1.0f, 1.0f};
  f.fx = {1.0f, 1.0f, 1.0f, 0.0f};
  return f;
}

/// The bytes of a buffer or texture of the renderer, copied through the GPU interface.
std::vector<std::uint8_t> read_back(GpuDevice& d, std::uint64_t bytes, const std::function<void(GpuObject)>& copy) {
  DeviceScope scope(d);
  const GpuObject readback = d.create_buffer("Test read-back", bytes, BufferUsage::Readback);
  copy(readback);
  d.submit();
  auto [sender, receiver] = make_map_channel();
  d.map_read(readback, std::move(sender));
  d.poll(true);
  std::vector<std::uint8_t> out;
  d.take_mapped(readback, out);
  return out;
}

TEST(GlLiquid, AHardDrivenSurfaceStaysWithinTheSoftLimitAndWallsAndNeverJams) {
  auto slot = synced_gl_slot(64);
  REQUIRE_GL(slot);
  VisualSettings look;
  FieldUniforms f = still_liquid();
  f.excitation = 1.0f;
  f.drive_gain = 0.6f;  // far beyond the synthesis' 0.017: the soft limit must hold
  f.wave_speed2 = 0.3f;
  f.damping = 0.01f;
  f.sh_eps = 0.6f;
  f.sh_dt = 0.009f;
  f.sh_noise = 0.05f;
  f.mode_a[126] = {1.0f, 1.0f, 1.0f, 1.0f};  // every laboratory correction at full weight
  f.mode_b[126] = {0.0f, 1.0f, 1.0f, 0.0f};
  for (int i = 0; i < 40; ++i) {
    f.time = static_cast<float>(i) / 60.0f;
    ASSERT_TRUE(render_frame_guarded(*slot, {}, {}, false, 0, f, look));
  }
  GpuRenderer& r = *slot->renderer;
  float largest = 0.0f;
  std::size_t outside_moved = 0, jammed = 0, not_finite = 0;
  for (GpuObject texture : r.liquid_textures) {
    const auto bytes = read_back(*r.device, 8ull * SIM_SIDE * SIM_SIDE,
                                 [&](GpuObject b) { r.device->copy_texture_to_buffer(texture, b, 8 * SIM_SIDE); });
    ASSERT_EQ(bytes.size(), 8ull * SIM_SIDE * SIM_SIDE);
    std::vector<float> texels(2ull * SIM_SIDE * SIM_SIDE);
    std::memcpy(texels.data(), bytes.data(), bytes.size());
    for (std::uint32_t y = 0; y < SIM_SIDE; ++y) {
      for (std::uint32_t x = 0; x < SIM_SIDE; ++x) {
        const float h = texels[(static_cast<std::size_t>(y) * SIM_SIDE + x) * 2];
        const float g = texels[(static_cast<std::size_t>(y) * SIM_SIDE + x) * 2 + 1];
        not_finite += !std::isfinite(h);
        largest = std::max(largest, std::fabs(h));
        jammed += g != 0.0f;
        const float px = 2.0f * (x + 0.5f) / SIM_SIDE - 1.0f, py = 2.0f * (y + 0.5f) / SIM_SIDE - 1.0f;
        if (shape_sdf(px, py, SHAPE_CIRCLE, 1.0f) > 1e-5f) outside_moved += h != 0.0f;
      }
    }
  }
  EXPECT_EQ(not_finite, 0u);
  EXPECT_GT(largest, 0.3f) << "the drive should have raised waves";
  EXPECT_LE(largest, 1.1f);
  EXPECT_EQ(jammed, 0u) << "a Newtonian liquid never jams";
  EXPECT_EQ(outside_moved, 0u);
}

TEST(GlLiquid, AFlatSurfaceDepositsOneUnitPerInsideTexel) {
  auto slot = synced_gl_slot(64);
  REQUIRE_GL(slot);
  VisualSettings look;
  FieldUniforms f = still_liquid();
  for (int i = 0; i < 3; ++i) {
    f.time = static_cast<float>(i) / 60.0f;
    ASSERT_TRUE(render_frame_guarded(*slot, {}, {}, false, 0, f, look));
  }
  GpuRenderer& r = *slot->renderer;
  constexpr std::uint64_t BYTES = 3ull * SIM_SIDE * SIM_SIDE * 4;
  const auto bytes =
      read_back(*r.device, BYTES, [&](GpuObject b) { r.device->copy_buffer(r.caustic_accumulation, b, BYTES); });
  ASSERT_EQ(bytes.size(), BYTES);
  std::vector<std::uint32_t> counters(BYTES / 4);
  std::memcpy(counters.data(), bytes.data(), BYTES);
  std::size_t inside = 0, wrong = 0;
  for (std::uint32_t y = 0; y < SIM_SIDE; ++y) {
    for (std::uint32_t x = 0; x < SIM_SIDE; ++x) {
      const float px = 2.0f * (x + 0.5f) / SIM_SIDE - 1.0f, py = 2.0f * (y + 0.5f) / SIM_SIDE - 1.0f;
      const float sd = shape_sdf(px, py, SHAPE_CIRCLE, 1.0f);
      if (std::fabs(sd) < 1e-5f) continue;  // rounding may put a rim texel on either side
      const std::uint32_t want = sd <= 0.0f ? 4096u : 0u;
      inside += sd <= 0.0f;
      const std::size_t i = static_cast<std::size_t>(y) * SIM_SIDE + x;
      wrong += counters[i] != want || counters[SIM_SIDE * SIM_SIDE + i] != 0 || counters[2 * SIM_SIDE * SIM_SIDE + i] != 0;
    }
  }
  EXPECT_GT(inside, 180000u);  // pi (0.95 x 256)^2
  EXPECT_EQ(wrong, 0u);
}

TEST(GlLiquid, TheHistoryOfAFlatSurfaceIsUnitIrradianceUnderEveryOptics) {
  struct Case {
    std::uint32_t optics, quality;
    float photo, inside;
  };
  // With the photographic double exposure each texel also receives 0.55 of the opposite phase.
  const Case cases[] = {{0, 0, 0.0f, 1.0f}, {1, 0, 0.0f, 1.0f}, {2, 0, 0.0f, 1.0f}, {3, 0, 0.0f, 1.0f},
                        {2, 2, 0.0f, 1.0f}, {0, 0, 1.0f, 6349.0f / 4096.0f}};
  for (const Case& c : cases) {
    auto slot = synced_gl_slot(64);
    REQUIRE_GL(slot);
    VisualSettings look;
    FieldUniforms f = still_liquid();
    f.sh_flags = static_cast<float>((c.optics << SH_FLAGS_OPTICS_SHIFT) | (c.quality << SH_FLAGS_QUALITY_SHIFT));
    f.fx[3] = c.photo;
    f.mode_a[127][1] = 0.9f;  // long-exposure persistence
    for (int i = 0; i < 2; ++i) {
      f.time = static_cast<float>(i) / 60.0f;
      ASSERT_TRUE(render_frame_guarded(*slot, {}, {}, false, 0, f, look));
    }
    GpuRenderer& r = *slot->renderer;
    constexpr std::uint64_t BYTES = 3ull * SIM_SIDE * SIM_SIDE * 4;
    const auto bytes = read_back(*r.device, BYTES, [&](GpuObject b) { r.device->copy_buffer(r.caustic_history, b, BYTES); });
    ASSERT_EQ(bytes.size(), BYTES);
    std::vector<float> history(BYTES / 4);
    std::memcpy(history.data(), bytes.data(), BYTES);
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < SIM_SIDE; ++y) {
      for (std::uint32_t x = 0; x < SIM_SIDE; ++x) {
        const float px = 2.0f * (x + 0.5f) / SIM_SIDE - 1.0f, py = 2.0f * (y + 0.5f) / SIM_SIDE - 1.0f;
        const float sd = shape_sdf(px, py, SHAPE_CIRCLE, 1.0f);
        // Away from the wall by more than the widest kernel reaches (its corner, 3√2 texels = 0.0166).
        const float want = sd < -0.02f ? c.inside : sd > 0.02f ? 0.0f : -1.0f;
        if (want < 0.0f) continue;
        for (std::size_t plane = 0; plane < 3; ++plane) {
          const float v = history[plane * SIM_SIDE * SIM_SIDE + static_cast<std::size_t>(y) * SIM_SIDE + x];
          wrong += std::fabs(v - want) > 1e-5f;
        }
      }
    }
    EXPECT_EQ(wrong, 0u) << "optics " << c.optics << " quality " << c.quality << " photo " << c.photo;
  }
}

/// 1 at or below e0, 0 at or above e1, smooth between.
float hermite_down(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return 1.0f - t * t * (3.0f - 2.0f * t);
}

TEST(GlLiquid, StillWaterShadesEvenlyWithTheVesselsCoverage) {
  constexpr std::uint32_t N = 128;
  for (bool legacy : {false, true}) {
    auto slot = synced_gl_slot(N);
    REQUIRE_GL(slot);
    VisualSettings look;
    FieldUniforms f = still_liquid();
    f.sh_flags = legacy ? static_cast<float>(SH_FLAG_LEGACY) : 0.0f;
    std::optional<ReadbackPixels> image;
    for (int i = 0; i < 2; ++i) {
      f.time = static_cast<float>(i) / 60.0f;
      image = render_frame_guarded(*slot, {}, {}, false, 0, f, look);
    }
    ASSERT_TRUE(image);
    const std::uint8_t* middle = pixel(*image, N / 2, N / 2);
    std::size_t uneven = 0, halo = 0, outside = 0, band = 0;
    for (std::uint32_t y = 0; y < N; ++y) {
      for (std::uint32_t x = 0; x < N; ++x) {
        const float px = 2.0f * (x + 0.5f) / N - 1.0f, py = 2.0f * (y + 0.5f) / N - 1.0f;
        const float sd = shape_sdf(px, py, SHAPE_CIRCLE, 1.0f);
        const std::uint8_t* p = pixel(*image, x, y);
        if (std::hypot(px, py) < 0.5f && std::memcmp(p, middle, 3) != 0) ++uneven;
        if (sd < -0.01f) {
          EXPECT_EQ(p[3], 255) << x << "," << y;
        } else if (sd > 0.004f && sd < 0.052f) {
          ++band;
          EXPECT_NEAR(p[3], 255.0f * hermite_down(0.042f, 0.052f, sd), 1.5f) << x << "," << y << " sd " << sd;
        } else if (sd > 0.06f) {
          ++outside;
          halo += p[3] > 0 && p[3] < 150;
        }
      }
    }
    EXPECT_EQ(uneven, 0u) << legacy;
    EXPECT_GT(band, 0u);
    EXPECT_GT(halo, outside / 4) << legacy;
    EXPECT_EQ(middle[3], 255);
  }
}

}  // namespace
}  // namespace qlr::visual
