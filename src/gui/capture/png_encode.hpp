#pragma once
// PNG encoding to memory of 8-bit RGB or RGBA pictures (rows top first, back to back).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qlr::capture_ui {

enum class PngChannels : std::uint8_t { Rgb = 3, Rgba = 4 };

/// PNG bytes of the picture; none when it is empty, shorter than width × height × channels bytes, or
/// the encoder fails. [thread-safe]
std::optional<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                    std::uint32_t height, PngChannels channels);

}  // namespace qlr::capture_ui
