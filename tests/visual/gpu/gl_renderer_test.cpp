// The renderer on the machine's OpenGL (Mesa's software rasteriser here), at small sizes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "files/temp_env.hpp"
#include "gpu_fixtures.hpp"
#include "visual/gpu/gl_device.hpp"
#include "visual/gpu/shaders.hpp"

namespace qlr::visual {
namespace {

using test::chladni_record;
using test::gl_slot;
using test::plate_record;

using test::NO_POINTS;
const ViewProjection IDENTITY{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Renders one frame without points through the identity view; only the field record and the sand
// amount vary between the tests.
std::optional<ReadbackPixels> frame(GpuRendererSlot& slot, const FieldUniforms& f, float sand_amount = 1.0f) {
  VisualSettings look;
  look.sand_amount = sand_amount;
  return render_frame_guarded(slot, NO_POINTS, IDENTITY, false, 0, f, look);
}

std::uint8_t alpha_at(const ReadbackPixels& p, std::uint32_t x, std::uint32_t y) {
  // Rows are bytes_per_row apart, not width · 4. In a 100 pixel image with 512 byte rows, the
  // alpha of (50, 50) is at 50 · 512 + 50 · 4 + 3 = 25803.
  return p.bytes[static_cast<std::size_t>(y) * p.bytes_per_row + x * 4 + 3];
}

TEST(GlShaders, EveryComposedSourcePassesTheReferenceCompiler) {
  // A folder of this run's own: another run of the suite on the machine writes the same file names.
  const qlr::testing::TempDir scratch;
  const std::filesystem::path& dir = scratch.path();
  for (const ShaderModule& m : shader_modules()) {
    // Every entry of a module with several; vs_main and fs_main (or cs_main) otherwise.
    std::vector<std::pair<ShaderStage, std::string_view>> stages = m.entries;
    if (stages.empty() && m.render) stages = {{ShaderStage::Vertex, ""}, {ShaderStage::Fragment, ""}};
    if (stages.empty()) stages = {{ShaderStage::Compute, ""}};
    for (const auto& [stage, entry] : stages) {
      // The validator tells the shader stage from the file's extension.
      const char* ext = stage == ShaderStage::Vertex ? "vert" : stage == ShaderStage::Fragment ? "frag" : "comp";
      const std::filesystem::path file = dir / (std::string(m.label) + std::string(entry) + "." + ext);
      // The stream is a temporary and closes at the end of this statement, so the whole source is
      // on disk before the compiler opens it.
      std::ofstream(file) << (entry.empty() ? stage_source(stage, m.source) : stage_source(stage, m.source, entry));
      const std::string command = "glslangValidator \"" + file.string() + "\" > \"" + file.string() + ".log\" 2>&1";
      // Also nonzero when the validator is not installed; the log then holds the shell's message.
      const int rc = std::system(command.c_str());
      std::ifstream log(file.string() + ".log");
      const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
      EXPECT_EQ(rc, 0) << m.label << " " << entry << " (" << ext << "):\n" << text;
    }
  }
}

TEST(GlRenderer, ReadBackRowsArePaddedToWholeBlocks) {
  struct Case {
    std::uint32_t size, bytes_per_row;
  };
  // Four bytes per pixel, rounded up to 256: 64 · 4 = 256 fits exactly, 100 · 4 = 400 becomes 512
  // and 500 · 4 = 2000 becomes 2048. The last row is padded as well, hence the size checked below.
  for (const Case c : {Case{64, 256}, Case{100, 512}, Case{500, 2048}}) {
    auto slot = gl_slot(c.size);
    REQUIRE_GL(slot);
    const auto image = frame(*slot, plate_record());
    ASSERT_TRUE(image) << c.size;
    EXPECT_EQ(image->bytes_per_row, c.bytes_per_row);
    EXPECT_EQ(image->bytes.size(), static_cast<std::size_t>(c.bytes_per_row) * c.size);
  }
}

TEST(GlRenderer, PlateIsOpaqueInsideAndTheTextureEdgeClear) {
  auto slot = gl_slot(100);
  REQUIRE_GL(slot);
  const auto image = frame(*slot, plate_record(SHAPE_CIRCLE));
  ASSERT_TRUE(image);
  EXPECT_EQ(alpha_at(*image, 50, 50), 255);
  EXPECT_EQ(alpha_at(*image, 0, 0), 0);
  EXPECT_EQ(alpha_at(*image, 99, 99), 0);
  // Beside the rim the halo shows, with less than full cover.
  const std::uint8_t halo = alpha_at(*image, 50, 1);
  // Pixel (50, 1) has its centre about 48.5 pixels from the middle, just outside the rim at 0.95 ·
  // 50 = 47.5.
  EXPECT_GT(halo, 0);
  EXPECT_LT(halo, 200);
}

TEST(GlRenderer, SeededRunsAreIdentical) {
  std::vector<std::vector<std::uint8_t>> images;
  for (int run = 0; run < 2; ++run) {
    // A new slot for each run, so no grain positions carry over and the seed alone has to make the
    // runs equal.
    auto slot = gl_slot(64);
    REQUIRE_GL(slot);
    slot->sand_seed = 1234;
    slot->sync_readback = true;
    std::optional<ReadbackPixels> image;
    FieldUniforms f = chladni_record(2, 1, 1);
    // The image is overwritten each time, so the comparison covers the state after three steps, in
    // which any earlier difference would have had time to spread.
    for (int i = 0; i < 3; ++i) {
      f.time = static_cast<float>(i) / 60.0f;
      image = frame(*slot, f);
    }
    ASSERT_TRUE(image);
    images.push_back(image->bytes);
  }
  EXPECT_EQ(images[0], images[1]);
}

TEST(GlRenderer, SilentPlateNeverMoves) {
  auto slot = gl_slot(64);
  REQUIRE_GL(slot);
  slot->sync_readback = true;
  FieldUniforms f = plate_record();  // no modes, no excitation
  f.grain_jitter = 0.5f;             // with sand_amount 1.5: the active count stays where it starts
  std::vector<std::optional<ReadbackPixels>> images;
  for (int i = 0; i < 6; ++i) {
    f.time = static_cast<float>(i) / 60.0f;
    images.push_back(frame(*slot, f, 1.5f));
    ASSERT_TRUE(images.back());
  }
  for (int i = 2; i < 6; ++i) EXPECT_EQ(images[i]->bytes, images[1]->bytes) << i;
}

TEST(GlRenderer, SandGathersOnTheNodalLinesOfAChladniPair) {
  // psi = cos(3 pi x) cos(pi y) - cos(pi x) cos(3 pi y) on the unit plate: where grains settle, the
  // mode's amplitude must be far below its mean over the plate.
  constexpr std::uint32_t N = 96;
  auto slot = gl_slot(N);
  REQUIRE_GL(slot);
  slot->sand_seed = 5;
  slot->sync_readback = true;
  FieldUniforms f = chladni_record(3, 1, -1);
  std::optional<ReadbackPixels> image;
  // Sixty steps of 1/60 s give the grains one second to drift from where they start to the nodal
  // lines.
  for (int i = 0; i < 60; ++i) {
    f.time = static_cast<float>(i) / 60.0f;
    image = frame(*slot, f);
  }
  ASSERT_TRUE(image);
  double plate_sum = 0.0, sand_sum = 0.0;
  std::size_t plate_texels = 0, sand_texels = 0;
  for (std::uint32_t y = 0; y < N; ++y) {
    for (std::uint32_t x = 0; x < N; ++x) {
      const std::uint8_t* px = &image->bytes[static_cast<std::size_t>(y) * image->bytes_per_row + x * 4];
      // Leaves out the halo and the clear corners; only fully opaque plate pixels count.
      if (px[3] < 255) continue;
      // Pixel centres are mapped to −1..1 and then divided by 0.95, where the plate's edge lies.
      // At N = 96, column 2 gives −0.948 / 0.95 = −0.998, just inside, and so xh = 0.001.
      const double qx = (2.0 * (x + 0.5) / N - 1.0) / 0.95, qy = (2.0 * (y + 0.5) / N - 1.0) / 0.95;
      const double xh = (qx + 1.0) / 2.0, yh = (qy + 1.0) / 2.0;
      const double psi = std::abs(std::cos(3 * M_PI * xh) * std::cos(M_PI * yh) -
                                  std::cos(M_PI * xh) * std::cos(3 * M_PI * yh));
      plate_sum += psi;
      ++plate_texels;
      if (px[0] > 60) {  // the bare plate is dark, sand bright
        sand_sum += psi;
        ++sand_texels;
      }
    }
  }
  // Also guards the divisions below: once this holds, both counts are at least one.
  ASSERT_GT(sand_texels, plate_texels / 20) << "too little sand to judge";
  const double under_sand = sand_sum / sand_texels, mean = plate_sum / plate_texels;
  // Grains spread evenly would give a ratio near 1, so 0.35 cannot be reached without real
  // gathering.
  EXPECT_LT(under_sand, 0.35 * mean) << "under sand " << under_sand << ", plate mean " << mean;
}

/// The machine's own EGL devices: a software rasteriser is listed as a CPU, whatever else is there.
TEST(GlDevice, TheEglListingNamesASoftwareRasteriserACpu) {
  const std::vector<AdapterFacts> adapters = list_gl_adapters("device");
  if (adapters.empty()) GTEST_SKIP() << "no EGL device";
  bool software = false;
  for (const AdapterFacts& a : adapters) {
    if (a.name.find("llvmpipe") == std::string::npos) continue;
    software = true;
    EXPECT_EQ(a.kind, AdapterKind::Cpu) << a.name;
    EXPECT_TRUE(adapter_gpu_info(a).integrated);
  }
  // The loop skips every other adapter, so without this check a listing with no llvmpipe entry
  // would pass unexamined.
  EXPECT_TRUE(software) << "this machine renders with llvmpipe";
}

TEST(GlDevice, ABrokenShaderIsAClearError) {
  std::vector<AdapterFacts> adapters = list_gl_adapters("device");
  if (adapters.empty()) GTEST_SKIP() << "no EGL device";
  auto device = open_gl_device(adapters[0], 64);
  // Declared after the device, so it ends before the device is destroyed, also when an exception
  // leaves the block.
  DeviceScope scope(*device);
  try {
    device->create_compute_pipeline("Broken pipe", "Broken compute", "void main() { undeclared_name = 1; }\n");
    FAIL() << "a shader that does not compile must not make a pipeline";
  } catch (const GpuError& e) {
    const std::string text = e.what();
    // The message has to name the shader's label, the second argument, and not the pipeline's; the
    // compiler's own text follows it, so the offending identifier can be found.
    EXPECT_TRUE(text.starts_with("shader \"Broken compute\" does not compile: ")) << text;
    EXPECT_NE(text.find("undeclared_name"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace qlr::visual
