/*
 * Turns a recorded take into an MP4 by stepping a clock at the requested frame rate. At each step
 * bounce_take writes the sound due by then, moves the history ring on by the same count, picks the
 * timeline entry in force, renders it and encodes the picture. start_bounce runs this on a worker
 * thread through bounce_worker_main, which stores the outcome in the shared BounceJob; until then
 * the two threads meet in the job's atomics. The encoder must open before the renderer is made,
 * because the size it accepts is the size rendered.
 */
#include "capture/bounce.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include "capture/capture_log.hpp"
#include "capture/take_format.hpp"
#include "common/numeric.hpp"
#include "common/utf8.hpp"
#include "visual/core/field_record.hpp"

namespace qlr {

// Returns a copy taken under the lock, so the caller can keep it after letting go of the job.
std::optional<BounceResult> BounceJob::finished() const {
  std::lock_guard lock(mutex_);
  return result_;
}

void BounceJob::finish(BounceResult result) {
  std::lock_guard lock(mutex_);
  result_ = std::move(result);
}

}  // namespace qlr

namespace qlr::capture {

namespace {

// At 8 bytes per stereo frame this is 8192 sound frames per block.
constexpr std::size_t kAudioChunkBytes = 65'536;
// Not a multiple of 12: a full buffer holds 682 triples and 8 bytes more, so read_exact has to
// join a triple across two refills.
constexpr std::size_t kReadBufferBytes = 8192;
constexpr std::size_t kTripleBytes = 12;

/// A picture stands this long after the last frame of the timeline when nothing else is held.
constexpr double kLastFrameSeconds = 1.0;

/// The visual stream read sequentially through a buffer into the 4096-triple history ring, at most
/// `max_bytes` of it.
class HistoryRing {
 public:
  // The descriptor is borrowed: nothing here closes it, so its owner must outlive the ring.
  HistoryRing(int fd, std::uint64_t max_bytes) : fd_(fd), left_(max_bytes) {}

  /// Reads triples until `count` of them have been read in all, or the file ends (then for good).
  void read_up_to(std::uint64_t count) {
    // `count` is a total since the start, not an increment. A call with a count already reached
    // reads nothing, so counts are expected to grow from call to call.
    while (!ended_ && read_ < count) {
      std::array<std::uint8_t, kTripleBytes> triple;
      // A file that ends inside a triple loses that triple; the ring takes whole ones only.
      if (!read_exact(triple.data(), triple.size())) {
        ended_ = true;
        return;
      }
      std::memcpy(&ring_[write_ * 3], triple.data(), kTripleBytes);
      // After the step `write_` names the slot to be overwritten next, which in a full ring is
      // also the oldest.
      write_ = (write_ + 1) % visual::SCOPE_POINTS;
      ++read_;
    }
  }

  /// The ring in time order, oldest first; places never written are zero.
  void window(visual::ScopePoints& out) const {
    // The ring is unrolled in two copies, from `write_` to the end and then from the start to
    // `write_`. After 4097 triples `write_` is 1: the output begins with slot 1, the oldest, and
    // ends with slot 0, the newest. Before the ring is full, the zeros come first and the triples
    // read stand at the end.
    const std::size_t head = write_ * 3;
    std::copy(ring_.begin() + static_cast<std::ptrdiff_t>(head), ring_.end(), out.begin());
    std::copy(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(head),
              out.begin() + static_cast<std::ptrdiff_t>(ring_.size() - head));
  }

 private:
  bool read_exact(std::uint8_t* out, std::size_t n) {
    while (n > 0) {
      if (pos_ == len_) {
        // A spent allowance counts as the end of the file, even if the file has grown since it was
        // opened.
        if (left_ == 0) return false;
        const ssize_t got = ::read(fd_, buffer_.data(),
                                   static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), left_)));
        if (got < 0 && errno == EINTR) continue;
        // A read error is treated like the end of the file: the picture history stops moving and
        // the bounce goes on.
        if (got <= 0) return false;
        pos_ = 0;
        len_ = static_cast<std::size_t>(got);
        // Cannot wrap, since the read asked for no more than `left_`.
        left_ -= len_;
      }
      const std::size_t take = std::min(n, len_ - pos_);
      std::memcpy(out, buffer_.data() + pos_, take);
      pos_ += take;
      out += take;
      n -= take;
    }
    return true;
  }

  int fd_;
  std::uint64_t left_;
  std::array<std::uint8_t, kReadBufferBytes> buffer_{};
  std::size_t pos_ = 0, len_ = 0;
  visual::ScopePoints ring_{};
  std::size_t write_ = 0;
  std::uint64_t read_ = 0;
  bool ended_ = false;
};

