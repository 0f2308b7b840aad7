#pragma once
// The thumbnail a saved preset receives from the current picture, and the slot through which the job
// tells the panel that a preset file has a new thumbnail.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "files/workers/load_handover.hpp"

namespace qlr::canvas {

/// [thread-safe] The preset file whose thumbnail was just stored.
HandoverSlot<std::filesystem::path>& stored_thumbnail_slot();

/// Starts the job that stores `image` (side × side RGBA) as the preset file's thumbnail. [main-thread]
void start_png_save_job(std::vector<std::uint8_t> image, std::uint32_t side, std::filesystem::path path);

}  // namespace qlr::canvas
