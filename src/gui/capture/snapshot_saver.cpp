/*
 * Saves pictures as PNG files on detached threads, rendering a larger photo first where one is
 * asked for. A request up to the live edge goes straight to the save task; a larger one becomes a
 * PhotoJob whose thread renders, packs the rows and then runs that same task. Jobs are moved into
 * their threads, so a worker does not depend on the caller's data. What the workers share is the
 * target folder, where claiming a name by exclusive creation keeps them apart.
 */
#include "gui/capture/snapshot_saver.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "capture/encoder_worker.hpp"
#include "common/atomic_file.hpp"
#include "files/folders.hpp"
#include "gui/capture/png_encode.hpp"

namespace qlr::capture_ui {
namespace {

namespace fs = std::filesystem;

/// Names tried in one second before the saver gives up.
constexpr int kMaxNamesPerSecond = 10000;

std::string snapshot_name(std::int64_t seconds, int n) {
  std::string name = "quillora_" + std::to_string(seconds < 0 ? 0 : seconds);
  if (n > 1) name += "_" + std::to_string(n);
  return name + ".png";
}

/// Rows given with a pitch, packed to edge × edge × 4 bytes; none when they are too short.
std::optional<std::vector<std::uint8_t>> pack_rows(const visual::ReadbackPixels& image, std::uint32_t edge) {
  const std::size_t row = std::size_t{edge} * 4;
  // Refusing a zero edge also keeps edge - 1 below from wrapping around.
  if (edge == 0 || image.bytes_per_row < row) return std::nullopt;
  const std::size_t pitch = image.bytes_per_row;
  // The last row needs no padding: an edge of 1000 with a pitch of 4096 needs 4096 × 999 + 4000
  // bytes.
  if (image.bytes.size() < pitch * (edge - 1) + row) return std::nullopt;
  std::vector<std::uint8_t> out(row * edge);
  for (std::size_t y = 0; y < edge; ++y) std::memcpy(out.data() + y * row, image.bytes.data() + y * pitch, row);
  return out;
}

/// A photo drawn by a fresh renderer slot of its own: the warm-up frames, each waiting for its own
/// read-back, and the last one's image.
std::optional<visual::ReadbackPixels> render_photo_frames(const PhotoJob& job) {
  visual::GpuRendererSlot slot;
  slot.sync_readback = true;
  visual::ensure_gpu_renderer(slot, job.size);
  if (!slot.renderer) return std::nullopt;
  std::optional<visual::ReadbackPixels> image;
  // At least one frame is drawn, as without any there would be no image to return.
  const std::uint32_t frames = job.warmup_frames == 0 ? 1 : job.warmup_frames;
  for (std::uint32_t i = 0; i < frames; ++i) {
    image = visual::render_frame_guarded(slot, job.history, job.view_projection, job.lissajous, job.trace_length,
                                         job.uniforms, job.look);
    // Losing the renderer midway gives up the photo, even if earlier frames gave an image;
    // photo_worker_main then falls back to the live picture.
    if (!slot.renderer) return std::nullopt;
  }
  return image;
}

}  // namespace

std::int64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

Result<fs::path> claim_snapshot_path(const fs::path& folder, std::int64_t seconds) {
  for (int n = 1; n <= kMaxNamesPerSecond; ++n) {
    fs::path path = folder / snapshot_name(seconds, n);
    // O_EXCL with O_CREAT tests for the name and creates it in one step; a separate check would
    // let two savers pick the same name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth trying with the next number; any other error ends the search and
    // is reported.
    if (errno != EEXIST) return fail(path.string() + ": " + std::error_code(errno, std::generic_category()).message());
  }
  return fail("no free snapshot name in " + folder.string());
}

Result<fs::path> save_snapshot_to(const SnapshotJob& job, const fs::path& folder, std::int64_t seconds) {
  // The bound on the edge is tested before the product: 65536 × 65536 × 4 is 2³⁴, which fits 64
  // bits, and the edge also fits the 32-bit cast below.
  if (job.edge == 0 || job.edge > 65536 || job.pixels.size() < job.edge * job.edge * 4) {
    return fail("the picture is shorter than its edge");
  }
  const auto edge = static_cast<std::uint32_t>(job.edge);
  std::vector<std::uint8_t> enlarged;
  std::uint32_t saved_edge = edge;
  // This applies to a live frame standing in for a photo, such as 512 with a target of 2048; a
  // rendered photo arrives with edge equal to target.
  if (edge < job.target) {
    enlarged = capture::resize_rgba_square(job.pixels, edge, job.target);
    saved_edge = job.target;
  }
  const std::span<const std::uint8_t> pixels = enlarged.empty() ? std::span<const std::uint8_t>(job.pixels) : enlarged;
  const std::optional<std::vector<std::uint8_t>> png = encode_png(pixels, saved_edge, saved_edge, PngChannels::Rgba);
  if (!png) return fail("PNG encoding failed");
  // The name is claimed only once the encoding has succeeded, so a picture that cannot be encoded
  // leaves no empty file behind.
  Result<fs::path> path = claim_snapshot_path(folder, seconds);
  if (!path) return path;
  const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  if (Result<void> written = write_file_atomic(*path, bytes); !written) {
    std::error_code ignored;
    // Removes the empty file that held the name; an error here is ignored so that the write's own
    // error is the one reported.
    fs::remove(*path, ignored);
    return fail(written.error());
  }
  return path;
}

void save_snapshot_task(SnapshotJob job) {
  const std::optional<fs::path> folder = files::app_data_subdir(files::kSnapshotsFolderName);
  if (!folder) {
    std::fputs("Snapshot failed: no user folder available\n", stderr);
    return;
  }
  const Result<fs::path> saved = save_snapshot_to(job, *folder, unix_seconds_now());
  if (saved) {
    std::printf("Snapshot salvato: %s\n", saved->c_str());
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "Snapshot failed: %s\n", saved.error().c_str());
  }
}

