/*
 * Shrinks a square picture to a thumbnail, encodes it as PNG and stores it in a preset file, away
 * from the calling thread. start_png_save_job hands the data to a worker that runs png_save_job;
 * each step there ends the job if it fails. A success is announced through the slot, which the GUI
 * side empties in run_saved_followups.
 */
#include "gui/canvas/thumbnail_job.hpp"

#include <cstdio>
#include <thread>

#include "capture/png_encode.hpp"
#include "state/preset_file.hpp"

namespace qlr::canvas {

HandoverSlot<std::filesystem::path>& stored_thumbnail_slot() {
  // A local static is created on first use, and the language guarantees that this happens once
  // even if two threads arrive together.
  static HandoverSlot<std::filesystem::path> slot;
  return slot;
}

std::optional<std::vector<std::uint8_t>> thumbnail_pixels(std::span<const std::uint8_t> rgba, std::uint32_t side) {
  if (side < THUMB_SIDE || rgba.size() < static_cast<std::size_t>(side) * side * 4) return std::nullopt;
  // The division drops the remainder: a side of 512 gives blocks of 8, but a side of 100 gives
  // blocks of 1 and takes just the top-left 64 × 64 pixels.
  const std::uint32_t b = side / THUMB_SIDE;
  std::vector<std::uint8_t> out(THUMB_SIDE * THUMB_SIDE * 3);
  for (std::uint32_t i = 0; i < THUMB_SIDE; ++i) {
    for (std::uint32_t j = 0; j < THUMB_SIDE; ++j) {
      for (std::uint32_t c = 0; c < 3; ++c) {
        std::uint64_t sum = 0;
        for (std::uint32_t r = i * b; r < i * b + b; ++r)
          for (std::uint32_t k = j * b; k < j * b + b; ++k) sum += rgba[(static_cast<std::size_t>(r) * side + k) * 4 + c];
        out[(i * THUMB_SIDE + j) * 3 + c] = static_cast<std::uint8_t>(sum / (static_cast<std::uint64_t>(b) * b));
      }
    }
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> encode_png_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                                        std::uint32_t height) {
  return capture::encode_png(rgb, width, height, false);
}

void png_save_job(PngSaveJob job) {
  const auto pixels = thumbnail_pixels(job.pixels, job.side);
  if (!pixels) return;  // a short image or a side below 64 stores nothing
  const auto png = encode_png_rgb(*pixels, THUMB_SIDE, THUMB_SIDE);
  if (!png) return;
  const Result<void> stored = store_preset_thumbnail(job.path, *png);
  if (!stored) {
    std::fprintf(stderr, "Thumbnail embed failed: %s\n", stored.error().c_str());
    return;
  }
  // The path is put into the slot after the store has succeeded, so a reader that reacts to it
  // finds the new thumbnail in the file.
  stored_thumbnail_slot().put(job.path);
}

void start_png_save_job(std::vector<std::uint8_t> image, std::uint32_t side, std::filesystem::path path) {
  // The job owns the image and the path, so the caller may change its own buffers at once. Nothing
  // joins the detached thread.
  std::thread([job = PngSaveJob{std::move(image), std::move(path), side}]() mutable { png_save_job(std::move(job)); })
      .detach();
}

}  // namespace qlr::canvas
