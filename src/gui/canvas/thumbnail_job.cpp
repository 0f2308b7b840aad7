#include "gui/canvas/thumbnail_job.hpp"

#include <png.h>

#include <cstdio>
#include <thread>

#include "state/preset_file.hpp"

namespace qlr::canvas {

HandoverSlot<std::filesystem::path>& stored_thumbnail_slot() {
  static HandoverSlot<std::filesystem::path> slot;
  return slot;
}

std::optional<std::vector<std::uint8_t>> thumbnail_pixels(std::span<const std::uint8_t> rgba, std::uint32_t side) {
  if (side < THUMB_SIDE || rgba.size() < static_cast<std::size_t>(side) * side * 4) return std::nullopt;
  const std::uint32_t b = side / THUMB_SIDE;
  std::vector<std::uint8_t> out(THUMB_SIDE * THUMB_SIDE * 3);
  for (std::uint32_t i = 0; i < THUMB_SIDE; ++i) {
    for (std::uint32_t j = 0; j < THUMB_SIDE; ++j) {
      for (std::uint32_t c = 0; c < 3; ++c) {
        std::uint64_t sum = 0;
        for (std::uint32_t r = i * b; r < i * b + b; ++r)
          for (std::uint32_t k = j * b; k < j * b + b; ++k) sum += rgba[(static_cast<std::size_t>(r) * side + k) * 4 + c];
        out[(i * THUMB_SIDE + j) * 3 + c] = static_cast<std::uint8_t>(sum / (static_cast<std::uint64_t>(b) * b));
      }
    }
  }
  return out;
}

namespace {
void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void no_flush(png_structp) {}
}  // namespace

std::optional<std::vector<std::uint8_t>> encode_png_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                                        std::uint32_t height) {
  if (rgb.size() < static_cast<std::size_t>(width) * height * 3 || width == 0 || height == 0) return std::nullopt;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(rgb.data() + static_cast<std::size_t>(y) * width * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, append, no_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void png_save_job(PngSaveJob job) {
  const auto pixels = thumbnail_pixels(job.pixels, job.side);
  if (!pixels) return;  // a short image or a side below 64 stores nothing
  const auto png = encode_png_rgb(*pixels, THUMB_SIDE, THUMB_SIDE);
  if (!png) return;
  const Result<void> stored = store_preset_thumbnail(job.path, *png);
  if (!stored) {
    std::fprintf(stderr, "Thumbnail embed failed: %s\n", stored.error().c_str());
    return;
  }
  stored_thumbnail_slot().put(job.path);
}

void start_png_save_job(std::vector<std::uint8_t> image, std::uint32_t side, std::filesystem::path path) {
  std::thread([job = PngSaveJob{std::move(image), std::move(path), side}]() mutable { png_save_job(std::move(job)); })
      .detach();
}

}  // namespace qlr::canvas
