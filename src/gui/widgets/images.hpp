#pragma once
// The editor's raster images: PNG decoding into textures (also used for preset thumbnails), the pixel
// conversions behind it, the frame layout of a film strip, and the images compiled into the program.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framework/editor/gui_context.hpp"

namespace qlr {

/// Largest texture side; larger images are box-averaged down by a whole factor.
inline constexpr uint32_t kMaxTextureSide = 8192;

/// Sample layouts a PNG frame can have after decoding (8 bits per sample).
enum class PixelLayout { Grey, GreyAlpha, Rgb, Rgba };

/// Converts pixels of the given layout to RGBA8 (dst holds 4 bytes per source pixel).
void expand_pixels_to_rgba(PixelLayout layout, std::span<const uint8_t> src, std::span<uint8_t> dst);

/// Decodes a PNG into straight-alpha RGBA8, scaled down when a side exceeds kMaxTextureSide.
/// Palette images, unreadable data and frame errors give nothing. 16-bit samples keep their high byte.
std::optional<RgbaImage> decode_png_rgba(std::span<const uint8_t> png);

/// Box-averages an image whose longer side exceeds kMaxTextureSide by n = ceil(side / 8192), unless a
/// side is shorter than n; the remainder columns and rows are dropped.
RgbaImage downscale_for_texture(RgbaImage image);

/// decode_png_rgba, then registration as a texture (linear filtering, no mipmaps; clamped unless the
/// options ask for repeating wrap). The name says what the texture is for.
std::optional<TextureHandle> decode_png_texture(GuiContext& gui, std::string_view name,
                                                std::span<const uint8_t> png, TextureOptions options = {});

/// How the frames of a film strip sit in its texture.
struct FilmStripLayout {
  uint32_t frames = 1;
  bool horizontal = false;
  bool operator==(const FilmStripLayout&) const = default;
};
/// What the film-strip knob reads under "knob_strip_layout" (and "knob_strip_layout_mb").
using StripLayoutEntry = FilmStripLayout;
/// The layout of a w × h strip: along the axis whose size ratio is nearer to a whole number.
FilmStripLayout film_strip_layout(float width, float height);

/// An image compiled into the program ("knob_strip", "brushed_metal", "screw_0", ...); empty if unknown.
std::span<const uint8_t> embedded_image(std::string_view name);

}  // namespace qlr
