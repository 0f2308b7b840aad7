/*
 * Turns float canvases into 8-bit PNG files through libpng and renders a line of text into a
 * coverage mask through FreeType. Both image writers share one path: open the file and write its
 * header, convert and send rows from top to bottom, then end the PNG before the destructor closes
 * it. The text renderer keeps no state between calls and returns its mask unfilled if the library
 * or font cannot be opened.
 */
#include "canvas.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <cstdio>

namespace art {

namespace {

// Adding a half makes the truncating cast round to nearest: 0.5 gives 128, and 1.0 gives 255.5,
// which still fits as 255.
uint8_t to_byte(float v) { return static_cast<uint8_t>(clamp01(v) * 255.0f + 0.5f); }

struct PngFile {
  FILE* f = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  // The PNG struct goes before the stream it writes to; the null checks cover an open() that
  // stopped early.
  ~PngFile() {
    if (png) png_destroy_write_struct(&png, &info);
    if (f) std::fclose(f);
  }
  bool open(const std::string& path, int w, int h, bool alpha) {
    f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_compression_level(png, 6);
    // Cheap-to-undo row filters: the editor decodes these images every time a window opens.
    png_set_filter(png, 0, PNG_FILTER_NONE | PNG_FILTER_SUB);
    // The colour type fixes the bytes per pixel, so row() must get the same alpha flag.
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return true;
  }
  void row(const Canvas& c, int y, bool alpha, std::vector<uint8_t>& buf) {
    const int n = alpha ? 4 : 3;
    buf.resize(static_cast<size_t>(c.width()) * n);
    for (int x = 0; x < c.width(); ++x) {
      const Colour& p = const_cast<Canvas&>(c).at(x, y);
      buf[x * n] = to_byte(p.r);
      buf[x * n + 1] = to_byte(p.g);
      buf[x * n + 2] = to_byte(p.b);
      if (alpha) buf[x * n + 3] = to_byte(p.a);
    }
    png_write_row(png, buf.data());
  }
};

}  // namespace

bool Canvas::write_png(const std::string& path, bool with_alpha) const {
  PngFile file;
  if (!file.open(path, w_, h_, with_alpha)) return false;
  std::vector<uint8_t> buf;
  for (int y = 0; y < h_; ++y) file.row(*this, y, with_alpha, buf);
  png_write_end(file.png, nullptr);
  return true;
}

// Stacks the frames downwards: 80 frames of 400 by 400 become 400 by 32000. Every frame must match
// the first one's size, which sets the header.
bool Canvas::write_strip(const std::string& path, const std::vector<Canvas>& frames) {
  if (frames.empty()) return false;
  const int w = frames[0].width(), h = frames[0].height();
  PngFile file;
  if (!file.open(path, w, h * static_cast<int>(frames.size()), true)) return false;
  std::vector<uint8_t> buf;
  for (const Canvas& frame : frames) {
    for (int y = 0; y < h; ++y) file.row(frame, y, true, buf);
  }
  png_write_end(file.png, nullptr);
  return true;
}

TextMask render_text(const std::string& font_path, const std::string& text, int pixel_size, float tracking) {
  TextMask mask;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib)) return mask;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, font_path.c_str(), 0, &face)) {
    FT_Done_FreeType(lib);
    return mask;
  }
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size));
  // FreeType metrics count 64ths of a pixel, so the shift gives whole pixels; the descender is
  // negative below the baseline, hence the sign change.
  const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
  const int descent = static_cast<int>(-(face->size->metrics.descender >> 6));
  // First pass measures, second draws.
  for (int pass = 0; pass < 2; ++pass) {
    float pen = 0;
    for (unsigned char ch : text) {
      if (FT_Load_Char(face, ch, FT_LOAD_RENDER)) continue;
      const FT_GlyphSlot g = face->glyph;
      if (pass == 1) {
        for (unsigned y = 0; y < g->bitmap.rows; ++y) {
          for (unsigned x = 0; x < g->bitmap.width; ++x) {
            const int px = static_cast<int>(pen) + g->bitmap_left + static_cast<int>(x);
            const int py = ascent - g->bitmap_top + static_cast<int>(y);
            if (px < 0 || py < 0 || px >= mask.width || py >= mask.height) continue;
            const float v = g->bitmap.buffer[y * g->bitmap.pitch + x] / 255.0f;
            float& d = mask.cover[static_cast<size_t>(py) * mask.width + px];
            // Where glyph boxes overlap, the stronger coverage wins, so the sum cannot pass 1.
            d = std::fmax(d, v);
          }
        }
      }
      pen += static_cast<float>(g->advance.x >> 6) + tracking;
    }
    if (pass == 0) {
      // Drops the tracking after the last glyph: advances of 50 and 60 with tracking 8 leave the
      // pen at 126, so the width is 120.
      mask.width = static_cast<int>(pen - tracking) + 2;
      mask.height = ascent + descent;
      mask.cover.assign(static_cast<size_t>(mask.width) * mask.height, 0.0f);
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return mask;
}

}  // namespace art
