#include "gui/widgets/images.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "common/numeric.hpp"

namespace qlr {

namespace {

constexpr size_t kReadBufferBytes = 32 * 1024;
constexpr size_t kDecoderMemoryLimit = 64u * 1024 * 1024;
// Deflate expands its input at most about 1032-fold: image data beyond that cannot be in the file.
constexpr double kMaxInflateRatio = 1032.0;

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

// Whether the data of every chunk before the image data lies within the bytes. The decoder sizes a
// buffer by a chunk's declared length before it reads the chunk, so a length beyond the end would cost
// that much memory only to end as truncated data.
bool chunks_fit(std::span<const uint8_t> bytes) {
  size_t at = 8;
  while (at + 8 <= bytes.size()) {
    const uint32_t length = (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
                            (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]};
    if (length > bytes.size() - at - 8) return false;
    if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0) return true;
    at += 12 + static_cast<size_t>(length);
  }
  return true;
}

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

namespace {

/// The whole factor by which a w × h image is scaled down (1: kept at full size).
uint32_t downscale_factor(uint32_t w, uint32_t h) {
  const uint32_t m = std::max(w, h);
  if (w == 0 || h == 0 || m <= kMaxTextureSide) return 1;
  const uint32_t n = (m + kMaxTextureSide - 1) / kMaxTextureSide;
  return (w < n || h < n) ? 1 : n;
}

/// Box averaging by a whole factor n, fed one full-size RGBA row at a time; every n rows give one
/// output row. Whole-number sums of bytes stay exact in a 32-bit float up to 2^24, so summing as
/// integers gives the same means as summing in floats for every factor up to 256.
class BoxAverager {
 public:
  BoxAverager(uint32_t width, uint32_t n) : n_(n), out_width_(width / n), sums_(static_cast<size_t>(width / n) * 4) {}

  /// Adds a row; after the n-th, writes the averaged row to out and starts the next one.
  void add_row(const uint8_t* row, uint8_t* out) {
    for (uint32_t x = 0; x < out_width_; ++x) {
      const uint8_t* block = row + static_cast<size_t>(x) * n_ * 4;
      uint32_t* s = &sums_[static_cast<size_t>(x) * 4];
      for (uint32_t dx = 0; dx < n_; ++dx) {
        s[0] += block[dx * 4];
        s[1] += block[dx * 4 + 1];
        s[2] += block[dx * 4 + 2];
        s[3] += block[dx * 4 + 3];
      }
    }
    if (++rows_ < n_) return;
    const float inverse = 1.0f / static_cast<float>(n_ * n_);
    for (size_t i = 0; i < sums_.size(); ++i) {
      out[i] = static_cast<uint8_t>(saturating_cast<int>(safe_clamp(static_cast<float>(sums_[i]) * inverse, 0.0f, 255.0f)));
    }
    std::fill(sums_.begin(), sums_.end(), 0u);
    rows_ = 0;
  }

 private:
  uint32_t n_, out_width_;
  uint32_t rows_ = 0;
  std::vector<uint32_t> sums_;
};

RgbaImage sized(uint32_t w, uint32_t h) {
  RgbaImage image;
  image.width = w;
  image.height = h;
  image.pixels.assign(static_cast<size_t>(w) * h * 4, 0);
  return image;
}

size_t channels_of(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Grey: return 1;
    case PixelLayout::GreyAlpha: return 2;
    case PixelLayout::Rgb: return 3;
    default: return 4;
  }
}

}  // namespace

RgbaImage downscale_for_texture(RgbaImage image) {
  const uint32_t n = downscale_factor(image.width, image.height);
  if (n == 1) return image;
  RgbaImage out = sized(image.width / n, image.height / n);
  BoxAverager averager(image.width, n);
  for (uint32_t y = 0; y < out.height * n; ++y) {
    averager.add_row(&image.pixels[static_cast<size_t>(y) * image.width * 4],
                     &out.pixels[static_cast<size_t>(y / n) * out.width * 4]);
  }
  return out;
}

std::optional<RgbaImage> decode_png_rgba(std::span<const uint8_t> bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0 || !chunks_fit(bytes)) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignore_warning);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  MemoryReader reader{bytes};
  // Declared before setjmp so that a decoding error (longjmp) leaves them in a defined state.
  std::vector<uint8_t> frame, row, rgba_row;
  std::vector<png_bytep> rows;
  std::optional<BoxAverager> averager;
  RgbaImage image;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &reader, MemoryReader::read);
  png_set_chunk_malloc_max(png, kDecoderMemoryLimit);
  png_read_info(png, info);

  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const int colour_type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // A header that announces more image data (rows with their filter bytes) than the file can hold is
  // refused before anything is sized by it.
  const double raw_bytes = (static_cast<double>(png_get_rowbytes(png, info)) + 1.0) * h;
  if (raw_bytes > kMaxInflateRatio * static_cast<double>(bytes.size())) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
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
  const bool interlaced = png_set_interlace_handling(png) > 1;
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  if (static_cast<double>(stride) * h > static_cast<double>(kDecoderMemoryLimit)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  const size_t channels = channels_of(layout);
  const uint32_t n = downscale_factor(w, h);

  if (n > 1 && !interlaced) {
    // Large images are averaged down while they are read, n rows at a time, so the full-size frame
    // never has to be held.
    image = sized(w / n, h / n);
    averager.emplace(w, n);
    row.resize(stride);
    rgba_row.resize(static_cast<size_t>(w) * 4);
    for (png_uint_32 y = 0; y < image.height * n; ++y) {
      png_read_row(png, row.data(), nullptr);
      expand_pixels_to_rgba(layout, std::span<const uint8_t>(row.data(), w * channels), rgba_row);
      averager->add_row(rgba_row.data(), &image.pixels[static_cast<size_t>(y / n) * image.width * 4]);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
  }

  // RGBA frames decode straight into the image; the other layouts through a frame buffer.
  image = sized(w, h);
  const bool direct = layout == PixelLayout::Rgba;
  if (!direct) frame.assign(stride * h, 0);
  uint8_t* target = direct ? image.pixels.data() : frame.data();
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = target + y * stride;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  if (!direct) {
    for (png_uint_32 y = 0; y < h; ++y) {
      expand_pixels_to_rgba(layout, std::span<const uint8_t>(rows[y], w * channels),
                            std::span<uint8_t>(&image.pixels[static_cast<size_t>(y) * w * 4], w * 4));
    }
  }
  return downscale_for_texture(std::move(image));
}

std::optional<TextureHandle> decode_png_texture(GuiContext& gui, std::string_view, std::span<const uint8_t> png,
                                                TextureOptions options) {
  auto image = decode_png_rgba(png);
  if (!image) return std::nullopt;
  options.linear = true;
  // A context without a painter (a test or a bench) makes no texture: the image stays absent.
  TextureHandle texture = gui.load_texture(*image, options);
  if (!texture) return std::nullopt;
  return texture;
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
