// The scope world on the recording device: the line-view objects and their pipeline states, the
// derived look values, the uniform blocks, the view choice and the passes of a scope frame.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu_fixtures.hpp"
#include "visual/gpu/scope_camera.hpp"

namespace qlr::visual {
namespace {

using test::FakeClock;
using test::only;
using test::plate_record;

/// A record carrying the cone-view block (`tags` of the three tag words set).
FieldUniforms cone_record(float kind, float selector, int tags = 3) {
  // The tags are set cumulatively, so `tags` = 2 writes the first two and leaves the third as the
  // plate record has it.
  FieldUniforms f = plate_record();
  // The cast keeps the exact bit pattern in a float field; converting the number would store
  // different bits and the tag would not be recognised.
  if (tags > 0) f.mode_a[126][0] = std::bit_cast<float>(0x434F4E56u);
  if (tags > 1) f.mode_b[126][0] = std::bit_cast<float>(0x434C454Cu);
  if (tags > 2) f.mode_b[127][0] = std::bit_cast<float>(0x514C5232u);
  f.mode_a[126][1] = kind;
  f.mode_a[126][2] = selector;  // Clelia: azimuth rate
  f.mode_a[127] = {1.0f, 1.5f, 64.0f, 0.6f};  // radius, extent, rulings, alpha
  // One field with two meanings: the polar sweep when kind is at least 0.5, the bead period below
  // that. A test that sets a period must therefore check the kind first.
  f.mode_b[126][1] = kind >= 0.5f ? 6.28f : 100.0f;  // polar sweep or bead period
  f.mode_b[126][2] = 0.5f;                            // base radius
  f.mode_b[126][3] = 0.5f;                            // radius gain
  f.mode_b[127][2] = 1.0f;
  f.mode_b[127][3] = 1.0f;
  return f;
}

/// A loud circle of radius 0.8 in the x-y plane.
ScopePoints circle_points() {
  // Zeroed first, because the loop writes only x and y of each x, y, z triple; z stays 0.
  ScopePoints p{};
  for (std::size_t i = 0; i < SCOPE_POINTS; ++i) {
    // A hundredth of a radian per point: 4096 points run to about 41 radians, some six and a half
    // turns.
    const float t = static_cast<float>(i) * 0.01f;
    p[i * 3] = 0.8f * std::cos(t);
    p[i * 3 + 1] = 0.8f * std::sin(t);
  }
  return p;
}

// Draws scope frames on the recording device and hands back what was recorded. `clock` and `gpu`
// are declared before `slot` because its initialiser uses both, and members are built in
// declaration order.
struct Scope : ::testing::Test {
  FakeClock clock;
  std::shared_ptr<FakeGpuControl> gpu = std::make_shared<FakeGpuControl>();
  GpuRendererSlot slot{clock.fn(), test::fake_factory(gpu)};
  VisualSettings look;
  ScopePoints points = circle_points();

  void SetUp() override {
    // Bloom and trail are off by default, so a test sees their passes only when it turns them on.
    look.lissajous_glow = 0.0f;
    look.lissajous_persistence = 0.0f;
  }

  void open(std::uint32_t size = 512) { ensure_gpu_renderer(slot, size); }

  // Opens the slot on first use and clears the journal after that, so the returned copy holds this
  // frame's lines and none from construction or earlier frames.
  std::vector<std::string> frame(std::uint32_t point_count = 4096, const FieldUniforms& f = plate_record()) {
    if (!slot.renderer) open();
    gpu->journal.clear();
    render_frame(slot, points, scope_view_projection(ScopeView{}), true, point_count, f, look);
    return gpu->journal;
  }

