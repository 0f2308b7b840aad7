#include "gui/widgets/images.hpp"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "common/numeric.hpp"

namespace qlr {

namespace {

constexpr size_t kReadBufferBytes = 32 * 1024;
constexpr size_t kDecoderMemoryLimit = 64u * 1024 * 1024;

struct MemoryReader {
  std::span<const uint8_t> data;
  size_t offset = 0;
  // Reads are served in pieces of at most the read buffer's size.
  static void read(png_structp png, png_bytep out, png_size_t count) {
    auto* self = static_cast<MemoryReader*>(png_get_io_ptr(png));
    size_t done = 0;
    while (done < count) {
      const size_t piece = std::min(count - done, kReadBufferBytes);
      if (self->offset + piece > self->data.size()) png_error(png, "truncated PNG data");
      std::memcpy(out + done, self->data.data() + self->offset, piece);
      self->offset += piece;
      done += piece;
    }
  }
};

void ignore_warning(png_structp, png_const_charp) {}

}  // namespace

void expand_pixels_to_rgba(PixelLayout layout, std::span<const uint8_t> src, std::span<uint8_t> dst) {
  size_t o = 0;
  switch (layout) {
    case PixelLayout::Grey:
      for (size_t i = 0; i < src.size() && o + 3 < dst.size(); ++i, o += 4) {
        dst[o] = dst[o + 1] = dst[o + 2] = src[i];
        dst[o + 3] = 255;
      }
      break;
    case PixelLayout::GreyAlpha:
      for (size_t i = 0; i + 1 < src.size() && o + 3 < dst.size(); i += 2, o += 4) {
        dst[o] = dst[o + 1] = dst[o + 2] = src[i];
        dst[o + 3] = src[i + 1];
      }
      break;
    case PixelLayout::Rgb:
      for (size_t i = 0; i + 2 < src.size() && o + 3 < dst.size(); i += 3, o += 4) {
        dst[o] = src[i];
        dst[o + 1] = src[i + 1];
        dst[o + 2] = src[i + 2];
        dst[o + 3] = 255;
      }
      break;
    case PixelLayout::Rgba:
      std::memcpy(dst.data(), src.data(), std::min(src.size(), dst.size()));
      break;
  }
}

RgbaImage downscale_for_texture(RgbaImage image) {
  const uint32_t w = image.width, h = image.height;
  const uint32_t m = std::max(w, h);
  if (w == 0 || h == 0 || m <= kMaxTextureSide) return image;
  const uint32_t n = (m + kMaxTextureSide - 1) / kMaxTextureSide;
  if (w < n || h < n) return image;
  RgbaImage out;
  out.width = w / n;
  out.height = h / n;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
  const float inverse = 1.0f / static_cast<float>(n * n);
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (uint32_t dy = 0; dy < n; ++dy) {
        const uint8_t* row = &image.pixels[((static_cast<size_t>(y) * n + dy) * w + static_cast<size_t>(x) * n) * 4];
        for (uint32_t dx = 0; dx < n; ++dx) {
          for (int c = 0; c < 4; ++c) sum[c] += static_cast<float>(row[dx * 4 + c]);
        }
      }
      uint8_t* o = &out.pixels[(static_cast<size_t>(y) * out.width + x) * 4];
      for (int c = 0; c < 4; ++c) {
        o[c] = static_cast<uint8_t>(saturating_cast<int>(safe_clamp(sum[c] * inverse, 0.0f, 255.0f)));
      }
    }
  }
  return out;
}

std::optional<RgbaImage> decode_png_rgba(std::span<const uint8_t> bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignore_warning);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  MemoryReader reader{bytes};
  // Declared before setjmp so that a decoding error (longjmp) leaves them in a defined state.
  std::vector<uint8_t> frame;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &reader, MemoryReader::read);
  png_set_chunk_malloc_max(png, kDecoderMemoryLimit);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);

  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const int colour_type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  PixelLayout layout;
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: layout = PixelLayout::Grey; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: layout = PixelLayout::GreyAlpha; break;
    case PNG_COLOR_TYPE_RGB: layout = PixelLayout::Rgb; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: layout = PixelLayout::Rgba; break;
    default:
      png_destroy_read_struct(&png, &info, nullptr);
      return std::nullopt;  // palette images are not used for textures
  }
  // Samples become 8-bit: 16-bit samples keep their high byte, grey below 8 bits is widened.
  if (depth == 16) png_set_strip_16(png);
  if (depth < 8 && colour_type == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  if (static_cast<double>(stride) * h > static_cast<double>(kDecoderMemoryLimit)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  frame.assign(stride * h, 0);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = frame.data() + y * stride;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);

  RgbaImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(static_cast<size_t>(w) * h * 4);
  const size_t channels = layout == PixelLayout::Grey ? 1 : layout == PixelLayout::GreyAlpha ? 2
                          : layout == PixelLayout::Rgb ? 3 : 4;
  for (png_uint_32 y = 0; y < h; ++y) {
    expand_pixels_to_rgba(layout, std::span<const uint8_t>(rows[y], w * channels),
                          std::span<uint8_t>(&image.pixels[static_cast<size_t>(y) * w * 4], w * 4));
  }
  return downscale_for_texture(std::move(image));
}

std::optional<TextureHandle> decode_png_texture(GuiContext& gui, std::string_view, std::span<const uint8_t> png,
                                                TextureOptions options) {
  auto image = decode_png_rgba(png);
  if (!image) return std::nullopt;
  options.linear = true;
  return gui.load_texture(*image, options);
}

FilmStripLayout film_strip_layout(float w, float h) {
  const float a = w / h;
  const float b = h / w;
  const float ra = std::round(a), rb = std::round(b);
  const float ea = std::fabs(a - ra) / nan_max(a, 1.0f);
  const float eb = std::fabs(b - rb) / nan_max(b, 1.0f);
  FilmStripLayout layout;
  layout.horizontal = ea < eb;
  const uint32_t count = saturating_cast<uint32_t>(layout.horizontal ? ra : rb);
  layout.frames = count == 0 ? 1 : count;
  return layout;
}

}  // namespace qlr
