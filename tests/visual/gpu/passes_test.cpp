// The cymatics frame on the recording device: the passes each world records, with their labels,
// bind groups and dispatch sizes, and the per-frame rewrites of the uploaded record.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu_fixtures.hpp"

namespace qlr::visual {
namespace {

using test::FakeClock;
using test::only;
using test::plate_record;

using test::NO_CAMERA;
using test::NO_POINTS;

// Packs the three choices into one integer: pattern and quality are shifted to their own
// positions, and legacy sets a single flag bit. With pattern 0, no legacy and quality 0 the result
// is 0.
std::uint32_t liquid_flags(std::uint32_t pattern, bool legacy, std::uint32_t quality) {
  return (pattern << SH_FLAGS_PATTERN_SHIFT) | (legacy ? SH_FLAG_LEGACY : 0u) | (quality << SH_FLAGS_QUALITY_SHIFT);
}

// The record carries the packed flags as a float, which holds whole numbers exactly up to 2^24.
// Drive gain and excitation are both 1, so an uploaded drive_gain below 1 comes from the
// renderer's own fade-in.
FieldUniforms liquid_record(std::uint32_t flags, std::uint32_t shape = SHAPE_CIRCLE) {
  FieldUniforms f = plate_record(shape);
  f.substance = 1;
  f.sh_flags = static_cast<float>(flags);
  f.sh_arg = 20.0f;
  f.drive_gain = 1.0f;
  f.excitation = 1.0f;
  return f;
}

// The declaration order matters: slot is initialised from clock and gpu, so both must come before
// it. The function from clock.fn() keeps a pointer to clock, which must therefore outlive the
// slot. No test here advances the clock; frames move on through the record's time alone.
struct Passes : ::testing::Test {
  FakeClock clock;
  std::shared_ptr<FakeGpuControl> gpu = std::make_shared<FakeGpuControl>();
  GpuRendererSlot slot{clock.fn(), test::fake_factory(gpu)};
  VisualSettings look;
  float time = 0.0f;

  // Call this before the first frame(), which renders with whatever renderer the slot holds.
  void open(std::uint32_t size) { ensure_gpu_renderer(slot, size); }

  /// One frame `dt` seconds after the previous one; the journal lines it added from its encoder on.
  std::vector<std::string> frame(FieldUniforms f, float dt = 1.0f / 60.0f) {
    // The time accumulates over the whole test and replaces the time of the record passed in,
    // which is a copy. A dt of 0 therefore repeats the previous record time exactly.
    time += dt;
    f.time = time;
    // Clearing here drops the lines of renderer creation and of earlier frames, so the counts in
    // the tests belong to one frame.
    gpu->journal.clear();
    render_frame(slot, NO_POINTS, NO_CAMERA, false, 0, f, look);
    return gpu->journal;
  }

  /// The journal lines of one kind ("compute Liquid substep", ...).

  FieldUniforms uploaded() const {
    // Rebuilds the record from the raw bytes of the buffer write with this label. at() throws if
    // no frame has uploaded one yet, so call it after frame(). The result is a copy that later
    // frames leave alone.
    FieldUniforms f;
    const std::vector<std::uint8_t>& bytes = gpu->writes.at("Field uniforms");
    std::memcpy(&f, bytes.data(), sizeof f);
    return f;
  }

  GrainUniforms shading_grains() const {
    GrainUniforms g;
    std::memcpy(&g, gpu->writes.at("Grain uniforms (shading)").data(), sizeof g);
    return g;
  }

