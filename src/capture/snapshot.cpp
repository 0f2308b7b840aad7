/*
 * Saves square RGBA pictures as PNG files and renders photos of the view, on worker threads. Both
 * entry points move their job into the thread and return; the photo path renders first, then joins
 * the plain snapshot path at save_snapshot_task, with the live frame as its fallback. The file
 * name is claimed only once the PNG is encoded, so a picture that cannot be encoded leaves no
 * empty file behind.
 */
#include "capture/snapshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "capture/encoder_worker.hpp"
#include "capture/png_encode.hpp"
#include "capture/take_format.hpp"
#include "common/atomic_file.hpp"
#include "common/numeric.hpp"
#include "files/folders.hpp"

namespace qlr::capture {

namespace {
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

Result<std::filesystem::path> claim_snapshot_path(const std::filesystem::path& folder,
                                                  std::int64_t unix_seconds) {
  Result<ClaimedCaptureFile> claimed = claim_capture_file(folder, unix_seconds, ".png");
  if (!claimed) return std::move(claimed).take_error();
  return std::move(claimed->path);
}

Result<std::filesystem::path> save_snapshot(const SnapshotJob& job,
                                            const std::optional<std::filesystem::path>& snapshots,
                                            std::int64_t unix_seconds) {
  const std::uint64_t edge = job.edge;
  // The limit of 65536 keeps edge × edge × 4 at 2^34 or less, so the product cannot wrap and the
  // cast below loses nothing. An edge of 512 needs 1,048,576 bytes.
  if (edge == 0 || edge > 65536 || job.pixels.size() < edge * edge * 4) return fail("picture too short");
  std::vector<std::uint8_t> enlarged;
  std::uint32_t side = static_cast<std::uint32_t>(edge);
  // Enlarges but does not shrink: an edge of 1024 with a target of 512 is saved at 1024.
  if (edge < job.target) {
    enlarged = resize_rgba_square(job.pixels, side, job.target);
    side = job.target;
  }
  const std::vector<std::uint8_t>& pixels = enlarged.empty() ? job.pixels : enlarged;

  if (!snapshots) return fail("no user folder available");
  std::error_code ignored;
  std::filesystem::create_directories(*snapshots, ignored);
  const std::optional<std::vector<std::uint8_t>> png = encode_png(pixels, side, side, true);
  if (!png) return fail("PNG encoding failed");
  Result<std::filesystem::path> path = claim_snapshot_path(*snapshots, unix_seconds);
  if (!path) return path;
  const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  if (Result<void> w = write_file_atomic(*path, bytes); !w) {
    // The claim left an empty file under this name; a failed write takes it away again.
    std::filesystem::remove(*path, ignored);
    return fail(w.error());
  }
  return path;
}

void save_snapshot_task(const SnapshotJob& job) {
  const Result<std::filesystem::path> saved =
      save_snapshot(job, files::app_data_subdir("Snapshots"), unix_now());
  if (saved) {
    std::printf("Snapshot salvato: %s\n", saved->string().c_str());
    // Standard output is usually buffered when it is not a terminal, and the line would otherwise
    // wait there.
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "Snapshot failed: %s\n", saved.error().c_str());
  }
}

void request_snapshot_save(SnapshotJob job, CaptureThreads* threads) {
  (threads ? *threads : process_capture_threads()).spawn([job = std::move(job)] { save_snapshot_task(job); });
}

std::uint32_t photo_warmup_frames(bool lissajous, bool captured) noexcept {
  if (lissajous) return 45;
  return captured ? 1 : 240;
}

std::optional<SnapshotJob> render_photo_job(const PhotoJob& job, const visual::RendererFactory& renderer) {
  std::optional<visual::GpuRendererSlot> slot;
  if (renderer) {
    slot.emplace([] { return std::chrono::steady_clock::now(); }, renderer);
  } else {
    slot.emplace();
  }
  const std::optional<visual::ReadbackPixels> image =
      visual::render_photo(*slot, job.size, job.warmup_frames, job.simulation, job.history,
                           job.view_projection, job.lissajous, job.trace_length, job.uniforms, job.look);
  const std::uint32_t side = std::max<std::uint32_t>(job.size, 64);
  const std::size_t row = std::size_t{side} * 4;
  // The last row may come without padding. At side 1024 and 4352 bytes per row, 4352 × 1023 + 4096
  // = 4,456,192 bytes are enough for the copies below.
  if (!image || image->bytes_per_row < row ||
      image->bytes.size() < std::size_t{image->bytes_per_row} * (side - 1) + row) {
    return std::nullopt;
  }
  // Edge and target are equal, so save_snapshot does not resize the photo.
  SnapshotJob out{std::vector<std::uint8_t>(row * side), side, side};
  for (std::size_t y = 0; y < side; ++y) {
    std::memcpy(out.pixels.data() + y * row, image->bytes.data() + y * image->bytes_per_row, row);
  }
  return out;
}

void photo_worker_main(const PhotoJob& job, const visual::RendererFactory& renderer) {
  if (std::optional<SnapshotJob> photo = render_photo_job(job, renderer)) {
    save_snapshot_task(*photo);
  } else {
    // A live frame of 512 with a size of 1024 is enlarged to twice its edge by save_snapshot.
    save_snapshot_task({job.live_pixels, job.live_edge, job.size});
  }
}

void start_photo(PhotoJob job, CaptureThreads* threads) {
  (threads ? *threads : process_capture_threads()).spawn([job = std::move(job)] { photo_worker_main(job); });
}

}  // namespace qlr::capture
