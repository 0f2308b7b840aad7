#include "capture/snapshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "capture/encoder_worker.hpp"
#include "capture/png_encode.hpp"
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

Result<std::filesystem::path> claim_snapshot_path(const std::filesystem::path& folder, std::int64_t unix_seconds) {
  const std::string base = "quillora_" + std::to_string(std::max<std::int64_t>(unix_seconds, 0));
  for (unsigned n = 1; n < 100000; ++n) {
    std::filesystem::path p = folder / ((n == 1 ? base : base + "_" + std::to_string(n)) + ".png");
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return p;
    }
    if (errno != EEXIST) return fail(std::system_category().message(errno));
  }
  return fail("no free file name");
}

Result<std::filesystem::path> save_snapshot(const SnapshotJob& job, const std::optional<std::filesystem::path>& snapshots,
                                            std::int64_t unix_seconds) {
  const std::uint64_t edge = job.edge;
  if (edge == 0 || edge > 65536 || job.pixels.size() < edge * edge * 4) return fail("picture too short");
  std::vector<std::uint8_t> enlarged;
  std::uint32_t side = static_cast<std::uint32_t>(edge);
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
    std::filesystem::remove(*path, ignored);
    return fail(w.error());
  }
  return path;
}

void save_snapshot_task(const SnapshotJob& job) {
  const Result<std::filesystem::path> saved = save_snapshot(job, files::app_data_subdir("Snapshots"), unix_now());
  if (saved) {
    std::printf("Snapshot salvato: %s\n", saved->string().c_str());
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "Snapshot failed: %s\n", saved.error().c_str());
  }
}

void request_snapshot_save(SnapshotJob job, CaptureThreads* threads) {
  (threads ? *threads : process_capture_threads()).spawn([job = std::move(job)] { save_snapshot_task(job); });
}

}  // namespace qlr::capture
