// The thumbnail a saved preset receives, on real preset files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "gui/canvas/thumbnail_job.hpp"
#include "gui/widgets/images.hpp"
#include "state/preset_file.hpp"
#include "files/temp_env.hpp"

namespace qlr::canvas {
namespace {

// Builds tightly packed RGBA rows, top to bottom, from `colour(x, y)`, which must return three
// bytes; alpha is fixed at 255.
std::vector<std::uint8_t> image_of(std::uint32_t side, auto colour) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(side) * side * 4);
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      const auto [r, g, b] = colour(x, y);
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * side + x) * 4];
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  return px;
}

// Binary mode keeps line endings as stored, so contents can be compared byte for byte; a file that
// cannot be opened reads as "".
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Thumbnail, ReductionAndShortInputs) {
  const auto red = thumbnail_pixels(image_of(512, [](auto, auto) { return std::array<std::uint8_t, 3>{255, 0, 0}; }), 512);
  ASSERT_TRUE(red);
  ASSERT_EQ(red->size(), 64u * 64 * 3);
  // Packing a pixel into one integer lets a failure print the whole colour.
  for (std::size_t i = 0; i < red->size(); i += 3) EXPECT_EQ(((*red)[i] << 16) | ((*red)[i + 1] << 8) | (*red)[i + 2], 0xFF0000);
  const auto alternating = thumbnail_pixels(image_of(512, [](std::uint32_t x, std::uint32_t y) {
                                              const std::uint8_t v = (x + y) % 2 ? 255 : 0;
                                              return std::array<std::uint8_t, 3>{v, v, v};
                                            }),
                                            512);
  // Going from 512 to 64, each output pixel stands for an 8 by 8 block: 32 values of 255 and 32 of
  // 0 average 127.5, and 127 pins dropping the fraction.
  for (std::uint8_t v : *alternating) EXPECT_EQ(v, 127);
  // This buffer is complete for its side, so the refusal is about a side just under 64; the next
  // one holds a single row of 512.
  EXPECT_FALSE(thumbnail_pixels(std::vector<std::uint8_t>(63 * 63 * 4), 63));
  EXPECT_FALSE(thumbnail_pixels(std::vector<std::uint8_t>(512 * 4), 512));
}

TEST(Thumbnail, TheJobStoresA64SquareRgbPngInThePresetFile) {
  qlr::testing::TempDir dir;
  const auto path = dir.path() / "red.qlr2";
  ASSERT_TRUE(save_preset_file(quillora_state_default(), std::nullopt, std::nullopt, path, PresetMeta{}, json::Value{}));
  // The slot is shared between tests, so a path left by an earlier one must go first.
  stored_thumbnail_slot().clear();
  png_save_job({image_of(512, [](auto, auto) { return std::array<std::uint8_t, 3>{255, 0, 0}; }), path, 512});
  EXPECT_EQ(stored_thumbnail_slot().take(), std::optional(path));
  const auto meta = read_preset_meta_file(path);
  ASSERT_TRUE(meta && meta->thumb);
  const auto png = decode_base64(*meta->thumb);
  ASSERT_TRUE(png);
  const std::string& bytes = *png;
  ASSERT_GT(bytes.size(), 26u);
  // A PNG has 8 signature bytes, 8 of chunk length and type, then width and height at 4 each,
  // which puts the bit depth at offset 24.
  EXPECT_EQ(static_cast<unsigned char>(bytes[24]), 8);  // bit depth
  EXPECT_EQ(static_cast<unsigned char>(bytes[25]), 2);  // colour type RGB
  const auto decoded = decode_png_rgba(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 64u);
  EXPECT_EQ(decoded->height, 64u);
  EXPECT_EQ(decoded->pixels[0], 255);
  EXPECT_EQ(decoded->pixels[1], 0);
}

TEST(Thumbnail, AnotherFormatIsLeftAsItIs) {
  qlr::testing::TempDir dir;
  const auto path = dir.path() / "other.qlr2";
  // Well-formed JSON, so the refusal comes from its format and not from a parse error.
  const std::string text = "{\"format\": \"something else\", \"x\": 1}\n";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // job runs.
  std::ofstream(path, std::ios::binary) << text;
  stored_thumbnail_slot().clear();
  ::testing::internal::CaptureStderr();
  png_save_job({image_of(512, [](auto, auto) { return std::array<std::uint8_t, 3>{1, 2, 3}; }), path, 512});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Thumbnail embed failed: non \u00e8 un preset V2\n");
  EXPECT_EQ(read_file(path), text);
  // A failed embed must not announce the path as a stored thumbnail.
  EXPECT_FALSE(stored_thumbnail_slot().take());
}

}  // namespace
}  // namespace qlr::canvas