void request_snapshot_save(SnapshotJob job) {
  // The lambda is mutable so that the job can be moved on into the task; from a const capture,
  // std::move would copy the pixels.
  std::thread([job = std::move(job)]() mutable { save_snapshot_task(std::move(job)); }).detach();
}

PhotoRenderer default_photo_renderer() { return render_photo_frames; }

SnapshotJob photo_worker_main(const PhotoJob& job, const PhotoRenderer& render) {
  std::optional<visual::ReadbackPixels> image;
  if (render) image = render(job);
  if (image) {
    if (std::optional<std::vector<std::uint8_t>> packed = pack_rows(*image, job.size)) {
      return SnapshotJob{std::move(*packed), job.size, job.size};
    }
  }
  // Reached without a renderer, without an image, or when the image is too short for job.size. The
  // target stays the photo size, so the saver enlarges the live frame to it.
  return SnapshotJob{job.live_pixels, job.live_edge, job.size};
}

void start_photo(PhotoJob job, PhotoRenderer render) {
  std::thread([job = std::move(job), render = std::move(render)] {
    save_snapshot_task(photo_worker_main(job, render));
  }).detach();
}

std::uint32_t photo_warmup_frames(bool lissajous, bool simulation_captured) {
  if (lissajous) return 45;
  return simulation_captured ? 1 : 240;
}

void take_snapshot(const LiveFrame& frame, std::uint32_t photo_size) {
  if (frame.pixels.size() < std::size_t{kLiveEdge} * kLiveEdge * 4) return;
  if (photo_size <= kLiveEdge) {
    request_snapshot_save(SnapshotJob{frame.pixels, kLiveEdge, kLiveEdge});
    return;
  }
  // The frame holds references while the worker outlives this call, so the job takes its own
  // copies.
  PhotoJob job;
  job.live_pixels = frame.pixels;
  job.size = photo_size;
  // This job carries no simulation state, hence false: the warm-up is 45 frames in the Lissajous
  // view and 240 otherwise.
  job.warmup_frames = photo_warmup_frames(frame.lissajous, false);
  job.history = frame.history;
  job.view_projection = frame.view_projection;
  job.uniforms = frame.uniforms;
  job.look = frame.look;
  job.lissajous = frame.lissajous;
  job.trace_length = frame.trace_length;
  start_photo(std::move(job));
}

}  // namespace qlr::capture_ui