  // The grain buffer holds 400000 grains and the fraction says how many take part, cut to a whole
  // number. Read it after the frame under test, since rendering may move the fraction.
  std::uint32_t active() const { return static_cast<std::uint32_t>(slot.sand_fraction * 400000.0f); }
};

// only() keeps the journal's order within one prefix, so each comparison fixes the names, the
// number and the order of that kind of line, but not how computes, renders and writes interleave.
TEST_F(Passes, SandFrameRecordsFieldUpdateTwoSplatsAndShade) {
  open(512);
  const std::vector<std::string> lines = frame(test::chladni_record(3, 1, -1));
  const std::uint32_t n = active();
  const std::vector<std::string> passes = only(lines, "compute");
  const std::vector<std::string> expected = {
      "compute Field pass | Field pipe | Field bg | 32x32x1",
      "compute Sand update | Sand compute pipe | Sand compute bg | " + std::to_string(n / 64 + 1) + "x1x1",
      "compute Sand shade | Sand shade pipe | Sand shade bg | 32x32x1"};
  EXPECT_EQ(passes, expected);
  // Both splats draw six vertices for each active grain and differ in bind group and target: one
  // feeds the picture, the other the density named for the physics.
  const std::vector<std::string> splats = {
      "render Sand accum | Sand accum pipe | Sand accum bg | Sand accum | " + std::to_string(6 * n),
      "render Sand accum | Sand accum pipe | Sand accum bg (physics) | Sand phys density | " + std::to_string(6 * n)};
  EXPECT_EQ(only(lines, "render"), splats);
  // 400000 grains of four floats make 400000 x 16 = 6400000 bytes, so a reseed writes the whole
  // buffer, not just the active grains.
  EXPECT_EQ(only(lines, "write Particles"), std::vector<std::string>{"write Particles | 6400000"});
  EXPECT_EQ(only(lines, "write Field uniforms"), std::vector<std::string>{"write Field uniforms | 4304"});
  EXPECT_EQ(only(lines, "encoder"), std::vector<std::string>{"encoder Gpu encoder"});

  // The same world again: no reseed. Another shape: a reseed with the next count.
  EXPECT_TRUE(only(frame(test::chladni_record(3, 1, -1)), "write Particles").empty());
  EXPECT_EQ(only(frame(plate_record(SHAPE_CIRCLE)), "write Particles").size(), 1u);
  // One reseed came from the first frame and one from the change to the circle; the repeated
  // square in between added none.
  EXPECT_EQ(slot.reseed_count, 2u);
}

TEST_F(Passes, ShadingCoversOutputsThatAreNoMultipleOfSixteen) {
  struct Case {
    std::uint32_t size;
    std::string groups;
    float grow, scale;
  };
  // Groups cover 16 pixels a side, rounded up: 1000 / 16 = 62.5 gives 63, and 1080 / 16 = 67.5
  // gives 68. Rounding down would leave a strip at the edge unshaded. The expected scales agree
  // with size / 512 rounded down, but at least 1: 1080 gives 2 and 4096 gives 8.
  for (const Case& c : {Case{1000, "63x63x1", 1.0f, 1.0f}, Case{1080, "68x68x1", 1.4f, 2.0f},
                        Case{500, "32x32x1", 1.0f, 1.0f}, Case{4096, "256x256x1", 1.4f, 8.0f}}) {
    // A fresh control for each size keeps its journal and writes apart from those of the sizes
    // before.
    auto control = std::make_shared<FakeGpuControl>();
    GpuRendererSlot s(clock.fn(), test::fake_factory(control));
    ensure_gpu_renderer(s, c.size);
    render_frame(s, NO_POINTS, NO_CAMERA, false, 0, plate_record(), look);
    EXPECT_EQ(control->lines("compute Sand shade"),
              std::vector<std::string>{"compute Sand shade | Sand shade pipe | Sand shade bg | " + c.groups})
        << c.size;
    GrainUniforms g;
    std::memcpy(&g, control->writes.at("Grain uniforms (shading)").data(), sizeof g);
    EXPECT_EQ(g.grow, c.grow) << c.size;
    EXPECT_EQ(g.scale, c.scale) << c.size;
  }
}

TEST_F(Passes, UploadedRecordCarriesTheSlotsClockFrameAndRotationStep) {
  open(64);
  FieldUniforms f = test::chladni_record(2, 1, 1);
  f.num_modes = 500;  // a replayed record may carry anything
  frame(f);
  FieldUniforms up = uploaded();
  // The mode arrays have 128 entries, so a larger count has to be cut before the shader loops over
  // them.
  EXPECT_EQ(up.num_modes, 128u);
  EXPECT_EQ(up.frame, 0u);
  EXPECT_FLOAT_EQ(up.time, 1.0f / 60.0f);
  EXPECT_EQ(up.rot_delta_cos, 1.0f);
  EXPECT_EQ(up.rot_delta_sin, 0.0f);

  // A record whose time does not move on advances the simulation by 1/60 s; a long gap by 1/30 s.
  frame(f, 0.0f);
  EXPECT_FLOAT_EQ(uploaded().time, 2.0f / 60.0f);
  frame(f, 0.5f);
  // The record jumped by 0.5 s, yet the uploaded time grows by only 1/30 s, from 2/60 to 4/60. The
  // uploaded time is thus the slot's own simulation time, not the record's.
  EXPECT_FLOAT_EQ(uploaded().time, 2.0f / 60.0f + 1.0f / 30.0f);
  EXPECT_EQ(uploaded().frame, 2u);

  // The bench turns by 90 degrees: the step is the whole turn, once.
  f.rot_cos = 0.0f;
  f.rot_sin = 1.0f;
  frame(f);
  // The step is the rotation from the previous frame's angle to this one: from (1, 0) to (0, 1) it
  // has cosine 0 and sine 1. With the angle unchanged, the next frame must upload the identity
  // again, or the turn would be applied twice.
  EXPECT_FLOAT_EQ(uploaded().rot_delta_cos, 0.0f);
  EXPECT_FLOAT_EQ(uploaded().rot_delta_sin, 1.0f);
  frame(f);
  EXPECT_FLOAT_EQ(uploaded().rot_delta_cos, 1.0f);
  EXPECT_FLOAT_EQ(uploaded().rot_delta_sin, 0.0f);
}

TEST_F(Passes, FrozenSandKeepsItsCountAndSkipsTheUpdate) {
  open(64);
  frame(plate_record());
  const float fraction = slot.sand_fraction;
  const float sim_time = slot.sim_time;
  slot.sim_frozen = true;
  const std::vector<std::string> lines = frame(plate_record());
  EXPECT_TRUE(only(lines, "compute Sand update").empty());
  // Both splats and the shading still run, so frozen sand stays visible while its grains, count
  // and simulation time stand still.
  EXPECT_EQ(only(lines, "render").size(), 2u);
  EXPECT_EQ(only(lines, "compute Sand shade").size(), 1u);
  EXPECT_EQ(slot.sand_fraction, fraction);
  EXPECT_EQ(slot.sim_time, sim_time);
}

TEST_F(Passes, ActiveGrainsFollowJitterAndAmount) {
  struct Case {
    float jitter, amount, target;
  };
  for (const Case c : {Case{0.5f, 1.0f, 0.4f}, Case{2.0f, 1.5f, 1.0f}, Case{0.5f, 0.1f, 0.2f}}) {
    GpuRendererSlot s(clock.fn(), test::fake_factory(gpu));
    FieldUniforms f = plate_record();
    f.grain_jitter = c.jitter;
    // The fraction is kept in the slot and approaches its target over repeated calls, so the loop
    // lets it settle. No renderer is needed for this. The last row shows that the target does not
    // simply scale with the amount: a tenth of the first row's amount gives 0.2, not 0.04.
    for (int i = 0; i < 600; ++i) active_grain_count(s, f, c.amount);
    EXPECT_NEAR(s.sand_fraction, c.target, 1e-4) << c.jitter << " " << c.amount;
  }
}

TEST_F(Passes, NextLiquidSubstepsKeepRealTime) {
  // Per-frame averages over a second of frames: frame rate, quality, pattern and liquid substeps.
  struct Case {
    float fps;
    std::uint32_t quality;
    double pattern_per_frame, liquid_per_frame;
  };
  // At quality 0 both frame rates give the same steps per second: 60 x 12 = 30 x 24 = 720 for the
  // pattern and 60 x 3 = 30 x 6 = 180 for the liquid. Quality 2 doubles both.
  for (const Case c : {Case{60, 0, 12, 3}, Case{30, 0, 24, 6}, Case{60, 2, 24, 6}}) {
    auto control = std::make_shared<FakeGpuControl>();
    GpuRendererSlot s(clock.fn(), test::fake_factory(control));
    ensure_gpu_renderer(s, 64);
    FieldUniforms f = liquid_record(liquid_flags(0, false, c.quality));
    std::size_t pattern = 0, liquid = 0;
    const int frames = static_cast<int>(c.fps);
    for (int i = 0; i < frames; ++i) {
      f.time = static_cast<float>(i) / c.fps;
      control->journal.clear();
      render_frame(s, NO_POINTS, NO_CAMERA, false, 0, f, look);
      pattern += control->lines("compute SH pattern substep").size();
      liquid += control->lines("compute Liquid substep").size();
    }
    // The tolerance is on the average: 0.5 allows 30 pattern substeps more or less over 60 frames,
    // which leaves room for the first frame and for remainders carried between frames.
    EXPECT_NEAR(static_cast<double>(pattern) / frames, c.pattern_per_frame, 0.5) << c.fps << " " << c.quality;
    EXPECT_NEAR(static_cast<double>(liquid) / frames, c.liquid_per_frame, 0.25) << c.fps << " " << c.quality;
  }
}

TEST_F(Passes, FirstLiquidFrameResetsAndRotatesItsTextures) {
  open(64);
  const std::vector<std::string> lines = frame(liquid_record(liquid_flags(0, false, 0)));
  EXPECT_EQ(only(lines, "clear Liquid tex").size(), 3u);
  EXPECT_EQ(only(lines, "clear SH pattern tex").size(), 2u);
  EXPECT_EQ(only(lines, "clear Liquid Next caustic RGB history").size(), 1u);
  // The fade-in starts from nothing after a reset.
  EXPECT_EQ(uploaded().drive_gain, 0.0f);
  EXPECT_EQ(uploaded().rot_delta_cos, 1.0f);

  const std::vector<std::string> sh = only(lines, "compute SH pattern substep");
  ASSERT_FALSE(sh.empty());
  // The solver alternates between two bind groups, so an even number of substeps ends on the same
  // texture each frame, and later passes can read the pattern from a fixed place.
  EXPECT_EQ(sh.size() % 2, 0u);
  EXPECT_EQ(sh[0], "compute SH pattern substep | SH pipe | SH bg | 16x16x1");
  EXPECT_EQ(sh[1], "compute SH pattern substep | SH pipe | SH bg[1] | 16x16x1");
  const std::vector<std::string> steps = only(lines, "compute Liquid substep");
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0], "compute Liquid substep | Liq upd pipe | Liq upd bg | 32x32x1");
  EXPECT_EQ(steps[1], "compute Liquid substep | Liq upd pipe | Liq upd bg[1] | 32x32x1");
  EXPECT_EQ(steps[2], "compute Liquid substep | Liq upd pipe | Liq upd bg[2] | 32x32x1");
  // Three steps wrote liquid 2, 0 and 1: the newest is liquid 1, read through the groups of index 1.
  const std::vector<std::string> tail = {
      "compute Liquid Next caustic projection | Liq caustic pipe | Liq caustic bg[1] | 32x32x1",
      "compute Liquid Next temporal caustic | Liq Next temporal pipe | Liq Next temporal bg | 32x32x1",
      "compute Liquid Next shade | Liq shade pipe | Liq shade bg[1] | 4x4x1"};
  // The order matters: the projection fills the accumulation, the temporal pass blends it into the
  // history, and the shade comes last.
  std::vector<std::string> after = only(lines, "compute Liquid Next");
  EXPECT_EQ(after, tail);
  EXPECT_EQ(only(lines, "clear Liquid caustic accumulation").size(), 1u);