std::string utf8_path(const std::filesystem::path& p) { return utf8_lossy(p.native()); }

// Takes the error_code overload, so a missing file is no error and a failed removal does not throw
// out of the PartialOutput destructor.
void remove_quietly(const std::filesystem::path& p) {
  std::error_code ignored;
  std::filesystem::remove(p, ignored);
}

/// The output file while it is being written: removed at the end of the bounce unless kept, so that
/// a failed or cancelled bounce (or one ended by an exception) leaves no partial MP4.
class PartialOutput {
 public:
  PartialOutput() = default;
  PartialOutput(const PartialOutput&) = delete;
  PartialOutput& operator=(const PartialOutput&) = delete;
  ~PartialOutput() {
    if (path_ && !kept_) remove_quietly(*path_);
  }
  void set(std::filesystem::path p) { path_ = std::move(p); }
  void keep() noexcept { kept_ = true; }

 private:
  std::optional<std::filesystem::path> path_;
  bool kept_ = false;
};

/// The latest frame time of the timeline; NaN and infinite times count for nothing.
double last_frame_time(const std::vector<TimelineEntry>& frames) {
  // Starting from zero makes an empty timeline, or one with only negative times, give 0.
  double last = 0.0;
  for (const TimelineEntry& e : frames) {
    if (std::isfinite(e.frame.time) && e.frame.time > last) last = e.frame.time;
  }
  return last;
}

/// Packs an image delivered at a row pitch into tight rows.
void pack_rows(const visual::ReadbackPixels& image, std::uint32_t edge, std::vector<std::uint8_t>& out) {
  // Four bytes per pixel, so an edge of 1024 gives rows of 4096 bytes. The caller must have
  // checked that the image holds every row, as nothing is checked here.
  const std::size_t row = std::size_t{edge} * 4;
  out.resize(row * edge);
  for (std::size_t y = 0; y < edge; ++y) {
    std::memcpy(out.data() + y * row, image.bytes.data() + y * image.bytes_per_row, row);
  }
}

std::optional<std::pair<std::uint64_t, std::uint32_t>> system_wall_clock() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return std::nullopt;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  // The whole seconds are taken off first, so this stays below 1,000,000,000 and fits 32 bits.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return std::pair{static_cast<std::uint64_t>(secs.count()), static_cast<std::uint32_t>(nanos.count())};
}

}  // namespace

std::uint64_t bounce_grain_seed(const std::filesystem::path& take, bool fresh_grain,
                                std::optional<std::pair<std::uint64_t, std::uint32_t>> wall) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : utf8_path(take)) {
    // The cast keeps bytes above 0x7F from being sign-extended, which would flip the upper bits of
    // the hash.
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  if (fresh_grain) h ^= wall ? (wall->first ^ wall->second) : 1u;
  return h;
}

std::vector<std::uint32_t> bounce_sizes(std::uint32_t requested) {
  std::vector<std::uint32_t> sizes{requested};
  // 4096 gives 4096, 2048, 1024; 2048 gives 2048, 1024; 1024 or less gives only itself, so no size
  // is tried twice or above the request.
  for (const std::uint32_t s : {2048u, 1024u}) {
    if (s < requested) sizes.push_back(s);
  }
  return sizes;
}

std::filesystem::path bounce_output_path(const std::filesystem::path& take, std::uint32_t size) {
  std::string name = take.filename().native();
  // A name that is not valid UTF-8 is replaced as a whole, so the suffix loop and the output name
  // work on valid text.
  if (!is_valid_utf8(name)) name = "take";
  while (name.ends_with(".take")) name.resize(name.size() - 5);
  std::filesystem::path folder = take;
  // For /a/Snapshots/Takes/x.take the parent is /a/Snapshots/Takes and the folder becomes
  // /a/Snapshots, giving /a/Snapshots/x_1024.mp4. The comparisons are there because the root
  // directory is its own parent.
  if (take.has_parent_path() && take.parent_path().has_parent_path() && take.parent_path() != take &&
      take.parent_path().parent_path() != take.parent_path()) {
    folder = take.parent_path().parent_path();
  }
  return folder / (name + "_" + std::to_string(size) + ".mp4");
}

