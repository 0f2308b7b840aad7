#pragma once
// The thumbnail a saved preset receives from the current picture: an 8 × 8 box-filtered 64 × 64 RGB
// reduction, encoded as PNG in memory and stored into the preset file on a worker thread; the slot
// through which the job tells the panel that a preset file has a new thumbnail.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "workers/load_handover.hpp"

namespace qlr::canvas {

inline constexpr std::uint32_t THUMB_SIDE = 64;

/// [thread-safe] The preset file whose thumbnail was just stored.
HandoverSlot<std::filesystem::path>& stored_thumbnail_slot();

/// The 64 × 64 RGB bytes of a side × side RGBA image (each pixel the floor average of a
/// (side / 64)² block); none when the image is shorter than side² × 4 bytes or side is below 64.
std::optional<std::vector<std::uint8_t>> thumbnail_pixels(std::span<const std::uint8_t> rgba, std::uint32_t side);

/// PNG bytes of an 8-bit RGB image; none when encoding fails.
std::optional<std::vector<std::uint8_t>> encode_png_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                                        std::uint32_t height);

struct PngSaveJob {
  std::vector<std::uint8_t> pixels;
  std::filesystem::path path;
  std::uint32_t side = 0;
};

/// The job's body: reduce, encode, store, announce; a failed store prints "Thumbnail embed failed: …".
void png_save_job(PngSaveJob job);

/// Starts png_save_job on a detached thread of its own. [main-thread]
void start_png_save_job(std::vector<std::uint8_t> image, std::uint32_t side, std::filesystem::path path);

}  // namespace qlr::canvas