  // The drive fades in over 5/6 of a second.
  frame(liquid_record(liquid_flags(0, false, 0)));
  EXPECT_GT(uploaded().drive_gain, 0.0f);
  // A straight ramp would reach (1/60) / (5/6) = 0.02 of the full gain after one frame, so the
  // strict bound asks for a gentler start than that.
  EXPECT_LT(uploaded().drive_gain, 0.02f);
}

TEST_F(Passes, LegacyLiquidRunsFixedSubstepsAndItsOwnShade) {
  open(64);
  // A frame of 1/30 s at quality 2 would call for more substeps on the other path. The expected 12
  // and 3 show that the legacy path follows neither the frame time nor the quality.
  const std::vector<std::string> lines = frame(liquid_record(liquid_flags(0, true, 2)), 1.0f / 30.0f);
  EXPECT_EQ(only(lines, "compute SH pattern substep").size(), 12u);
  EXPECT_EQ(only(lines, "compute Liquid substep").size(), 3u);
  EXPECT_TRUE(only(lines, "compute Liquid Next").empty());
  EXPECT_EQ(only(lines, "compute Liquid Legacy shade"),
            std::vector<std::string>{"compute Liquid Legacy shade | Liq Legacy shade pipe | Liq Legacy shade bg[1] | 4x4x1"});
}

