#include "gui/canvas/thumbnail_job.hpp"

#include "framework/log/log.hpp"

namespace qlr::canvas {

HandoverSlot<std::filesystem::path>& stored_thumbnail_slot() {
  static HandoverSlot<std::filesystem::path> slot;
  return slot;
}

void start_png_save_job(std::vector<std::uint8_t>, std::uint32_t, std::filesystem::path) {
  fw::log::info("quillora_v2::visual_core", "preset thumbnails are not built yet");
}

}  // namespace qlr::canvas
