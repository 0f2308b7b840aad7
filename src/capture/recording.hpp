#pragma once
// A live recording: the 512 × 512 MP4 of the visual view with its sound and, when takes are kept, the
// take folder beside it (timeline.bin written here on the GUI thread; audio.f32, cym.f32 and take.json
// by the encoder thread).
//
// How the editor uses it (all calls on the GUI thread):
//
//   RECORD clicked, no recording:   auto rec = start_recording(recording_request_for(...));
//                                   (a failure: nothing started; its text for the status line)
//   every frame with a read-back:   switch (rec->submit_frame({pixels, pitch, now, look, record})) …
//                                   Ended: the encoder stopped by itself; call stop_recording now and
//                                   show "RECORD fallito: " + report.failure on the status line.
//                                   Dropped: the encoder is behind; ask for another frame anyway.
//   buttons:                        rec != nullptr → shown as recording; rec->elapsed(now) for the clock
//   STOP clicked or the auto time:  StopReport r = stop_recording(std::move(state.recording), size);
//                                   (r.offer → state.bounce_offer; r.failure, r.take_failure → the
//                                   status line)
//   no recording but STOP:          stop_recording(nullptr, …) only clears the engine's capture switches
//
// Dropping a Recording without stop_recording (the editor closes) switches capture off, closes the
// timeline and lets the encoder finish the MP4 on its own; its thread is joined when the library is
// unloaded, never left detached.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "capture/capture_threads.hpp"
#include "capture/encoder_worker.hpp"
#include "capture/take_format.hpp"
#include "common/result.hpp"
#include "engine/engine_shared.hpp"
#include "state/visual_settings.hpp"

namespace qlr {

/// A stopped recording's take, offered for a bounce (the editor state's `bounce_offer`).
struct BounceOffer {
  std::filesystem::path take_folder;
  double duration = 0.0;  ///< seconds; 0 when take.json gives none
};

}  // namespace qlr

namespace qlr::capture {

/// Edge of the live recording's frames and video, whatever the video size preference says.
inline constexpr std::uint32_t kLiveEdge = 512;

/// Bitrate figure of a `video_quality` preference: 0 → 10, 1 → 22, anything else → 40. [thread-safe]
double quality_figure(std::uint8_t video_quality) noexcept;

/// A sample rate as the MP4, the timeline and take.json store it: at least 8000, NaN gives 8000.
/// [thread-safe]
double stored_sample_rate(double rate) noexcept;

/// Everything a recording is started with.
struct RecordingRequest {
  std::shared_ptr<engine::EngineShared> engine;
  /// The Snapshots folder; none when there is no user data folder.
  std::optional<std::filesystem::path> snapshots;
  /// The Takes folder when takes are kept (`keep_bounce_data` on and a folder exists), else none.
  std::optional<std::filesystem::path> takes;
  std::uint8_t video_quality = 2;
  std::int64_t unix_seconds = 0;  ///< the names' clock; negative counts as 0
  /// The GUI time at which capture is switched on, seconds: the moment of the call (the pass's time
  /// and the wall time into the pass), not the pass's start. The frames' times count from it.
  double started_at = 0.0;
  /// Shows the finished MP4 (the editor passes the file manager opener); none shows nothing.
  std::function<void(const std::filesystem::path&)> reveal;
  /// Where the encoder thread goes if the recording is dropped unfinished.
  CaptureThreads* threads = nullptr;  ///< none: the process-wide registry
};

/// A request from the preferences and the real folders: Snapshots from the user data folder, Takes
/// only when `keep_bounce_data` is on, the system clock, the file manager as the opener. [main-thread]
RecordingRequest recording_request_for(std::shared_ptr<engine::EngineShared> engine, bool keep_bounce_data,
                                       std::uint8_t video_quality, double now);

/// One rendered frame handed to the recording.
struct SubmittedFrame {
  const std::uint8_t* pixels = nullptr;   ///< 512 rows of 512 RGBA8 pixels, top row first
  std::size_t row_pitch = kLiveEdge * 4;  ///< bytes from one row to the next (≥ 2048)
  double now = 0.0;                       ///< the GUI input time of this frame, seconds
  const VisualSettings* look = nullptr;   ///< the current look (for the timeline)
  /// The frame as handed to the renderer; its time is set here. Only used when a take is kept.
  TimelineFrameRecord record;
};

enum class SubmitOutcome : std::uint8_t {
  Sent,     ///< queued for the encoder
  Dropped,  ///< the encoder's queue was full (or the image was unusable); the timeline still has it
  Ended,    ///< the encoder thread has ended by itself; stop the recording
};

class Recording;

/// Starts a recording: the names (a second recording in the same second gets "_2", …), the take
/// folder and its timeline header, the engine's capture switches and the encoder thread. When nothing
/// can record (no Snapshots folder: "RECORD: nessuna cartella Snapshots"; an MP4 that cannot be
/// created: "RECORD fallito: create the MP4 file: …"; no thread for the encoder: "RECORD fallito: …")
/// it says the line (standard error and the log), gives it as the failure and leaves no file behind. A
/// timeline that cannot be created gives up the take (the stop says so); the MP4 still records. [main-thread]
Result<std::shared_ptr<Recording>> start_recording(RecordingRequest request);

/// What a stop gave.
struct StopReport {
  bool stopped = false;                      ///< a recording was running
  std::optional<std::filesystem::path> mp4;  ///< success: the file written
  std::optional<std::string> failure;        ///< the encoder's message
  /// A failure once the MP4 already played: the file, kept, that plays up to it. `failure` then says
  /// so and where it is ("…; the recording is cut short there, kept in <path>").
  std::optional<std::filesystem::path> cut_short;
  std::optional<BounceOffer> offer;          ///< a kept take and a video size above 512
  /// The MP4 is saved but its take is not ("take non salvato: audio.f32: No space left on device"),
  /// or only up to a failed timeline write ("take incompleto: timeline.bin: …").
  std::optional<std::string> take_failure;
};

/// Stops `recording` (none: only switches the capture of `engine` off, when given): capture off,
/// timeline closed, then waits for the encoder to drain and complete the MP4. Prints "RECORD salvato:
/// <path>" on standard output, or "RECORD fallito: <message>" on standard error; a failed recording
/// has left no take folder without take.json and no MP4 (discard_failed_recording), but one cut short
/// after its first fragment was whole on disk, which is kept and neither revealed nor offered. On success the
/// MP4 is revealed and, when `video_size` is above 512 and a take was kept, the take is offered for a bounce
/// with the duration of its take.json. A take that was not written whole is said on standard error as
/// "RECORD: " + take_failure. The recording ends now (or at `now` on the GUI's clock, the clock of the
/// frames): its video holds the last picture and its sound ends in silence up to there, and take.json gives
/// that length; what was captured beyond it is kept and lengthens it instead. [main-thread; blocks until the
/// encoder has finished]
StopReport stop_recording(std::shared_ptr<Recording> recording, std::uint32_t video_size,
                          engine::EngineShared* engine = nullptr, std::optional<double> now = std::nullopt);

class Recording {
 public:
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  /// Switches capture off, closes the timeline and hands the still running encoder to the registry.
  ~Recording();