TEST_F(Passes, PatternChangesResetTheLiquidAndStopTheSolver) {
  open(64);
  // These frames use up the reset of a first liquid frame, so the clears counted below come from
  // the change of pattern.
  frame(liquid_record(liquid_flags(0, false, 0)));
  frame(liquid_record(liquid_flags(0, false, 0)));
  const std::vector<std::string> explicit_pattern = frame(liquid_record(liquid_flags(3, false, 0)));
  EXPECT_EQ(only(explicit_pattern, "clear Liquid tex").size(), 3u);
  EXPECT_TRUE(only(explicit_pattern, "compute SH pattern substep").empty());
  const std::vector<std::string> held = frame(liquid_record(liquid_flags(3, false, 0)));
  EXPECT_TRUE(only(held, "clear Liquid tex").empty());
  const std::vector<std::string> back = frame(liquid_record(liquid_flags(0, false, 0)));
  EXPECT_EQ(only(back, "clear Liquid tex").size(), 3u);
  EXPECT_FALSE(only(back, "compute SH pattern substep").empty());
  // A change of substance alone does not reset the liquid.
  frame(plate_record(SHAPE_CIRCLE));
  EXPECT_TRUE(only(frame(liquid_record(liquid_flags(0, false, 0))), "clear Liquid tex").empty());
}