  /// The floats last written to a uniform buffer.
  std::vector<float> written(const std::string& label) const {
    // Holds the last write under each label, so of two buffers sharing a label only the one
    // written later can be read.
    const std::vector<std::uint8_t>& bytes = gpu->writes.at(label);
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
  }
};

TEST_F(Scope, LineObjectsFollowTheStagingBuffersWithTheirStates) {
  open();
  const std::vector<std::string>& j = gpu->journal;
  // The staging line marks where the line objects begin. Its size is 512 rows of 512 pixels at 4
  // bytes, 1048576.
  const auto at = std::find(j.begin(), j.end(), "buffer Readback staging C | 1048576");
  ASSERT_NE(at, j.end());
  // Order matters here, as the whole run is compared. The points buffer is 4096 points of 12
  // bytes. Each curve pipeline has a twin without depth, because the bright pass has no depth
  // attachment.
  const std::vector<std::string> expected = {
      "buffer Lissajous points | 49152",
      "buffer Lissajous uniforms | 96",
      "pipeline Lissajous core | Lissajous shader | vs_main/fs_core | depth less write | blend alpha",
      "pipeline Lissajous core (bright, no depth) | Lissajous shader | vs_main/fs_core | depth none | blend alpha",
      "pipeline Lissajous end caps | Lissajous shader | vs_cap/fs_core | depth less write | blend alpha",
      "pipeline Lissajous end caps (bright, no depth) | Lissajous shader | vs_cap/fs_core | depth none | blend alpha",
      "texture Lissajous depth | 512x512",
      "texture Lissajous bloom scratch | 512x512",
      "texture Lissajous bloom scratch | 512x512",
      "sampler Lissajous blur sampler",
      "pipeline Lissajous blur pipeline | Lissajous blur shader | vs_main/fs_main | depth none | blend replace",
      "buffer Lissajous blur uniforms | 16",
      "buffer Lissajous blur uniforms | 16",
      "bind group Lissajous blur bg | 0:Lissajous bloom scratch 1:Lissajous blur sampler 2:Lissajous blur uniforms",
      "bind group Lissajous blur bg | 0:Lissajous bloom scratch 1:Lissajous blur sampler 2:Lissajous blur uniforms",
      "pipeline Lissajous glow composite pipeline | Lissajous glow composite shader | vs_main/fs_main | depth none | "
      "blend add keep alpha",
      "buffer Lissajous glow composite uniforms | 16",
      "bind group Lissajous glow composite bg | 0:Lissajous bloom scratch 1:Lissajous glow composite uniforms",
      "buffer Lissajous fade uniforms | 16",
      "pipeline Lissajous fade pipeline | Lissajous fade shader | vs_main/fs_main | depth none | blend alpha",
      "bind group Lissajous fade bg | 0:Lissajous fade uniforms",
      "bind group Lissajous bg | 0:Lissajous uniforms 1:Lissajous points",
      "buffer Conus uniforms | 96",
      "bind group Lissajous bg | 0:Conus uniforms 1:Lissajous points",
      "pipeline Conus rulings | Conus rulings shader | vs_ruling/fs_ruling | depth less | blend alpha",
      "pipeline Conus rulings (bright, no depth) | Conus rulings shader | vs_ruling/fs_ruling | depth none | blend alpha",
      "pipeline Conus beads | Conus rulings shader | vs_bead/fs_bead | depth less-equal | blend alpha",
      "buffer Conus bead uniforms | 96",
      "bind group Lissajous bg | 0:Conus bead uniforms 1:Lissajous points",
      "buffer Field uniforms | 4304",
  };
  // Starts one past the staging line and takes as many lines as are expected, ending with the
  // field uniforms.
  const std::vector<std::string> got(at + 1, at + 1 + static_cast<std::ptrdiff_t>(expected.size()));
  EXPECT_EQ(got, expected);
}

TEST_F(Scope, StrokeWidthIsKeptBetweenThreeTenthsAndEightPixels) {
  struct Case {
    float thickness, width;
  };
  // NaN has to come out as the lower bound. Every comparison with NaN is false, so the order in
  // which the limits are tested decides whether it gets through.
  for (const Case c : {Case{0.1f, 0.3f}, Case{20.0f, 8.0f}, Case{1.6f, 1.6f}, Case{NAN, 0.3f}}) {
    look.lissajous_thickness = c.thickness;
    frame();
    const std::vector<float> u = written("Lissajous uniforms");
    // The width is stored as a fraction of the image side, so multiplying by 512 gives pixels
    // again.
    EXPECT_FLOAT_EQ(u[20] * 512.0f, c.width) << c.thickness;
    // Both blur buffers share the label; the vertical one is written last.
    EXPECT_FLOAT_EQ(written("Lissajous blur uniforms")[1], (c.width * 0.2f + 1.1f) / 512.0f) << c.thickness;
  }
}

TEST_F(Scope, UniformsCarryTheCameraColourAndWindow) {
  look.lissajous_color = {0.25f, 0.5f, 0.75f};
  look.lissajous_glow = 0.4f;
  frame(100);
  const std::vector<float> u = written("Lissajous uniforms");
  const ViewProjection camera = scope_view_projection(ScopeView{});
  // The first sixteen floats are the camera matrix; the eight after it carry the colour and the
  // window.
  EXPECT_TRUE(std::equal(camera.begin(), camera.end(), u.begin()));
  // Colour and its alpha 0.95, stroke width over image size, total points, glow, and the first
  // point drawn: 4096 - 100 = 3996.
  EXPECT_EQ(std::vector<float>(u.begin() + 16, u.end()),
            (std::vector<float>{0.25f, 0.5f, 0.75f, 0.95f, 1.6f / 512.0f, 4096.0f, 0.4f, 3996.0f}));
  // Glow 0.4 gives 0.4 × 0.85 + 0.3 = 0.64.
  EXPECT_FLOAT_EQ(written("Lissajous glow composite uniforms")[0], 0.4f * 0.85f + 0.3f);
  // The last blur write is the vertical one, so its horizontal step is zero.
  EXPECT_EQ(written("Lissajous blur uniforms")[0], 0.0f);
}

TEST_F(Scope, GlowDecidesBloomAndComposite) {
  struct Case {
    std::uint32_t size;
    float glow;
    std::size_t rounds;
  };
  // The rows agree with round(15 × glow), kept between 1 and a limit that grows with the size.
  // Glow 0.02 gives 0.3, raised to 1; 0.5 gives 7.5, so 8; 1.0 gives 15, cut to 6 at 512 and 12 at
  // 1024. At 0.01 there is no bloom at all.
  for (const Case c : {Case{512, 0.0f, 0}, Case{512, 0.01f, 0}, Case{512, 0.02f, 1}, Case{512, 1.0f, 6},
                       Case{1024, 1.0f, 12}, Case{1024, 0.5f, 8}}) {
    slot.renderer.reset();
    // Makes the slot look untried, so the next open creates a renderer of the new size at once
    // instead of treating the missing one as a failure to wait out.
    slot.init_attempted = false;
    open(c.size);
    look.lissajous_glow = c.glow;
    const auto lines = frame();
    EXPECT_EQ(only(lines, "pass Lissajous bloom bright pass").size(), c.rounds > 0 ? 1u : 0u) << c.glow;
    EXPECT_EQ(only(lines, "pass Lissajous bloom blur H").size(), c.rounds) << c.size << " " << c.glow;
    EXPECT_EQ(only(lines, "pass Lissajous bloom blur V").size(), c.rounds) << c.size << " " << c.glow;
    EXPECT_EQ(only(lines, "draw Lissajous background pass | Lissajous glow composite pipeline").size(),
              c.rounds > 0 ? 1u : 0u);
  }
}

TEST_F(Scope, PassesOfABloomFrameInOrder) {
  look.lissajous_glow = 0.1f;  // round(1.5) = 2 rounds
  look.lissajous_persistence = 0.5f;
  // A first frame to be followed: only a consecutive scope frame loads the old output and draws
  // the fade, and both appear in the list below.
  frame();
  const auto lines = frame();
  std::vector<std::string> passes;
  for (const std::string& l : lines) {
    if (l.starts_with("pass ") || l.starts_with("draw ")) passes.push_back(l);
  }
  // The bloom is finished before the background pass that composites it, and the sharp curve comes
  // last, with depth. 4096 points make 4095 segments of 6 vertices, plus two end caps. The [1]
  // tells the vertical bind group from the horizontal one of the same label.
  const std::vector<std::string> expected = {
      "pass Lissajous bloom bright pass | Lissajous bloom scratch clear 0,0,0,0",
      "draw Lissajous bloom bright pass | Lissajous core (bright, no depth) | Lissajous bg | 6 x 4095 from 0",
      "draw Lissajous bloom bright pass | Lissajous end caps (bright, no depth) | Lissajous bg | 6 x 2 from 0",
      "pass Lissajous bloom blur H | Lissajous bloom scratch clear 0,0,0,0",
      "draw Lissajous bloom blur H | Lissajous blur pipeline | Lissajous blur bg | 3 x 1 from 0",
      "pass Lissajous bloom blur V | Lissajous bloom scratch clear 0,0,0,0",
      "draw Lissajous bloom blur V | Lissajous blur pipeline | Lissajous blur bg[1] | 3 x 1 from 0",
      "pass Lissajous bloom blur H | Lissajous bloom scratch clear 0,0,0,0",
      "draw Lissajous bloom blur H | Lissajous blur pipeline | Lissajous blur bg | 3 x 1 from 0",
      "pass Lissajous bloom blur V | Lissajous bloom scratch clear 0,0,0,0",
      "draw Lissajous bloom blur V | Lissajous blur pipeline | Lissajous blur bg[1] | 3 x 1 from 0",
      "pass Lissajous background pass | Output load",
      "draw Lissajous background pass | Lissajous fade pipeline | Lissajous fade bg | 3 x 1 from 0",
      "draw Lissajous background pass | Lissajous glow composite pipeline | Lissajous glow composite bg | 3 x 1 from 0",
      "pass Lissajous core pass | Output load | depth Lissajous depth clear 1",
      "draw Lissajous core pass | Lissajous core | Lissajous bg | 6 x 4095 from 0",
      "draw Lissajous core pass | Lissajous end caps | Lissajous bg | 6 x 2 from 0",
  };
  EXPECT_EQ(passes, expected);
  EXPECT_EQ(only(lines, "write Lissajous points"), std::vector<std::string>{"write Lissajous points | 49152"});
}

TEST_F(Scope, TrailFadesOnlyOnConsecutiveScopeFrames) {
  look.lissajous_persistence = 0.95f;
  const std::string cleared = "pass Lissajous background pass | Output clear 0.05,0.06,0.07,1";
  // With no scope frame before it there is nothing to fade, so even a strong trail starts from a
  // cleared background.
  EXPECT_EQ(only(frame(), "pass Lissajous background"), std::vector<std::string>{cleared});
  const auto second = frame();
  EXPECT_EQ(only(second, "pass Lissajous background"),
            std::vector<std::string>{"pass Lissajous background pass | Output load"});
  EXPECT_EQ(only(second, "draw Lissajous background pass | Lissajous fade pipeline").size(), 1u);
  // The fade is drawn with alpha 1 - persistence: 0.95 covers the old picture by a twentieth each
  // frame.
  EXPECT_FLOAT_EQ(written("Lissajous fade uniforms")[3], 1.0f - 0.95f);
  // Red of the clear colour: the trail fades towards the same background that a cleared frame
  // starts from.
  EXPECT_EQ(written("Lissajous fade uniforms")[0], 0.05f);

  // The output now holds a plate picture; loading it would leave the plate showing through the
  // trail, so the next scope frame has to clear.
  render_frame(slot, points, {}, false, 0, plate_record(), look);  // a cymatics frame in between
  EXPECT_EQ(only(frame(), "pass Lissajous background"), std::vector<std::string>{cleared});

  look.lissajous_persistence = 0.0f;
  // Draws a scope frame first, so the one checked next is consecutive and clears only because the
  // persistence is zero.
  frame();
  EXPECT_EQ(only(frame(), "pass Lissajous background"), std::vector<std::string>{cleared});
}

TEST_F(Scope, PointCountChoosesTheWindow) {
  struct Case {
    std::uint32_t count;
    std::string body;
    float first;
  };
  // The window is the newest `count` points, at the end of the buffer. Counts below 2 are raised
  // to 2, the least that makes a segment, so it starts at 4094. 100 gives 99 segments from 3996,
  // and 100000 is cut to 4096.
  for (const Case& c : {Case{0, "6 x 1 from 4094", 4094}, Case{1, "6 x 1 from 4094", 4094},
                        Case{2, "6 x 1 from 4094", 4094}, Case{100, "6 x 99 from 3996", 3996},
                        Case{4096, "6 x 4095 from 0", 0}, Case{100000, "6 x 4095 from 0", 0}}) {
    const auto lines = frame(c.count);
    EXPECT_EQ(only(lines, "draw Lissajous core pass | Lissajous core |"),
              std::vector<std::string>{"draw Lissajous core pass | Lissajous core | Lissajous bg | " + c.body})
        << c.count;
    EXPECT_EQ(written("Lissajous uniforms")[23], c.first) << c.count;
  }
}

TEST_F(Scope, ConeViewNeedsAllThreeTags) {
  // A partly tagged record must draw the ordinary scope view, so a plate record that happens to
  // match one tag does not switch the view.
  for (int tags : {0, 1, 2}) {
    const auto lines = frame(4096, cone_record(0.0f, 1.0f, tags));
    EXPECT_EQ(only(lines, "pass Conus").size(), 0u) << tags;
    EXPECT_EQ(only(lines, "pass Lissajous core pass").size(), 1u) << tags;
  }
  const auto lines = frame(4096, cone_record(0.0f, 1.0f));
  // The cone view replaces every ordinary scope pass, the background one included.
  EXPECT_EQ(only(lines, "pass Lissajous").size(), 0u);
  EXPECT_EQ(only(lines, "pass Conus core pass").size(), 1u);
}

TEST_F(Scope, ConeRulingsAndBeads) {
  struct Case {
    const char* what;
    float kind, selector, period;
    bool silent;
    std::uint32_t rulings, beads;
  };
  // Bead counts follow the period: 4096 / 1000 is 4.096, giving 5 beads, and 4096 / 100 is 40.96,
  // giving 41 and cut to 24. A period of 3 gives none. Silence removes rulings and beads alike.
  const Case cases[] = {
      {"radial shell, period 100 (41 beads, capped)", 0.0f, 1.0f, 100.0f, false, 64, 24},
      {"sphere map, period 1000 (5 beads)", 0.0f, 0.0f, 1000.0f, false, 64, 5},
      {"delay embedding, period 3", 0.0f, 2.0f, 3.0f, false, 64, 0},
      {"Clelia curve never has beads", 1.0f, 2.0f, 100.0f, false, 64, 0},
      {"silent radial shell", 0.0f, 1.0f, 100.0f, true, 0, 0},
      {"silent Clelia curve", 1.0f, 2.0f, 100.0f, true, 0, 0},
  };
  for (const Case& c : cases) {
    FieldUniforms f = cone_record(c.kind, c.selector);
    // Only for the kinds with beads; in the Clelia record this field is the polar sweep and must
    // stay as it is.
    if (c.kind < 0.5f) f.mode_b[126][1] = c.period;
    if (c.silent) points = ScopePoints{};
    const auto lines = frame(4096, f);
    // Puts the loud circle back, so a silent case does not silence the ones after it.
    points = circle_points();
    // The closing bar in the pattern keeps out the "(bright, no depth)" pipeline, whose name
    // begins the same way.
    const auto rulings = only(lines, "draw Conus core pass | Conus rulings |");
    const auto beads = only(lines, "draw Conus core pass | Conus beads |");
    if (c.rulings == 0) {
      EXPECT_TRUE(rulings.empty()) << c.what;
    } else {
      // Three bind groups share one label and are told apart by creation order: none for the
      // curve's uniforms, [1] for the rulings' and [2] for the beads'.
      EXPECT_EQ(rulings, std::vector<std::string>{"draw Conus core pass | Conus rulings | Lissajous bg[1] | 6 x " +
                                                  std::to_string(c.rulings) + " from 0"})
          << c.what;
    }
    if (c.beads == 0) {
      EXPECT_TRUE(beads.empty()) << c.what;
    } else {
      EXPECT_EQ(beads, std::vector<std::string>{"draw Conus core pass | Conus beads | Lissajous bg[2] | 6 x " +
                                                std::to_string(c.beads) + " from 0"})
          << c.what;
      const std::vector<float> b = written("Conus bead uniforms");
      // Bead size, count, period and points in the window. The size is 2.6 stroke widths: 2.6 ×
      // 1.6 = 4.16 pixels over 512.
      EXPECT_EQ(std::vector<float>(b.begin() + 20, b.end()),
                (std::vector<float>{2.6f * 1.6f / 512.0f, float(c.beads), c.period, 4096.0f}))
          << c.what;
    }
    // The curve is drawn in each case, silent ones included; only its decoration comes and goes.
    EXPECT_EQ(only(lines, "draw Conus core pass | Lissajous core |"),
              std::vector<std::string>{"draw Conus core pass | Lissajous core | Lissajous bg | 6 x 4095 from 0"})
        << c.what;
    EXPECT_EQ(written("Lissajous uniforms")[23], 0.0f) << c.what;
  }
}

TEST_F(Scope, ConeRulingUniformsAndShortWindows) {
  FieldUniforms f = cone_record(0.0f, 1.0f);
  const auto lines = frame(300, f);
  const std::vector<float> u = written("Conus uniforms");
  // Colour, then alpha 0.6 from the record, a line width of 0.45 strokes, 64 rulings, extent 1.5
  // and the 300 points of the window.
  EXPECT_EQ(std::vector<float>(u.begin() + 16, u.end()),
            (std::vector<float>{0.2f, 0.8f, 1.0f, 0.6f, 0.45f * 1.6f / 512.0f, 64.0f, 1.5f, 300.0f}));
  // 300 points of 12 bytes. The cone view uploads just its window, packed from the start of the
  // buffer, whereas the plain view uploads all 4096 points and draws from an offset.
  EXPECT_EQ(only(lines, "write Lissajous points"), std::vector<std::string>{"write Lissajous points | 3600"});
  EXPECT_EQ(only(lines, "draw Conus core pass | Lissajous core |"),
            std::vector<std::string>{"draw Conus core pass | Lissajous core | Lissajous bg | 6 x 299 from 0"});
  // A silent Clelia curve shrinks to the origin.
  points = ScopePoints{};
  frame(4096, cone_record(1.0f, 2.0f));
  // An assertion rather than an expectation, so a wrong map stops at its first value instead of
  // reporting thousands.
  for (float v : slot.cone_points) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(slot.cone_points.size(), 4096u * 3);
}

TEST(ScopeCamera, ResetViewLooksDownTheZAxis) {
  const ViewProjection m = scope_view_projection(ScopeView{});
  // Column by column, for a camera at z = 3. The scale 2.4142 is 1 / tan(22.5°), a 45 degree view.
  // A point at z = 2.9 gets depth 0 and w = 0.1, so the near plane lies 0.1 in front of the
  // camera.
  const ViewProjection expected{2.4142134f, 0, 0, 0, 0, 2.4142134f, 0, 0, 0, 0, -1.001001f, -1,
                                0,          0, 3.0f * 1.001001f - 0.1001001f, 3.0f};
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5f) << i;
  // A quarter turn of yaw takes +X away from the camera: (1, 0, 0) lands at the centre, one unit farther.
  const ViewProjection turned = scope_view_projection(ScopeView{1.5707964f, 0, 0, 1});
  // For (1, 0, 0) only the first and the last column contribute. Its w is the distance along the
  // view: 3 to the centre plus 1.
  const float clip_x = turned[0] * 1 + turned[12], clip_w = turned[3] * 1 + turned[15];
  EXPECT_NEAR(clip_x / clip_w, 0.0f, 1e-5f);
  EXPECT_NEAR(clip_w, 4.0f, 1e-5f);
}

}  // namespace
}  // namespace qlr::visual