std::uint64_t bounce_frame_count(double duration, std::uint32_t frame_rate) noexcept {
  // Rounding up gives a started frame its picture: 2.01 s at 30 per second is 60.3, so 61 frames.
  const double product = std::ceil(duration * static_cast<double>(frame_rate));
  // Written as a negated comparison so that NaN, which compares false with everything, also gives
  // 0.
  if (!(product > 0.0)) return 0;
  return saturating_cast<std::uint64_t>(product);
}

double bounce_seconds(double take_duration, double held_seconds) noexcept {
  return nan_min(take_duration, nan_max(held_seconds, 0.0));
}

std::uint32_t bounce_time_left(std::uint64_t done, std::uint64_t total, double elapsed) noexcept {
  // `done` is 0-based, so done + 1 frames took `elapsed`. With done 29, total 90 and 15 s elapsed,
  // a frame costs 0.5 s and the 60 left give 30 s. `done` must be below `total`, or the unsigned
  // subtraction in the next step wraps.
  const double per = elapsed / static_cast<double>(done + 1);
  const double left = std::ceil(static_cast<double>(total - done - 1) * per);
  return saturating_cast<std::uint32_t>(safe_clamp(left, 0.0, double{BounceJob::kNotMeasured - 1}));
}

// May deliver fewer frames than asked when the read comes up short, so callers loop and add up
// what they got.
std::size_t StereoReader::read(std::size_t max_frames, std::vector<float>& out) {
  out.clear();
  if (max_frames == 0) return 0;
  // The carried bytes were already taken off `left_` when they were read, so they are added back
  // to find what can still be delivered.
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(max_frames * 8, left_ + carried_));
  if (want < 8) return 0;
  bytes_.resize(want);
  // The carried bytes go in front of the new ones, as they are the start of the frame being
  // completed.
  std::memcpy(bytes_.data(), carry_.data(), carried_);
  std::size_t have = carried_;
  ssize_t got = 0;
  do {
    got = ::read(fd_, bytes_.data() + have, want - have);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return 0;  // the carried bytes wait; a file that ends inside a frame loses only those
  have += static_cast<std::size_t>(got);
  left_ -= static_cast<std::uint64_t>(got);
  // With 3 bytes carried and 18 read, 21 bytes make 2 frames, and the last 5 are carried to the
  // next call.
  const std::size_t frames = have / 8;
  carried_ = have - frames * 8;
  std::memcpy(carry_.data(), bytes_.data() + frames * 8, carried_);
  out.resize(frames * 2);
  std::memcpy(out.data(), bytes_.data(), frames * 8);
  return frames;
}

namespace {

// Guards `g_rate`, which bounce workers write and other threads may read.
std::mutex g_rate_mutex;
std::optional<BounceRate> g_rate;

void note_bounce_rate(const BounceRate& rate) {
  std::lock_guard lock(g_rate_mutex);
  g_rate = rate;
}

}  // namespace

std::optional<BounceRate> measured_bounce_rate() {
  std::lock_guard lock(g_rate_mutex);
  return g_rate;
}

double bounce_time_factor(const BounceRate& measured, std::uint32_t size, std::uint32_t frame_rate) noexcept {
  // 0 stands for no usable measurement, and the check also keeps both divisions below from a zero
  // divisor.
  if (!(measured.frames_per_second > 0.0) || measured.size == 0) return 0.0;
  // Cost follows the area, the square of the edge ratio. Measured at 1024 with 60 frames per
  // second, a bounce at 2048 and 30 frames per second has 4 times the pixels: 30 × 4 / 60 = 2 s of
  // work per second of video.
  const double pixels =
      (static_cast<double>(size) / measured.size) * (static_cast<double>(size) / measured.size);
  return static_cast<double>(frame_rate) * pixels / measured.frames_per_second;
}