TEST_F(Passes, SeededSlotsDrawTheSameGrains) {
  auto first = std::make_shared<FakeGpuControl>();
  auto second = std::make_shared<FakeGpuControl>();
  GpuRendererSlot a(clock.fn(), test::fake_factory(first));
  GpuRendererSlot b(clock.fn(), test::fake_factory(second));
  // The seed must be set before the first render, because that frame draws the grains.
  a.sand_seed = b.sand_seed = 77;
  for (GpuRendererSlot* s : {&a, &b}) {
    ensure_gpu_renderer(*s, 64);
    render_frame(*s, NO_POINTS, NO_CAMERA, false, 0, plate_record(SHAPE_HEXAGON), look);
  }
  EXPECT_EQ(first->writes.at("Particles"), second->writes.at("Particles"));
  // Every grain lies on the plate, at rest.
  const auto& bytes = first->writes.at("Particles");
  ASSERT_EQ(bytes.size(), 6'400'000u);
  std::size_t outside = 0;
  for (std::size_t i = 0; i < 400'000; ++i) {
    float g[4];
    std::memcpy(g, bytes.data() + i * 16, sizeof g);
    EXPECT_EQ(g[2], 0.0f);
    if (std::abs(g[0]) > 0.95f || std::abs(g[1]) > 0.95f) ++outside;
  }
  EXPECT_EQ(outside, 0u);
}

}  // namespace
}  // namespace qlr::visual
