#pragma once
// SNAPSHOT's pictures: the live 512 × 512 frame saved as it is, or a photo rendered again off screen at
// the photo size. Rendering and encoding run on short-lived detached threads; results go to the
// console ("Snapshot salvato: <path>" on standard output, "Snapshot failed: <error>" on standard error)
// and nothing waits for them.
//
// Files are "quillora_<unix seconds>.png" in the Snapshots folder. A second picture in the same second
// becomes "quillora_<seconds>_2.png", then "_3", …: each name is claimed by creating the file
// exclusively before the picture is written over it atomically, so pictures saved side by side (also
// by other instances of the program) never overwrite each other.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "common/result.hpp"
#include "state/visual_settings.hpp"
#include "visual/core/field_record.hpp"
#include "visual/core/readback.hpp"
#include "visual/gpu/renderer_slot.hpp"

namespace qlr::capture_ui {

/// The live view's edge.
inline constexpr std::uint32_t kLiveEdge = 512;

/// A picture for the saver: RGBA8 rows top first, back to back, edge × edge × 4 bytes.
struct SnapshotJob {
  std::vector<std::uint8_t> pixels;
  std::uint64_t edge = 0;
  std::uint32_t target = 0;  ///< edge to save at; a smaller picture is enlarged to it
};

/// Whole seconds of the system clock since the Unix epoch, 0 before it. [thread-safe]
std::int64_t unix_seconds_now();

/// Claims a free name in `folder`: "quillora_<seconds>.png", else "quillora_<seconds>_2.png", "_3", …
/// (negative seconds count as 0), created empty and exclusively. The file system's message when no
/// name can be created. [thread-safe]
Result<std::filesystem::path> claim_snapshot_path(const std::filesystem::path& folder, std::int64_t seconds);

/// Enlarges (bilinear) when edge < target, encodes an RGBA PNG and writes it under a claimed name in
/// `folder`; the path written, or the error text. A picture shorter than edge² × 4 bytes is refused.
/// [thread-safe]
Result<std::filesystem::path> save_snapshot_to(const SnapshotJob& job, const std::filesystem::path& folder,
                                               std::int64_t seconds);

/// The saver's body: the Snapshots folder (made when missing), save_snapshot_to with the time now,
/// and the console line. Without a user folder: "Snapshot failed: no user folder available".
void save_snapshot_task(SnapshotJob job);

/// Starts save_snapshot_task on a detached thread and returns at once. [main-thread]
void request_snapshot_save(SnapshotJob job);

/// What the photo worker renders from: copies of the live view's inputs of the request's frame.
struct PhotoJob {
  std::vector<std::uint8_t> live_pixels;  ///< the live frame, saved instead when no photo renders
  std::uint64_t live_edge = kLiveEdge;
  std::uint32_t size = 1024;
  std::uint32_t warmup_frames = 240;
  visual::ScopePoints history{};
  visual::ViewProjection view_projection{};
  visual::FieldUniforms uniforms{};
  VisualSettings look{};
  bool lissajous = false;
  std::uint32_t trace_length = 0;
};

/// Renders a photo of the job at job.size on a renderer of its own: the read-back image (rows with
/// their pitch), or none when building or rendering failed.
using PhotoRenderer = std::function<std::optional<visual::ReadbackPixels>(const PhotoJob&)>;

/// The renderer used by start_photo. [main-thread]
PhotoRenderer default_photo_renderer();

/// The photo worker's decision: the rendered image packed to size × size when there is one of that
/// size, else the live frame to be enlarged to the photo size.
SnapshotJob photo_worker_main(const PhotoJob& job, const PhotoRenderer& render);

/// Starts the photo worker (then the saver) on a detached thread and returns at once. [main-thread]
void start_photo(PhotoJob job, PhotoRenderer render = default_photo_renderer());

/// Warm-up frames of a photo: 45 in the Lissajous view, 1 with the live simulation state captured,
/// 240 when its capture failed.
std::uint32_t photo_warmup_frames(bool lissajous, bool simulation_captured);

/// The photo inputs of a live frame, as the canvas handed them to its renderer.
struct LiveFrame {
  const std::vector<std::uint8_t>& pixels;  ///< the packed 512 × 512 picture of this frame
  const visual::ScopePoints& history;
  const visual::ViewProjection& view_projection;
  const visual::FieldUniforms& uniforms;
  const VisualSettings& look;
  bool lissajous = false;
  std::uint32_t trace_length = 0;
};

/// A pending SNAPSHOT in a frame with a picture: up to 512 the live frame is saved as it is, above it
/// a photo of `photo_size` is started. [main-thread]
void take_snapshot(const LiveFrame& frame, std::uint32_t photo_size);

}  // namespace qlr::capture_ui
