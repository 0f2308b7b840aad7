#include "gui/widgets/images.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "gui/widgets/alloc_counter.hpp"

using alloc_counter::counting;
using alloc_counter::largest_allocation;

namespace qlr {
namespace {

// Encodes raw rows as a PNG in memory.
std::vector<uint8_t> encode_png(uint32_t w, uint32_t h, int colour_type, int depth, const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[2] = {{1, 2, 3}, {4, 5, 6}};
    png_set_PLTE(png, info, palette, 2);
  }
  png_write_info(png, info);
  const size_t stride = raw.size() / h;
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, const_cast<uint8_t*>(&raw[y * stride]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> first_pixel(const RgbaImage& image) {
  return std::vector<uint8_t>(image.pixels.begin(), image.pixels.begin() + 4);
}

TEST(DecodePng, ConvertsEachColourTypeToRgba) {
  const struct {
    const char* name;
    int colour_type;
    int depth;
    std::vector<uint8_t> raw;  // one pixel
    std::vector<uint8_t> expected;
  } cases[] = {
      {"grey", PNG_COLOR_TYPE_GRAY, 8, {77}, {77, 77, 77, 255}},
      {"grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {77, 10}, {77, 77, 77, 10}},
      {"rgb", PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}, {1, 2, 3, 255}},
      {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4}, {1, 2, 3, 4}},
      // 16-bit samples keep their high byte.
      {"rgb 16-bit", PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}, {0x12, 0x56, 0x9a, 255}},
      {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, {0x80}, {255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    const auto image = decode_png_rgba(encode_png(1, 1, c.colour_type, c.depth, c.raw));
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->width, 1u);
    EXPECT_EQ(first_pixel(*image), c.expected) << c.name;
  }
}

TEST(DecodePng, RefusesPaletteImagesAndBrokenData) {
  EXPECT_FALSE(decode_png_rgba(encode_png(1, 1, PNG_COLOR_TYPE_PALETTE, 8, {1})));
  const std::vector<uint8_t> good = encode_png(4, 4, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(48, 9));
  EXPECT_FALSE(decode_png_rgba(std::vector<uint8_t>(good.begin(), good.begin() + 40))) << "truncated";
  EXPECT_FALSE(decode_png_rgba(std::vector<uint8_t>{1, 2, 3})) << "not a PNG";
  EXPECT_FALSE(decode_png_rgba({})) << "empty";
  EXPECT_TRUE(decode_png_rgba(good));
}

TEST(DecodePng, SizesNothingByAHeaderWhoseDataCannotBeInTheFile) {
  // An 8000 x 8000 grey header with the first few bytes of its data: decoded, it would take 256 MB.
  std::vector<uint8_t> png = encode_png(8000, 8000, PNG_COLOR_TYPE_GRAY, 1, std::vector<uint8_t>(8000000, 0));
  png.resize(120);
  largest_allocation = 0;
  counting = true;
  const auto image = decode_png_rgba(png);
  counting = false;
  EXPECT_FALSE(image);
  EXPECT_LT(largest_allocation, std::size_t{1} << 20);
}

RgbaImage blank(uint32_t w, uint32_t h) {
  RgbaImage image{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0)};
  return image;
}

TEST(DownscaleForTexture, KeepsWhatFitsAndDividesByWholeFactors) {
  const struct {
    uint32_t w, h, want_w, want_h;
  } cases[] = {
      {8192, 2, 8192, 2},  // exactly the limit
      {8193, 2, 4096, 1},  // n = 2, the remainder column and row dropped
      {1, 9000, 1, 9000},  // n = 2 exceeds the width: unchanged
      {16385, 3, 5461, 1},  // n = 3
  };
  for (const auto& c : cases) {
    const RgbaImage out = downscale_for_texture(blank(c.w, c.h));
    EXPECT_EQ(out.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(out.height, c.want_h) << c.w << "x" << c.h;
    EXPECT_EQ(out.pixels.size(), static_cast<size_t>(out.width) * out.height * 4);
  }
}

TEST(DownscaleForTexture, AveragesEachChannelOverItsBlockAndTruncates) {
  RgbaImage image = blank(8194, 2);
  // The first 2 × 2 block: channel values 0, 1, 2, 4 → mean 1.75 → 1; alpha 255 everywhere.
  const uint8_t values[4] = {0, 1, 2, 4};
  const size_t at[4] = {0, 1, 8194, 8195};
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = &image.pixels[at[i] * 4];
    p[0] = values[i];
    p[1] = static_cast<uint8_t>(values[i] * 60);
    p[2] = 255;
    p[3] = 255;
  }
  const RgbaImage out = downscale_for_texture(std::move(image));
  ASSERT_EQ(out.width, 4097u);
  EXPECT_EQ(first_pixel(out), (std::vector<uint8_t>{1, 105, 255, 255}));
}

TEST(FilmStripLayout, FollowsTheRatioNearestAWholeNumber) {
  const struct {
    float w, h;
    FilmStripLayout expected;
  } cases[] = {
      {100, 8000, {80, false}},
      {300, 100, {3, true}},
      {100, 100, {1, false}},
      {400, 100, {4, true}},
      {1, 0.4f, {3, true}},   // a = 2.5 rounds away from zero
      {0.4f, 1, {3, false}},  // b = 2.5 → 3: the nearer whole ratio still wins
  };
  for (const auto& c : cases) {
    EXPECT_EQ(film_strip_layout(c.w, c.h), c.expected) << c.w << "x" << c.h;
  }
}

TEST(EmbeddedImages, HaveTheSizesAndColourTypesTheEditorExpects) {
  const struct {
    const char* name;
    uint32_t w, h;  // after decoding (the strips are scaled down by 4)
  } cases[] = {
      {"brushed_metal", 512, 512}, {"bordo_sfondo", 1483, 1425}, {"bordo_lissajous", 1440, 1435},
      {"screw_0", 96, 96},         {"screw_3", 96, 96},          {"maker_symbol", 96, 96},
      {"maker_logotype", 560, 193}, {"service_emblem", 220, 115},
  };
  for (const auto& c : cases) {
    const auto image = decode_png_rgba(embedded_image(c.name));
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->width, c.w) << c.name;
    EXPECT_EQ(image->height, c.h) << c.name;
  }
  // The metal is RGB (opaque); the others carry alpha.
  const auto metal = embedded_image("brushed_metal");
  ASSERT_GT(metal.size(), 26u);
  EXPECT_EQ(metal[25], PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(embedded_image("screw_1")[25], PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_TRUE(embedded_image("no_such_image").empty());
}

TEST(EmbeddedImages, KnobStripBecomesAVerticalStripOfEightyFrames) {
  const auto image = decode_png_rgba(embedded_image("knob_strip"));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 100u);
  EXPECT_EQ(image->height, 8000u);
  EXPECT_EQ(film_strip_layout(100, 8000), (FilmStripLayout{80, false}));
}

// Cut-out artwork lies on the panels: outside its shape nothing is painted, inside it is solid.
TEST(EmbeddedImages, CutOutArtworkIsClearAroundItsShape) {
  const struct {
    const char* name;
    uint32_t clear_x, clear_y;  // a pixel outside the shape (or in a frame's opening)
    uint32_t solid_x, solid_y;  // a pixel on the shape
  } cases[] = {
      {"knob_strip", 1, 1, 50, 50},
      {"knob_strip_mb", 1, 1, 50, 50},
      {"screw_0", 0, 0, 48, 48},
      {"bordo_sfondo", 723, 710, 222, 710},
      {"bordo_sfondo", 40, 712, 222, 710},  // the frame's band hugs its opening; its outer parts stay clear
      {"bordo_lissajous", 720, 717, 263, 705},
      {"bordo_lissajous", 30, 717, 263, 705},
  };
  for (const auto& c : cases) {
    const auto image = decode_png_rgba(embedded_image(c.name));
    ASSERT_TRUE(image) << c.name;
    const auto alpha = [&](uint32_t x, uint32_t y) { return image->pixels[(size_t{y} * image->width + x) * 4 + 3]; };
    EXPECT_EQ(alpha(c.clear_x, c.clear_y), 0) << c.name;
    EXPECT_EQ(alpha(c.solid_x, c.solid_y), 255) << c.name;
  }
}

TEST(EmbeddedImages, TheLissajousBezelDrawnOverItsSquareFramesTheStage) {
  // The panel draws the image over a square 1.45 times the stage's side: what it covers (the ring and its
  // shadow) must stay within the stage, so the canvas around the stage never clips it.
  const auto image = decode_png_rgba(embedded_image("bordo_lissajous"));
  ASSERT_TRUE(image);
  const auto alpha = [&](uint32_t x, uint32_t y) {
    return image->pixels[(size_t{y} * image->width + x) * 4 + 3];
  };
  uint32_t left = image->width, right = 0, top = image->height, bottom = 0;
  for (uint32_t y = 0; y < image->height; ++y) {
    for (uint32_t x = 0; x < image->width; ++x) {
      if (alpha(x, y) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  ASSERT_LT(left, right);
  const float per_stage = static_cast<float>(image->width) / 1.45f;
  EXPECT_LE(static_cast<float>(right - left + 1) / per_stage, 1.0f);
  EXPECT_LE(static_cast<float>(bottom - top + 1) / per_stage, 1.0f);
  EXPECT_GE(static_cast<float>(right - left + 1) / per_stage, 0.93f) << "the ring frames the picture";
}

}  // namespace
}  // namespace qlr
