#pragma once
// The offline bounce: a kept take rendered again frame by frame, off screen, at a larger square size,
// and encoded with the take's own sound into "<name>_<size>.mp4" beside the live recording. It runs on
// a worker thread with a GPU renderer of its own, publishes its progress, can be cancelled, and never
// changes the take folder. A bounce that does not finish (failure or cancel) leaves no file behind.
// Its length is the take's duration, at most what the take's files hold (the sound of audio.f32 or
// the frames of timeline.bin, whichever lasts longer) and at most 24 hours; every file of the take
// is read without blocking and within a bound that follows from that duration, so a bounce always
// ends and a cancel is seen within one frame.
//
// How the editor uses it (GUI thread):
//
//   BOUNCE clicked:   state.bounce_job = start_bounce({take, size, fps, alt_held, quality_figure(q)});
//   every frame:      job->progress / job->time_left / job->used_size (atomics) for the progress line;
//                     if (auto done = job->finished()) { notice from *done; state.bounce_job.reset(); }
//   cancel cross:     job->cancel = true;
//
// The worker thread belongs to the process-wide CaptureThreads: unloading the library cancels a
// running bounce and joins it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "capture/capture_threads.hpp"
#include "capture/mp4_writer.hpp"
#include "common/result.hpp"
#include "visual/gpu/renderer_slot.hpp"

namespace qlr {

/// How a bounce ended.
struct BounceResult {
  enum class Kind : std::uint8_t { Done, Failed, Cancelled } kind = Kind::Done;
  std::filesystem::path output;  ///< Done: the MP4 written
  std::string error;             ///< Failed: the message
};

/// A running bounce as the editor holds it (the editor state's `bounce_job`). The worker holds its
/// own share, so dropping this never stops or frees anything the worker uses.
struct BounceJob {
  static constexpr std::uint32_t kNotMeasured = 0xFFFFFFFFu;

  std::atomic<bool> cancel{false};                     ///< written by the GUI, read before each frame
  std::atomic<std::uint32_t> progress{0};              ///< frames done, per mille
  std::atomic<std::uint32_t> time_left{kNotMeasured};  ///< seconds; kNotMeasured before frame 13
  std::atomic<std::uint32_t> used_size{0};             ///< the size the encoder accepted
  std::atomic<bool> silent{false};                     ///< Done: the take held no sound, nor has the MP4
  std::uint32_t requested_size = 0;

  /// The outcome once the worker has ended; none while it runs. [thread-safe]
  std::optional<BounceResult> finished() const;
  /// Stores the outcome (the worker, once). [thread-safe]
  void finish(BounceResult result);

 private:
  mutable std::mutex mutex_;
  std::optional<BounceResult> result_;
};

}  // namespace qlr