Result<std::filesystem::path> bounce_take(const BounceRequest& request, BounceJob& job,
                                          const BounceEnvironment& env) {
  // 1–3: take.json, then timeline.bin within what a take of that duration can hold.
  Result<TakeTiming> timing = read_take_timing(request.take);
  if (!timing) return std::move(timing).take_error();
  Result<std::vector<TimelineEntry>> timeline =
      read_timeline(request.take / "timeline.bin", timeline_bound(timing->duration));
  if (!timeline) return std::move(timeline).take_error();
  const std::vector<TimelineEntry>& frames = *timeline;
  const double sample_rate = timing->sample_rate;

  // 4: side files, regular and within their bound, each read no further than its size at the open.
  Result<TakeFile> cym_file =
      open_take_file(request.take / "cym.f32", side_file_bound(timing->duration, sample_rate, kTripleBytes));
  if (!cym_file) return std::move(cym_file).take_error();
  Result<TakeFile> audio_file =
      open_take_file(request.take / "audio.f32", side_file_bound(timing->duration, sample_rate, 8));
  if (!audio_file) return std::move(audio_file).take_error();
  // Both readers use descriptors of the TakeFile objects above, which are declared first and so
  // outlive them.
  HistoryRing history(cym_file->fd(), cym_file->size());
  StereoReader audio(audio_file->fd(), audio_file->size());

  // The bounce lasts as long as the take and no longer than its files: the sound there is, or the
  // pictures of the timeline.
  const double held = std::max(static_cast<double>(audio_file->size() / 8) / sample_rate,
                               last_frame_time(frames) + kLastFrameSeconds);
  // A 12 s take with 10 s of sound and its last picture at 8 s holds max(10, 8 + 1) = 10 s, so 10
  // s are rendered.
  const double seconds = bounce_seconds(timing->duration, held);

  // 5: the grain.
  auto wall = env.wall_clock ? env.wall_clock : system_wall_clock;
  // An optional, so that the slot can be built in place by either of two constructors, chosen at
  // run time.
  std::optional<visual::GpuRendererSlot> slot_storage;
  if (env.renderer) {
    slot_storage.emplace([] { return std::chrono::steady_clock::now(); }, env.renderer);
  } else {
    slot_storage.emplace();
  }
  visual::GpuRendererSlot& slot = *slot_storage;
  // The clock is asked only for fresh grain; otherwise the seed depends on the path alone and
  // repeated bounces of a take get the same one.
  slot.sand_seed =
      bounce_grain_seed(request.take, request.fresh_grain, request.fresh_grain ? wall() : std::nullopt);
  // Each frame waits for its own image, so the video never lags the sound.
  slot.sync_readback = true;

  // 6: the encoder, falling back to smaller sizes. Declared before the writer, so that the writer
  // is released before an unfinished output is removed.
  PartialOutput partial;
  // The conditional yields a temporary in both cases, and binding it to this const reference keeps
  // it alive to the end of the function.
  const Mp4Opener& open = env.open_writer
                              ? env.open_writer
                              : Mp4Opener([](const std::filesystem::path& path, std::uint32_t width,
                                             std::uint32_t height, double rate, double quality) {
                                  return open_mp4_writer(path, width, height, rate, quality);
                                });
  std::optional<Mp4Writer> writer;
  std::optional<std::string> first_error;
  std::uint32_t size = 0;
  std::filesystem::path output;
  for (const std::uint32_t s : bounce_sizes(request.size)) {
    output = bounce_output_path(request.take, s);
    // A file left under this name by an earlier bounce goes before the encoder opens the path.
    remove_quietly(output);
    Result<Mp4Writer> opened = open(output, s, s, sample_rate, request.quality_figure);
    if (opened) {
      writer.emplace(std::move(opened).value());
      size = s;
      break;
    }
    std::fprintf(stderr, "BOUNCE: encoder a %u\u00b2 rifiutato: %s\n", s, opened.error().c_str());
    remove_quietly(output);
    // If every size is refused, the message reported is the one for the requested size, not for
    // the last fallback.
    if (!first_error) first_error = opened.error();
  }
  if (!writer) return fail(first_error.value_or("no size"));
  // Set only now because each refused size has already removed its own file.
  partial.set(output);

  // Whatever ends the bounce before the file is complete removes it: a cancel, a renderer that
  // cannot be made, a failed frame, sound block or finish.
  auto abandon = [&](std::string message) -> Result<std::filesystem::path> {
    // The writer is given up first; `partial` then removes the file as the caller's return
    // unwinds. The writer is gone afterwards, so every use must return at once.
    drop_mp4_writer(std::move(*writer));
    writer.reset();
    return fail(std::move(message));
  };
  // Relaxed order is enough: the flag carries no other data, and the outcome travels under the
  // job's mutex.
  auto cancelled = [&] { return job.cancel.load(std::memory_order_relaxed); };

  // 7: the renderer.
  job.used_size.store(size, std::memory_order_relaxed);
  visual::ensure_gpu_renderer(slot, size);
  if (!slot.renderer) return abandon("GPU init failed at " + std::to_string(size) + "px");

  // 8: the frames.
  const std::uint64_t total = bounce_frame_count(seconds, request.frame_rate);
  // Taken after the renderer is made, so its set-up time does not weigh on the estimate or the
  // measured rate.
  const auto started = std::chrono::steady_clock::now();
  std::uint64_t written = 0;
  // Only moves forward, as the frame times grow, so the timeline is walked once over the whole
  // bounce.
  std::size_t k = 0;
  std::vector<float> sound;
  visual::ScopePoints window{};
  std::vector<std::uint8_t> rgba;
  for (std::uint64_t u = 0; u < total; ++u) {
    if (cancelled()) return abandon("cancelled");
    // Computed from the frame number each time, so rounding errors do not add up over a long
    // bounce.
    const double t = static_cast<double>(u) / static_cast<double>(request.frame_rate);

    double wanted_d = sample_rate * t;
    // Sound frames that lie before this picture: at 48000 Hz and 30 pictures per second, picture
    // 15 stands at 0.5 s and wants 24000. The first picture wants 0, so it is drawn from a history
    // of zeros.
    const std::uint64_t wanted = wanted_d > 0.0 ? saturating_cast<std::uint64_t>(wanted_d) : 0;
    while (written < wanted) {
      const std::size_t max_frames =
          static_cast<std::size_t>(std::min<std::uint64_t>(kAudioChunkBytes / 8, wanted - written));
      const std::size_t got = audio.read(max_frames, sound);
      // When the sound runs out the pictures go on, `written` stays behind and step 9 fills the
      // difference with silence.
      if (got == 0) break;
      if (Result<void> r = write_audio_block(*writer, sound); !r) return abandon(r.error());
      written += got;
    }

    // Follows the clock and not `written`, so the history keeps moving where audio.f32 is shorter
    // than cym.f32.
    history.read_up_to(wanted);
    history.window(window);

    while (k + 1 < frames.size() && frames[k + 1].frame.time <= t) ++k;
    // The last entry that has begun by `t` is held until the next one starts: with entries at 0,
    // 0.02 and 0.05 s, a picture at 0.033 s uses the second. Needs a timeline with at least one
    // entry.
    const TimelineEntry& entry = frames[k];
    visual::FieldUniforms field;
    std::memcpy(&field, entry.frame.field.data(), sizeof field);
    // Must follow the copy, which brings in the recorded time. Without it the field would stand
    // still while one entry is held over several pictures.
    field.time = static_cast<float>(t);

    std::optional<visual::ReadbackPixels> image =
        visual::render_frame_guarded(slot, window, entry.frame.view_projection, entry.frame.lissajous,
                                     entry.frame.trace_length, field, entry.look);
    // These are the bounds pack_rows relies on. The last row needs no padding: at edge 1024 and a
    // pitch of 4352, 4352 × 1023 + 4096 = 4,456,192 bytes are enough.
    if (!image || image->bytes_per_row < std::size_t{size} * 4 ||
        image->bytes.size() < std::size_t{image->bytes_per_row} * (size - 1) + std::size_t{size} * 4) {
      return abandon("render failed mid-bounce");
    }
    pack_rows(*image, size, rgba);
    if (Result<void> r = write_video_frame(*writer, rgba, t); !r) return abandon(r.error());

    // With 900 frames, the 450th stores 500. The last one stores 1000 before the remaining sound
    // and the finalizing, so only finished() tells that the file is ready.
    job.progress.store(static_cast<std::uint32_t>((u + 1) * 1000 / total), std::memory_order_relaxed);
    if (u >= 12) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      job.time_left.store(bounce_time_left(u, total, elapsed), std::memory_order_relaxed);
    }
  }

  // 9: the rest of the sound up to the bounce's length, silence where audio.f32 holds less, then the
  // file: the sound ends with the pictures.
  const std::uint64_t sound_frames = saturating_cast<std::uint64_t>(std::round(seconds * sample_rate));
  // The count is tested before the read, so `got` is assigned before its use, and each block is
  // cut to what is missing so the sound cannot run past `sound_frames`.
  for (std::size_t got;
       written < sound_frames && (got = audio.read(static_cast<std::size_t>(std::min<std::uint64_t>(
                                                       kAudioChunkBytes / 8, sound_frames - written)),
                                                   sound)) > 0;) {
    if (cancelled()) return abandon("cancelled");
    if (Result<void> r = write_audio_block(*writer, sound); !r) return abandon(r.error());
    written += got;
  }
  if (written < sound_frames) {
    if (Result<void> r = write_audio_silence(*writer, sound_frames - written); !r) return abandon(r.error());
  }
  const double render_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  Mp4Writer finishing = std::move(*writer);
  writer.reset();
  // On failure `partial` has not been told to keep the file, so returning removes it.
  if (Result<void> r = finalize_mp4(std::move(finishing)); !r) return fail(r.error());
  partial.keep();
  // Only a completed bounce with at least one picture leaves a rate, and the check keeps the
  // division from a zero time.
  if (total > 0 && render_seconds > 0.0)
    note_bounce_rate({size, static_cast<double>(total) / render_seconds});
  // `written` counts frames read from audio.f32 and not the silence added, so zero means the take
  // gave no sound.
  job.silent.store(written == 0, std::memory_order_relaxed);
  job.progress.store(1000, std::memory_order_relaxed);
  return output;
}

