#pragma once
// PNG encoding of 8-bit images in memory (libpng).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qlr::capture {

/// PNG bytes of an 8-bit image, rows top first and back to back, RGB or (with `alpha`) RGBA; none when
/// the pixels are too few for the size, the size is empty, or encoding fails. [thread-safe]
std::optional<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                    std::uint32_t height, bool alpha);

}  // namespace qlr::capture
