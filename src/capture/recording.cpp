/*
 * Carries one live recording from start to stop: claims its file names, switches the engine's
 * capture on, starts the encoder thread and feeds it copies of the GUI's frames. Frames go one
 * way, through a channel whose receiver belongs to the encoder; its outcome comes back through the
 * shared Worker block. Ending has a fixed order: capture off and length stored, timeline closed,
 * sender destroyed, and only then the thread joined or handed to the registry. The encoder thread
 * removes the files of its own failures, so the stop only reports them.
 */
#include "capture/recording.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>

#include "capture/capture_log.hpp"
#include "common/numeric.hpp"
#include "files/folders.hpp"

namespace qlr::capture {

namespace {
constexpr double kMinSampleRate = 8000.0;
// 2048 bytes: both the tight row size sent to the encoder and the smallest pitch submit_frame
// accepts.
constexpr std::size_t kLiveRowBytes = std::size_t{kLiveEdge} * 4;
}  // namespace

double quality_figure(std::uint8_t video_quality) noexcept {
  switch (video_quality) {
    case 0:
      return 10.0;
    case 1:
      return 22.0;
    default:
      return 40.0;
  }
}

// A rate of 0 comes out as 8000 and 44100 stays. start_recording calls it once and gives the one
// result to both the timeline and the encoder, so that the two agree.
double stored_sample_rate(double rate) noexcept { return nan_max(rate, kMinSampleRate); }

RecordingRequest recording_request_for(std::shared_ptr<engine::EngineShared> engine, bool keep_bounce_data,
                                       std::uint8_t video_quality, double now) {
  RecordingRequest r;
  r.engine = std::move(engine);
  r.snapshots = files::app_data_subdir("Snapshots");
  if (keep_bounce_data && r.snapshots) r.takes = files::takes_dir();
  r.video_quality = video_quality;
  r.unix_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  r.started_at = now;
  return r;
}

void discard_failed_recording(const std::filesystem::path& mp4,
                              const std::optional<std::filesystem::path>& take) {
  std::error_code ignored;
  if (!mp4.empty()) std::filesystem::remove(mp4, ignored);
  // take.json marks a take as usable, so a folder holding it survives even when the recording
  // failed.
  if (take && !std::filesystem::exists(*take / "take.json", ignored))
    std::filesystem::remove_all(*take, ignored);
}

void pack_live_rows(const std::uint8_t* pixels, std::size_t row_pitch, std::vector<std::uint8_t>& out) {
  out.resize(kLiveRowBytes * kLiveEdge);
  for (std::size_t y = 0; y < kLiveEdge; ++y) {
    // With a pitch of 2304, row 1 is read at byte 2304 and written at byte 2048; the padding is
    // left behind.
    std::memcpy(out.data() + y * kLiveRowBytes, pixels + y * row_pitch, kLiveRowBytes);
  }
}

/// What the encoder thread leaves for the editor: its outcome, then the flag that it has ended.
struct Recording::Worker {
  std::atomic<double> length{0.0};  // seconds from the capture switch to the stop
  std::atomic<bool> ended{false};
  std::mutex mutex;
  std::optional<Result<EncoderOutcome>> result;
};

Recording::Recording(RecordingRequest&& request, FrameSender sender)
    : engine_(std::move(request.engine)),
      sender_(std::move(sender)),
      started_at_(request.started_at),
      reveal_(std::move(request.reveal)),
      threads_(request.threads ? request.threads : &process_capture_threads()),
      worker_(std::make_shared<Worker>()) {}

// Stores a length once: resetting `capturing_since_` makes a later call, such as the destructor's
// after a stop, leave that length alone. Started at 12.0, a `now` of 15.5 gives 3.5 seconds and
// one of 11.9 gives 0.
void Recording::switch_capture_off(std::optional<double> now) noexcept {
  if (!engine_) return;
  engine_->capture_on.store(0, std::memory_order_relaxed);
  engine_->stream_on.store(0, std::memory_order_relaxed);
  if (!capturing_since_) return;
  // The recording's length, handed over before the encoder learns that no frame follows.
  const double length =
      now ? nan_max(elapsed(*now), 0.0)
          : std::chrono::duration<double>(std::chrono::steady_clock::now() - *capturing_since_).count();
  worker_->length.store(length, std::memory_order_release);
  capturing_since_.reset();
}

Recording::~Recording() {
  switch_capture_off();
  if (timeline_) timeline_->close();
  { FrameSender gone = std::move(sender_); }  // the encoder drains what it has and completes the MP4
  if (thread_.joinable()) {
    // After finish() the thread is no longer joinable, so a stopped recording hands over nothing.
    // The pointer aims at `ended` but shares ownership of the whole Worker, which keeps the flag
    // alive while the registry holds it.
    threads_->adopt(std::move(thread_), std::shared_ptr<const std::atomic<bool>>(worker_, &worker_->ended));
  }
}

bool Recording::encoder_ended() const noexcept { return worker_->ended.load(std::memory_order_acquire); }

SubmitOutcome Recording::submit_frame(const SubmittedFrame& frame) {
  const double t = nan_max(elapsed(frame.now), 0.0);
  // The timeline comes before the checks on the encoder and the image, so a frame that the video
  // misses is still recorded in the take.
  if (timeline_ && frame.look) {
    TimelineFrameRecord record = frame.record;
    record.time = t;
    timeline_->append_frame(*frame.look, record);
  }
  if (encoder_ended()) return SubmitOutcome::Ended;
  if (!frame.pixels || frame.row_pitch < kLiveRowBytes) return SubmitOutcome::Dropped;
  RecorderFrame out;
  pack_live_rows(frame.pixels, frame.row_pitch, out.pixels);
  out.time = t;
  switch (sender_.try_send(std::move(out))) {
    case SendOutcome::Sent:
      return SubmitOutcome::Sent;
    case SendOutcome::Full:
      return SubmitOutcome::Dropped;
    case SendOutcome::Disconnected:
      // The receiver can be gone before `ended` is set, as that store comes last on the encoder
      // thread; both cases tell the editor to stop.
      break;
  }
  return SubmitOutcome::Ended;
}

// Destroying the sender first is what tells the encoder that no frame follows; joining with it
// still alive could wait for ever.
Result<EncoderOutcome> Recording::finish() {
  { FrameSender gone = std::move(sender_); }
  if (!thread_.joinable()) return fail("finish chiamato una volta sola");
  thread_.join();
  std::lock_guard lock(worker_->mutex);
  // Empty when video_writer_main threw: the thread swallowed the exception and left no result.
  if (!worker_->result) return fail("video worker panicked");
  return std::move(*worker_->result);
}

Result<std::shared_ptr<Recording>> start_recording(RecordingRequest request) {
  if (!request.snapshots) {
    tell(stderr, fw::log::Level::Warn, "RECORD: nessuna cartella Snapshots");
    return fail("RECORD: nessuna cartella Snapshots");
  }
  std::error_code ignored;
  // An error here is left to the claim below, which fails when no file can be created in the
  // folder.
  std::filesystem::create_directories(*request.snapshots, ignored);

  const std::int64_t seconds = request.unix_seconds < 0 ? 0 : request.unix_seconds;
  // The names are claimed here, when they are chosen: the MP4 is created and handed open to the encoder.
  // One that cannot be created records nothing, and says so now rather than at the next frame.
  const bool keep_take = request.takes.has_value();
  Result<RecordingPaths> claimed = claim_recording_paths(
      *request.snapshots, request.takes.value_or(*request.snapshots / "Takes"), keep_take, seconds);
  if (!claimed) {
    const std::string why = "RECORD fallito: create the MP4 file: " + claimed.error();
    tell(stderr, fw::log::Level::Warn, why);
    return fail(why);
  }
  RecordingPaths paths = std::move(claimed).value();
  // Without the engine's block (an editor without an engine) the video records silent.
  if (!request.engine) request.engine = engine::engine_shared_new();
  const double rate =
      stored_sample_rate(static_cast<double>(request.engine->sample_rate.load(std::memory_order_relaxed)));
  const double figure = quality_figure(request.video_quality);
  // A pointer of its own, because `request` is moved into the Recording below while the engine is
  // still needed for the switches and the encoder's arguments.
  std::shared_ptr<engine::EngineShared> engine = request.engine;

  FrameChannel channel = make_frame_channel();
  std::shared_ptr<Recording> rec(new Recording(std::move(request), std::move(channel.sender)));
  rec->mp4_ = paths.mp4;

  if (keep_take) {
    Result<TimelineWriter> timeline = TimelineWriter::create(paths.take_folder / "timeline.bin", rate);
    if (timeline) {
      rec->timeline_ = std::move(timeline).value();
      rec->take_folder_ = paths.take_folder;
      // Set only once the timeline exists, so an MP4 recorded without a take does not turn it on.
      engine->stream_on.store(1, std::memory_order_relaxed);
    } else {
      // A take cannot be drawn again without its timeline: the MP4 records alone, and the stop says so.
      rec->take_failure_ = "take non salvato: timeline.bin: " + timeline.error();
      std::error_code ignored;
      std::filesystem::remove_all(paths.take_folder, ignored);
    }
  }
  engine->capture_on.store(1, std::memory_order_relaxed);
  // Without this time switch_capture_off would return before storing a length.
  rec->capturing_since_ = std::chrono::steady_clock::now();

  VideoWriterArgs args{std::move(channel.receiver),
                       paths.mp4,
                       rec->take_folder_,
                       engine,
                       kLiveEdge,
                       kLiveEdge,
                       rate,
                       figure,
                       std::shared_ptr<const std::atomic<double>>(rec->worker_, &rec->worker_->length),
                       rec->timeline_ ? rec->timeline_->incomplete_flag() : nullptr,
                       std::move(paths.mp4_file)};
  try {
    // The thread holds the Worker and its arguments but not the Recording, so the editor dropping
    // its pointer still runs the destructor while the encoder works.
    rec->thread_ = std::thread([args = std::move(args), mp4 = paths.mp4, worker = rec->worker_]() mutable {
      const std::optional<std::filesystem::path> take = args.take_folder;
      std::optional<Result<EncoderOutcome>> result;
      try {
        // An exception leaving a thread's function would end the whole process, hence the
        // catch-all around this call.
        result = video_writer_main(std::move(args));
      } catch (...) {
        // The message is given at stop: "video worker panicked".
      }
      // Here, not at stop, so that a recording the editor dropped is cleaned up as well. A take that
      // could not be written whole has no take.json and goes with it.
      if (!result || !result->ok()) {
        discard_failed_recording(mp4, take);
      } else if ((*result)->take_failure || (*result)->cut_short) {
        // The empty path keeps the MP4, which plays; only a take lacking take.json goes.
        discard_failed_recording({}, take);
      }
      {
        std::lock_guard lock(worker->mutex);
        worker->result = std::move(result);
      }
      // Follows the clean-up and the result, so whoever reads true through encoder_ended() finds
      // both done.
      worker->ended.store(true, std::memory_order_release);
    });
  } catch (const std::system_error& e) {
    // No thread to be had: nothing records, and nothing of it stays behind.
    rec->switch_capture_off();
    rec->timeline_.reset();
    discard_failed_recording(paths.mp4, rec->take_folder_);
    const std::string why =
        std::string("RECORD fallito: the encoder thread could not be started (") + e.what() + ")";
    tell(stderr, fw::log::Level::Warn, why);
    return fail(why);
  }
  return rec;
}

StopReport stop_recording(std::shared_ptr<Recording> recording, std::uint32_t video_size,
                          engine::EngineShared* engine, std::optional<double> now) {
  StopReport report;
  if (engine) {
    engine->capture_on.store(0, std::memory_order_relaxed);
    engine->stream_on.store(0, std::memory_order_relaxed);
  }
  if (!recording) return report;
  report.stopped = true;
  recording->switch_capture_off(now);
  int timeline_error = 0;
  if (recording->timeline_) {
    recording->timeline_->close();
    // Read after close, when no more writes follow, and before reset destroys the writer.
    timeline_error = recording->timeline_->error();
    recording->timeline_.reset();
  }
  const std::optional<std::filesystem::path> take = recording->take_folder_;
  Result<EncoderOutcome> finished = recording->finish();
  if (!finished) {
    tell(stderr, fw::log::Level::Warn, "RECORD fallito: " + finished.error());
    report.failure = finished.error();
    return report;
  }
  const std::filesystem::path mp4 = recording->mp4_;
  if (finished->cut_short) {
    report.failure = *finished->cut_short + "; the recording is cut short there, kept in " + mp4.string();
    report.cut_short = mp4;
    tell(stderr, fw::log::Level::Warn, "RECORD fallito: " + *report.failure);
    return report;
  }
  tell(stdout, fw::log::Level::Info, "RECORD salvato: " + mp4.string());
  // Later causes replace earlier ones: the encoder's take failure wins over one from the start,
  // and a timeline write error is reported only when the encoder had none.
  report.take_failure = std::move(recording->take_failure_);
  if (finished->take_failure) {
    report.take_failure = "take non salvato: " + *finished->take_failure;
  } else if (timeline_error != 0) {
    report.take_failure =
        std::string("take incompleto: timeline.bin: ") + std::generic_category().message(timeline_error);
  }
  if (report.take_failure) tell(stderr, fw::log::Level::Warn, "RECORD: " + *report.take_failure);
  // The disk is asked again because the encoder thread may have removed the folder. A size of 1024
  // can get an offer, 512 does not.
  if (video_size > kLiveEdge && take && is_take_folder(*take))
    report.offer = BounceOffer{*take, read_take_duration(*take)};
  if (recording->reveal_) recording->reveal_(mp4);
  report.mp4 = mp4;
  return report;
}

}  // namespace qlr::capture
