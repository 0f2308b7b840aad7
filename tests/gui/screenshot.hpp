/*
 * Encodes an RGBA capture as an 8-bit PNG through libpng, named after the caller's label. With the
 * variable unset or the file not openable it returns silently, so the calling test goes on.
 */
#pragma once
// Window tests' captures written as PNG files for looking at them, when QLR_SCREENSHOT_DIR names a folder.

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/editor/gl_painter.hpp"

namespace qlr::testing {

inline void save_if_asked(const RgbaImage& image, const std::string& name) {
  const char* dir = std::getenv("QLR_SCREENSHOT_DIR");
  if (!dir) return;
  const std::string path = std::string(dir) + "/" + name + ".png";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Pixels are packed at four bytes each, so row y starts at byte y * width * 4: at width 100, row
  // 2 starts at 800.
  for (uint32_t y = 0; y < image.height; ++y) png_write_row(png, const_cast<uint8_t*>(&image.pixels[y * image.width * 4]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

}  // namespace qlr::testing
