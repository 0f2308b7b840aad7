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

namespace qlr::capture {

/// A picture to save.
struct SnapshotJob {
  std::vector<std::uint8_t> pixels;  ///< RGBA8, rows top first, edge × edge × 4 bytes
  std::uint64_t edge = 0;
  std::uint32_t target = 0;  ///< the edge to save at; a smaller picture is enlarged (bilinear)
};

/// The first free name "quillora_<seconds>[_n].png" in `folder` (negative seconds count as 0), claimed
/// by creating it empty, so two savers in one second never pick the same one. [thread-safe]
Result<std::filesystem::path> claim_snapshot_path(const std::filesystem::path& folder, std::int64_t unix_seconds);

/// Saves the job into `snapshots` (none: "no user folder available") and gives the file written.
/// [any thread; encodes and writes, so never the GUI thread]
Result<std::filesystem::path> save_snapshot(const SnapshotJob& job, const std::optional<std::filesystem::path>& snapshots,
                                            std::int64_t unix_seconds);

/// save_snapshot into the user's Snapshots folder at the system clock's time, then "Snapshot salvato:
/// <path>" on standard output or "Snapshot failed: <error>" on standard error. [worker thread]
void save_snapshot_task(const SnapshotJob& job);

/// Runs save_snapshot_task on a thread of its own and returns at once. [thread-safe]
void request_snapshot_save(SnapshotJob job, CaptureThreads* threads = nullptr);

}  // namespace qlr::capture
