/*
 * Turns tightly packed 8-bit RGB or RGBA rows into a PNG in memory: libpng hands its output to a
 * callback that appends to a vector, and an error it raises jumps back into encode_png, which
 * returns nullopt.
 */
#include "capture/png_encode.hpp"

#include <png.h>

namespace qlr::capture {

namespace {
void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void no_flush(png_structp) {}
}  // namespace

std::optional<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                    std::uint32_t height, bool alpha) {
  const std::size_t channels = alpha ? 4 : 3;
  // Widening to size_t keeps the product from wrapping at 32 bits; 2 × 2 RGB needs 12 bytes, and
  // surplus input is ignored.
  if (width == 0 || height == 0 || pixels.size() < std::size_t{width} * height * channels)
    return std::nullopt;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    rows[y] = const_cast<png_bytep>(pixels.data() + std::size_t{y} * width * channels);
  }
  // An error in the calls below resumes here with a non-zero value; both vectors exist before this
  // point, so the jump skips no destructor.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, append, no_flush);
  png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace qlr::capture
