// Feeds arbitrary bytes to the PNG decoder behind the editor's textures and preset thumbnails. A decoded
// image holds four bytes for each of its pixels and fits a texture: no side above the largest texture
// side unless the other side is too short to be averaged down.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support/fuzz_check.hpp"
#include "gui/widgets/images.hpp"

using qlr::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto image = qlr::decode_png_rgba(std::span<const std::uint8_t>(data, size));
  if (!image) return 0;
  check(image->pixels.size() == static_cast<std::size_t>(image->width) * image->height * 4,
        "four bytes for every pixel");
  const std::uint32_t longer = image->width > image->height ? image->width : image->height;
  const std::uint32_t shorter = image->width > image->height ? image->height : image->width;
  const std::uint32_t n = (longer + qlr::kMaxTextureSide - 1) / qlr::kMaxTextureSide;
  check(longer <= qlr::kMaxTextureSide || shorter < n, "the image fits a texture");
  return 0;
}
