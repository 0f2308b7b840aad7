#pragma once
// SNAPSHOT's saver: a square RGBA picture, enlarged to the size asked for when it is smaller, saved as a
// PNG "quillora_<seconds>.png" in the Snapshots folder on a thread of its own. A second picture in the
// same second gets "quillora_<seconds>_2.png", and so on: snapshots never overwrite each other.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "capture/capture_threads.hpp"
#include "common/result.hpp"
#include "state/visual_settings.hpp"
#include "visual/gpu/photo.hpp"

namespace qlr::capture {

/// A picture to save.
struct SnapshotJob {
  std::vector<std::uint8_t> pixels;  ///< RGBA8, rows top first, edge × edge × 4 bytes
  std::uint64_t edge = 0;
  std::uint32_t target = 0;  ///< the edge to save at; a smaller picture is enlarged (bilinear)
};

/// The first free name "quillora_<seconds>[_n].png" in `folder` (negative seconds count as 0), claimed
/// by creating it empty, so two savers in one second never pick the same one. [thread-safe]
Result<std::filesystem::path> claim_snapshot_path(const std::filesystem::path& folder,
                                                  std::int64_t unix_seconds);

/// Saves the job into `snapshots` (none: "no user folder available") and gives the file written.
/// [any thread; encodes and writes, so never the GUI thread]
Result<std::filesystem::path> save_snapshot(const SnapshotJob& job,
                                            const std::optional<std::filesystem::path>& snapshots,
                                            std::int64_t unix_seconds);

/// save_snapshot into the user's Snapshots folder at the system clock's time, then "Snapshot salvato:
/// <path>" on standard output or "Snapshot failed: <error>" on standard error. [worker thread]
void save_snapshot_task(const SnapshotJob& job);

/// Runs save_snapshot_task on a thread of its own and returns at once. [thread-safe]
void request_snapshot_save(SnapshotJob job, CaptureThreads* threads = nullptr);

/// A photo of the live view, everything copied on the GUI thread in the frame of the request.
struct PhotoJob {
  std::vector<std::uint8_t> live_pixels;  ///< the live 512 × 512 frame, saved enlarged if the photo fails
  std::uint64_t live_edge = 512;
  std::uint32_t size = 1024;                     ///< the photo size preference (above 512)
  std::uint32_t warmup_frames = 240;             ///< photo_warmup_frames
  std::optional<visual::SimCapture> simulation;  ///< capture_sim_state of the live slot, or none
  visual::ScopePoints history{};
  visual::ViewProjection view_projection{};
  visual::FieldUniforms uniforms{};
  VisualSettings look;
  bool lissajous = false;
  std::uint32_t trace_length = 0;  ///< stored_trace_length of the view's trace length
};

/// Frames a photo draws before its shot: 45 in the Lissajous view, 1 from a captured simulation, 240
/// when the capture failed (the photo grows its own figure). [thread-safe]
std::uint32_t photo_warmup_frames(bool lissajous, bool captured) noexcept;

/// The photo in a fresh slot of its own (`renderer`: none gives OpenGL), packed to tight rows; none
/// when it could not be rendered. [photo worker thread]
std::optional<SnapshotJob> render_photo_job(const PhotoJob& job,
                                            const visual::RendererFactory& renderer = {});

/// Renders the photo and saves it; when it cannot be rendered, saves the live frame enlarged to the
/// photo size instead. [photo worker thread]
void photo_worker_main(const PhotoJob& job, const visual::RendererFactory& renderer = {});

/// Runs photo_worker_main on a thread of its own and returns at once. [main-thread]
void start_photo(PhotoJob job, CaptureThreads* threads = nullptr);

}  // namespace qlr::capture