  /// Writes the frame's timeline records (when a take is kept) and offers a copy of the image to the
  /// encoder without waiting. [main-thread]
  SubmitOutcome submit_frame(const SubmittedFrame& frame);

  /// Seconds since the start at GUI time `now`. [main-thread]
  double elapsed(double now) const noexcept { return now - started_at_; }
  /// The encoder thread ended by itself (its message is given at stop). [thread-safe]
  bool encoder_ended() const noexcept;
  const std::filesystem::path& mp4() const noexcept { return mp4_; }
  /// The take folder when a take is kept.
  const std::optional<std::filesystem::path>& take_folder() const noexcept { return take_folder_; }
  /// Frames the encoder's full queue refused so far.
  std::uint64_t dropped_frames() const noexcept { return sender_.dropped(); }

 private:
  friend Result<std::shared_ptr<Recording>> start_recording(RecordingRequest request);
  friend StopReport stop_recording(std::shared_ptr<Recording>, std::uint32_t, engine::EngineShared*,
                                   std::optional<double>);
  struct Worker;
  Recording(RecordingRequest&& request, FrameSender sender);
  Result<EncoderOutcome> finish();
  /// Also fixes the recording's length: up to `now` (GUI time), or to this moment.
  void switch_capture_off(std::optional<double> now = std::nullopt) noexcept;

  std::shared_ptr<engine::EngineShared> engine_;
  FrameSender sender_;
  std::filesystem::path mp4_;
  std::optional<std::filesystem::path> take_folder_;
  std::optional<TimelineWriter> timeline_;
  std::optional<std::string> take_failure_;  ///< the take given up at the start
  double started_at_ = 0.0;                  ///< the GUI time at which capture was switched on
  std::optional<std::chrono::steady_clock::time_point> capturing_since_;  ///< the same on the wall clock
  std::function<void(const std::filesystem::path&)> reveal_;
  CaptureThreads* threads_ = nullptr;
  std::shared_ptr<Worker> worker_;
  std::thread thread_;
  std::vector<std::uint8_t> scratch_;
};

/// What a failed recording leaves is removed: the MP4, which was never completed and cannot be played,
/// and the take folder unless it holds take.json (without it, it is no take to bounce). An empty `mp4`
/// removes only the take folder. Errors are ignored. [the encoder thread, once it has ended]
void discard_failed_recording(const std::filesystem::path& mp4,
                              const std::optional<std::filesystem::path>& take);

/// Copies a 512 × 512 image given at `row_pitch` into tight rows (512 × 2048 bytes). [thread-safe]
void pack_live_rows(const std::uint8_t* pixels, std::size_t row_pitch, std::vector<std::uint8_t>& out);

}  // namespace qlr::capture