void bounce_worker_main(const BounceRequest& request, const std::shared_ptr<BounceJob>& job,
                        const BounceEnvironment& env) {
  Result<std::filesystem::path> outcome = bounce_take(request, *job, env);
  if (outcome) {
    tell(stdout, fw::log::Level::Info, "BOUNCE salvato: " + outcome->string());
    if (env.reveal) env.reveal(*outcome);
    // Stored last, after the reveal, so whoever polls the job sees the outcome once the worker's
    // other steps are over.
    job->finish({BounceResult::Kind::Done, *outcome, {}});
  } else if (outcome.error() == "cancelled") {
    // A cancel is known by its message alone, so this text must stay the same as the one
    // bounce_take passes to `abandon`.
    job->finish({BounceResult::Kind::Cancelled, {}, {}});
  } else {
    tell(stderr, fw::log::Level::Warn, "BOUNCE fallito: " + outcome.error());
    job->finish({BounceResult::Kind::Failed, {}, outcome.error()});
  }
}

std::shared_ptr<BounceJob> start_bounce(BounceRequest request, BounceEnvironment env) {
  auto job = std::make_shared<BounceJob>();
  // Shows the requested size until the encoder has accepted one, which may be smaller.
  job->used_size.store(request.size, std::memory_order_relaxed);
  job->requested_size = request.size;
  CaptureThreads& threads = env.threads ? *env.threads : process_capture_threads();
  // The cancel flag is shared with the registry through the job, so unloading stops the bounce.
  std::shared_ptr<std::atomic<bool>> cancel(job, &job->cancel);
  // The lambda owns the request and environment and a share of the job, so the caller may drop its
  // pointer while the worker runs.
  threads.spawn(
      [request = std::move(request), job, env = std::move(env)] {
        // An exception leaving a thread's function would end the process, and the job would never
        // report an outcome. When the handler runs, the locals of bounce_take are already unwound
        // and an unfinished output has been removed.
        try {
          bounce_worker_main(request, job, env);
        } catch (const std::exception& e) {
          tell(stderr, fw::log::Level::Warn, std::string("BOUNCE fallito: ") + e.what());
          job->finish({BounceResult::Kind::Failed, {}, e.what()});
        }
      },
      std::move(cancel));
  return job;
}

}  // namespace qlr::capture