namespace qlr::capture {

/// A bounce as asked for, from the preferences at the moment of the click.
struct BounceRequest {
  std::filesystem::path take;  ///< the take folder
  std::uint32_t size = 1024;   ///< requested edge in pixels
  std::uint32_t frame_rate = 30;
  bool fresh_grain = false;  ///< Alt held: other grain than the take's own
  double quality_figure = 40.0;
};

/// Opens the encoder (open_mp4_writer's signature).
using Mp4Opener = std::function<Result<Mp4Writer>(const std::filesystem::path&, std::uint32_t, std::uint32_t,
                                                  double, double)>;

/// What a bounce runs on; the defaults are the real ones (tests put in their own).
struct BounceEnvironment {
  /// The renderer of the bounce's own slot; none: OpenGL in the worker's own context.
  visual::RendererFactory renderer;
  /// The encoder; none: open_mp4_writer.
  Mp4Opener open_writer;
  /// The system clock as (seconds, nanoseconds) since the Unix epoch, none before it (fresh grain).
  std::function<std::optional<std::pair<std::uint64_t, std::uint32_t>>()> wall_clock;
  /// Shows the written file (the editor passes the file manager opener); none shows nothing.
  std::function<void(const std::filesystem::path&)> reveal;
  CaptureThreads* threads = nullptr;  ///< none: the process-wide registry
};

/// 64-bit FNV-1a of the take folder's path as UTF-8 (bytes that are not UTF-8 become U+FFFD), the
/// take's own grain; with fresh grain XORed with seconds XOR nanoseconds of `wall` (1 without). [thread-safe]
std::uint64_t bounce_grain_seed(const std::filesystem::path& take, bool fresh_grain,
                                std::optional<std::pair<std::uint64_t, std::uint32_t>> wall);

/// The sizes tried: the request, then 2048 and 1024 where smaller. [thread-safe]
std::vector<std::uint32_t> bounce_sizes(std::uint32_t requested);

/// "<name>_<size>.mp4" in the take's grandparent folder (the Snapshots folder for a take in its Takes
/// folder), the name being the take folder's with every trailing ".take" removed. [thread-safe]
std::filesystem::path bounce_output_path(const std::filesystem::path& take, std::uint32_t size);

/// Frames of a bounce: ceil(duration × rate); 0 for a negative or NaN product. [thread-safe]
std::uint64_t bounce_frame_count(double duration, std::uint32_t frame_rate) noexcept;

/// The seconds a bounce of `take_duration` renders: at most `held_seconds`, what the take's files
/// hold. [thread-safe]
double bounce_seconds(double take_duration, double held_seconds) noexcept;

/// The time-left estimate after frame `done` (0-based) of `total`, `elapsed` seconds in; at most
/// one second below BounceJob::kNotMeasured, so a measured estimate never reads as unmeasured.
/// [thread-safe]
std::uint32_t bounce_time_left(std::uint64_t done, std::uint64_t total, double elapsed) noexcept;

/// How fast this machine rendered the frames of the last finished bounce.
struct BounceRate {
  std::uint32_t size = 0;          ///< the edge it rendered at
  double frames_per_second = 0.0;  ///< frames rendered and encoded per second of work
};

/// The rate of the last bounce that finished in this process; none before one has. [thread-safe]
std::optional<BounceRate> measured_bounce_rate();

/// Seconds of work per second of video for a bounce at `size` and `frame_rate`, from `measured`: its
/// frames cost as much per pixel as the measured ones. [thread-safe]
double bounce_time_factor(const BounceRate& measured, std::uint32_t size, std::uint32_t frame_rate) noexcept;

/// Interleaved stereo float sample frames read from a file descriptor in chunks, at most `max_bytes`
/// in all. A read that ends inside a frame keeps those bytes for the next one, so a short read never
/// shifts later sound.
class StereoReader {
 public:
  explicit StereoReader(int fd, std::uint64_t max_bytes = UINT64_MAX) : fd_(fd), left_(max_bytes) {}
  /// Reads up to `max_frames` whole frames into `out` (as floats); 0 at the end or on an error.
  std::size_t read(std::size_t max_frames, std::vector<float>& out);

 private:
  int fd_;
  std::uint64_t left_;
  std::array<std::uint8_t, 8> carry_{};
  std::size_t carried_ = 0;
  std::vector<std::uint8_t> bytes_;
};

/// The whole bounce on the calling thread; the path written or a message ("cancelled" when
/// cancelled). Progress goes to `job`. [the bounce's worker thread]
Result<std::filesystem::path> bounce_take(const BounceRequest& request, BounceJob& job,
                                          const BounceEnvironment& env = {});

/// Runs bounce_take, prints "BOUNCE salvato: <path>" (and reveals it) or "BOUNCE fallito: <message>"
/// on standard error, and stores the outcome in `job`. [the bounce's worker thread]
void bounce_worker_main(const BounceRequest& request, const std::shared_ptr<BounceJob>& job,
                        const BounceEnvironment& env);

/// Starts the bounce on a worker thread and returns at once. [main-thread]
std::shared_ptr<BounceJob> start_bounce(BounceRequest request, BounceEnvironment env = {});

}  // namespace qlr::capture
